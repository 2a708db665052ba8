// The key decoder on any byte stream: it never crashes, never drops a key,
// and gives the same keys however the stream is split into reads (all at
// once, a byte at a time, random pieces, with the queue left to fill up),
// except that CR LF is never split: a terminal sends both at once, and a LF
// in a later read is a key of its own.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "console/vt/key_decoder.h"

namespace {

struct Decoded {
    std::vector<std::uint8_t> keys;
    bool sawBreak = false;
    bool operator==(const Decoded &) const = default;
};

enum class Split { Whole, Bytes, Random, QueueFills };

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

void PopAll(vt::KeyDecoder &decoder, Decoded &out) {
    while (decoder.HasKey())
        out.keys.push_back(decoder.PopKey());
}

/* Decodes the stream in reads of the split's sizes, as the terminal
   machine does: never more bytes at once than the queue has room for. */
Decoded Decode(const vt::KeyDecoder &fresh, const std::vector<std::uint8_t> &stream, Split split,
               std::uint32_t seed) {
    vt::KeyDecoder decoder = fresh;
    std::minstd_rand random(seed | 1);
    Decoded out;
    std::size_t at = 0;
    while (at < stream.size()) {
        if (split == Split::QueueFills && decoder.FreeBytes() == 0) {
            // Take only a few keys: the queue stays nearly full.
            for (unsigned k = 1 + random() % 3; k > 0 && decoder.HasKey(); --k)
                out.keys.push_back(decoder.PopKey());
            if (decoder.FreeBytes() == 0) PopAll(decoder, out);
        }
        const std::size_t room = decoder.FreeBytes();
        if (room == 0) Fail("no room for a byte with the queue emptied");
        std::size_t take = room;
        if (split == Split::Bytes) take = 1;
        if (split == Split::Random || split == Split::QueueFills) take = 1 + random() % room;
        take = std::min(take, stream.size() - at);
        if (at + take < stream.size() && stream[at + take - 1] == '\r' && stream[at + take] == '\n') {
            if (take < room)
                ++take;
            else if (take > 1)
                --take;
            else {
                PopAll(decoder, out);
                take = 2;
            }
        }
        if (decoder.Feed(stream.data() + at, take)) out.sawBreak = true;
        at += take;
        if (split != Split::QueueFills) PopAll(decoder, out);
    }
    decoder.Expire();
    if (decoder.Pending()) Fail("a sequence still pending after the wait expired");
    PopAll(decoder, out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool utf8 = input.ConsumeBool();
    const auto protocol = static_cast<vt::KeyProtocol>(input.ConsumeIntegralInRange(0, 2));
    const vt::KeyDecoder fresh(utf8, protocol);
    const std::uint32_t seed = input.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> stream = input.ConsumeRemainingBytes<std::uint8_t>();

    const Decoded whole = Decode(fresh, stream, Split::Whole, seed);
    if (!(Decode(fresh, stream, Split::Bytes, seed) == whole)) Fail("a byte at a time differs");
    if (!(Decode(fresh, stream, Split::Random, seed) == whole)) Fail("random pieces differ");
    if (!(Decode(fresh, stream, Split::QueueFills, seed) == whole)) Fail("a filling queue differs");
    return 0;
}
