// The one reader of typed UTF-8: which bytes are characters, and what
// becomes of those that are not.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/cp437.h"

namespace {

using console::ReadUtf8;
using console::Utf8Reader;
using Step = Utf8Reader::Step;

std::u32string Characters(std::string_view bytes, bool &whole) {
    std::u32string characters;
    whole = ReadUtf8(bytes, [&](char32_t codePoint) { characters += codePoint; });
    return characters;
}

TEST(Utf8Reader, KeepsCharactersAndDropsWhatIsNoCharacter) {
    const struct {
        const char *what;
        std::string_view bytes;
        std::u32string characters;
        bool whole;
    } cases[] = {
        {"ASCII", "a~", U"a~", true},
        {"two, three and four bytes", "\xc3\xa9\xe2\x96\x91\xf0\x9f\x98\x80", U"\u00e9\u2591\U0001F600",
         true},
        {"the least and the most of each length",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         U"\u0080\u07ff\u0800\uffff\U00010000\U0010ffff", true},
        {"U+FFFD is a character like any other", "\xef\xbf\xbd", U"\ufffd", true},
        {"overlong ')' in two bytes", "\xc0\xa9", U"", false},
        {"overlong in two bytes, from C1", "\xc1\xbf", U"", false},
        {"overlong '/' in three bytes", "\xe0\x80\xaf", U"", false},
        {"overlong in three bytes, the largest", "\xe0\x9f\xbf", U"", false},
        {"overlong in four bytes", "\xf0\x8f\xbf\xbf", U"", false},
        {"the first and the last surrogate", "\xed\xa0\x80\xed\xbf\xbf", U"", false},
        {"a surrogate between characters", "a\xed\xb2\x80z", U"az", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", U"", false},
        {"lead bytes F5 to FF", "\xf5\x80\x80\x80\xf8\xff", U"", false},
        {"a stray continuation byte",
         "\x80"
         "a",
         U"a", false},
        {"cut off by ASCII",
         "\xe2\x96"
         "a",
         U"a", false},
        {"cut off by another character's lead", "\xc3\xc3\xa9", U"\u00e9", false},
        {"cut off at the end",
         "a"
         "\xf0\x9f\x98",
         U"a", false},
    };
    for (const auto &c : cases) {
        bool whole = false;
        EXPECT_EQ(Characters(c.bytes, whole), c.characters) << c.what;
        EXPECT_EQ(whole, c.whole) << c.what;
    }
}

TEST(Utf8Reader, ACharacterSplitAcrossReadsWaitsForItsRest) {
    Utf8Reader reader;
    EXPECT_EQ(reader.Byte(0xF0), Step::More);
    EXPECT_EQ(reader.Byte(0x9F), Step::More);
    EXPECT_TRUE(reader.Pending());
    // The next read.
    EXPECT_EQ(reader.Byte(0x98), Step::More);
    EXPECT_EQ(reader.Byte(0x80), Step::Character);
    EXPECT_EQ(reader.CodePoint(), U'\U0001F600');
    EXPECT_FALSE(reader.Pending());
    // A byte that cannot go on is left to be read again, on its own.
    EXPECT_EQ(reader.Byte(0xC3), Step::More);
    EXPECT_EQ(reader.Byte('a'), Step::Again);
    EXPECT_FALSE(reader.Pending());
    EXPECT_EQ(reader.Byte('a'), Step::Character);
    EXPECT_EQ(reader.CodePoint(), U'a');
}

} // namespace
