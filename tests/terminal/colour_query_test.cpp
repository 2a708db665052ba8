// The reader of a terminal's answers to the colour queries.

#include "console/terminal/colour_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using terminal::ColourAnswerReader;
using terminal::ColourSpec;

void Feed(ColourAnswerReader &reader, const std::string &bytes) {
    reader.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

TEST(ColourQuery, ReadsAnswersInEveryFormAndKeepsTypedKeys) {
    struct Case {
        const char *what;
        std::vector<std::string> pieces; /* As the reads bring them. */
        bool done;
        int slot;              /* A slot to look at... */
        const char *slotText;  /* ...and what it holds ("" not known). */
        const char *background;
        std::string other;
    };
    static const Case kCases[] = {
        {"xterm: ST, one answer each",
         {"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/dddd\x1b\\\x1b[?64;1;2c"},
         true, 1, "rgb:cdcd/0000/0000", "rgb:ffff/ffff/dddd", ""},
        {"BEL-ended answers", {"\x1b]4;15;rgb:ff/ff/ff\a\x1b[?62c"}, true, 15, "rgb:ff/ff/ff", "", ""},
        {"several colours in one answer", {"\x1b]4;2;rgb:1/2/3;3;rgb:4/5/6\x1b\\"}, false, 3, "rgb:4/5/6", "", ""},
        {"split across reads", {"\x1b]4;7;rgb:aa", "aa/bbbb/cc", "cc\x1b", "\\\x1b[?1;", "2c"}, true, 7,
         "rgb:aaaa/bbbb/cccc", "", ""},
        {"keys typed meanwhile", {"ab\x1b[A", "\x1b]11;rgb:0/0/0\x1b\\c\x1b[?1;2cd"}, true, 0, "", "rgb:0/0/0",
         "ab\x1b[Acd"},
        {"a terminal that answers only the device attributes", {"\x1b[?1;2c"}, true, 0, "", "", ""},
        {"a malformed colour is not kept", {"\x1b]4;5;rgb:12345/0/0\x1b\\\x1b]4;6;cmy:1/2/3\x1b\\"}, false, 5, "",
         "", ""},
    };
    for (const Case &c : kCases) {
        ColourAnswerReader reader;
        for (const std::string &piece : c.pieces)
            Feed(reader, piece);
        EXPECT_EQ(reader.Done(), c.done) << c.what;
        const auto &slot = reader.Colours().slot[c.slot];
        EXPECT_EQ(slot.known ? std::string(slot.text) : std::string(), c.slotText) << c.what;
        const auto &background = reader.Colours().background;
        EXPECT_EQ(background.known ? std::string(background.text) : std::string(), c.background) << c.what;
        EXPECT_EQ(std::string(reader.Other()), c.other) << c.what;
    }
}

TEST(ColourQuery, ColourSpecificationsAsSixteenBitsAndScaled) {
    struct Case {
        const char *text;
        bool valid;
        ColourSpec colour;
    };
    static const Case kCases[] = {
        {"rgb:ffff/8000/0000", true, {0xffff, 0x8000, 0x0000, 4}},
        {"rgb:ff/80/00", true, {0xffff, 0x8080, 0x0000, 2}},
        {"rgb:f/8/0", true, {0xffff, 0x8888, 0x0000, 1}},
        {"rgb:fff/800/000", true, {0xffff, 0x8008, 0x0000, 3}},
        {"rgb:ff/80", false, {}},
        {"rgb:ff/80/00/11", false, {}},
        {"rgb:gg/00/00", false, {}},
        {"#ff8000", false, {}},
    };
    for (const Case &c : kCases) {
        ColourSpec colour{};
        EXPECT_EQ(terminal::ParseColourSpec(c.text, colour), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(colour, c.colour) << c.text;
        }
    }
    const ColourSpec half = terminal::ScaleColour({0xffff, 0x8080, 0x3030, 4}, 1, 2);
    EXPECT_EQ(half, (ColourSpec{0x7f7f, 0x4040, 0x1818, 2}));
}

} // namespace
