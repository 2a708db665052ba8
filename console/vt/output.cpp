// The encoder's byte buffers and the writer of CSI n final.

#include "console/vt/output.h"

#include <cstdio>
#include <cstdlib>

#include "console/vt/sequences.h"

namespace vt {

namespace {

/* Fuzz and debug builds stop where a buffer outgrows its first storage:
   the worst case it was sized for was wrong. */
#if !defined(NDEBUG) || defined(APPGEN_FUZZ_BUILD)
constexpr bool kStopPastFirstStorage = true;
#else
constexpr bool kStopPastFirstStorage = false;
#endif

} // namespace

Bytes::Bytes(std::size_t capacity)
    : data_(nullptr), capacity_(capacity), heap_(std::make_unique_for_overwrite<char[]>(capacity)) {
    // Not written until used, so pages of it that are never used are never taken.
    data_ = heap_.get();
}

void Bytes::Grow(std::size_t more) {
    if (kStopPastFirstStorage) {
        std::fprintf(stderr, "vt::Bytes: %zu bytes past a first storage of %zu\n", size_ + more, capacity_);
        std::abort();
    }
    std::size_t capacity = 2 * capacity_;
    if (capacity < size_ + more) capacity = size_ + more;
    std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_, size_);
    heap_ = std::move(grown);
    data_ = heap_.get();
    capacity_ = capacity;
}

void Bytes::AppendNumber(unsigned number) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0)
        Append(digits[--count]);
}

void AppendCsi(Bytes &out, int n, std::string_view final, One one) {
    out.Append(seq::kCsi);
    if (n != 1 || one == One::Written) out.AppendNumber(static_cast<unsigned>(n));
    out.Append(final);
}

} // namespace vt
