// The screen encoder's parts: the byte buffers keep every byte appended.

#include <gtest/gtest.h>

#include <string>

#include "console/vt/output.h"

namespace {

/* A buffer that outgrows its first storage moves on with every byte; a
   debug build stops there instead, as the first storage was meant to hold
   the worst case. */
TEST(EncoderParts, ABufferKeepsEveryBytePastItsFirstStorage) {
    std::string all;
    for (int k = 0; k < 40; ++k)
        all += "\x1b[" + std::to_string(k) + "C";
    const auto fill = [&all] {
        vt::InlineBytes<16> bytes;
        for (std::size_t at = 0; at < all.size(); at += 7)
            bytes.Append(std::string_view(all).substr(at, 7));
        bytes.AppendNumber(4294967295u);
        bytes.Append('!');
        return std::string(bytes.View());
    };
#ifdef NDEBUG
    EXPECT_EQ(fill(), all + "4294967295!");
#else
    EXPECT_DEATH(fill(), "past a first storage");
#endif
}

} // namespace
