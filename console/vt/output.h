#pragma once
// The bytes the encoder writes: a buffer that never drops a byte (one that
// fills up moves to a larger one), as the output of an update, the small
// buffer a row's painting is tried in, and the restore kept ready; and the
// one writer of a control sequence with a number (CSI n final), with its
// cost.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vt {

/* Bytes appended in order, none ever dropped: a buffer that is full moves
   to one twice as large on the heap. Each buffer's first storage is sized
   for the worst case of what it holds, so a running program does not
   allocate; growing past it means that bound is wrong, and fuzz and debug
   builds stop there. */
class Bytes {
  public:
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    void Clear() { size_ = 0; }
    /* Drops the bytes past the first size. */
    void Truncate(std::size_t size) {
        if (size < size_) size_ = size;
    }
    void Append(char byte) {
        if (size_ == capacity_) Grow(1);
        data_[size_++] = byte;
    }
    void Append(std::string_view bytes) {
        if (bytes.empty()) return; // an empty view may hold no pointer that memcpy may take
        if (bytes.size() > capacity_ - size_) Grow(bytes.size());
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void AppendNumber(unsigned number);
    const char *Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {data_, size_}; }

  protected:
    /* The first storage: the caller's, of capacity bytes. */
    Bytes(char *storage, std::size_t capacity) : data_(storage), capacity_(capacity) {}
    /* The first storage: capacity bytes on the heap. */
    explicit Bytes(std::size_t capacity);
    ~Bytes() = default;

  private:
    /* Room for more bytes than there is: a larger storage, the bytes moved over. */
    void Grow(std::size_t more);

    char *data_;
    std::size_t size_ = 0;
    std::size_t capacity_;
    std::unique_ptr<char[]> heap_; /* The storage on the heap, when data_ is there. */
};

/* Bytes for one write to the terminal. */
class Output final : public Bytes {
  public:
    /* The first storage: more than an update's worst case with the
       takeover, the notices and the restore beside it. */
    static constexpr std::size_t kReserve = 192 * 1024;
    Output() : Bytes(kReserve) {}
};

/* Bytes whose first storage, of N bytes, is part of the buffer itself:
   for a small worst case, on the stack. */
template <std::size_t N> class InlineBytes final : public Bytes {
  public:
    InlineBytes() : Bytes(storage_, N) {}

  private:
    char storage_[N];
};

/* Digits of n in decimal: what AppendNumber writes for it. */
constexpr int Digits(unsigned n) {
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

/* Whether CSI n final leaves n out where it is 1, the default of the
   moves, erases and repeat, or writes it whatever it is (DECSCUSR, where
   the terminal's own default is 0, not 1). */
enum class One { LeftOut, Written };

/* CSI n final: the one writer of a control sequence with one number. */
void AppendCsi(Bytes &out, int n, std::string_view final, One one = One::LeftOut);
inline void AppendCsi(Bytes &out, int n, char final) { AppendCsi(out, n, std::string_view(&final, 1)); }

/* The bytes AppendCsi writes for n and a final of one byte, n left out
   where it is 1: its cost, written nowhere. */
constexpr int CsiLength(int n) { return n == 1 ? 3 : 3 + Digits(static_cast<unsigned>(n)); }

} // namespace vt
