// The terminal's own colours: its answers to the colour queries read among
// the other start-up answers, colour values, and palette mode chosen
// where the terminal answered.

#include "console/vt/colour_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/vt/probe.h"

namespace {

using vt::ColourValue;

TEST(ColourQuery, ReadsColourAnswersInEveryFormAndKeepsTypedKeys) {
    struct Case {
        const char *what;
        std::vector<std::string> reads; /* As the reads bring them. */
        int slot;                       /* A slot to look at... */
        const char *slotText;           /* ...and what it holds ("" not known). */
        const char *background;
        std::string typed;
    };
    static const Case kCases[] = {
        {"xterm: ST, one answer each",
         {"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/dddd\x1b\\\x1b[?64;1;2c"},
         1,
         "rgb:cdcd/0000/0000",
         "rgb:ffff/ffff/dddd",
         ""},
        {"BEL-ended answers", {"\x1b]4;15;rgb:ff/ff/ff\a\x1b[?62c"}, 15, "rgb:ff/ff/ff", "", ""},
        {"several colours in one answer",
         {"\x1b]4;2;rgb:1/2/3;3;rgb:4/5/6\x1b\\\x1b[?1c"},
         3,
         "rgb:4/5/6",
         "",
         ""},
        {"split across reads",
         {"\x1b]4;7;rgb:aa", "aa/bbbb/cc", "cc\x1b", "\\\x1b[?1;", "2c"},
         7,
         "rgb:aaaa/bbbb/cccc",
         "",
         ""},
        {"keys typed meanwhile",
         {"ab\x1b[A", "\x1b]11;rgb:0/0/0\x1b\\c\x1b[?1;2cd"},
         0,
         "",
         "rgb:0/0/0",
         "ab\x1b[Acd"},
        {"a malformed colour is no answer",
         {"\x1b]4;5;rgb:12345/0/0\x1b\\\x1b]11;cmy:1/2/3\x07\x1b[?1c"},
         5,
         "",
         "",
         "\x1b]4;5;rgb:12345/0/0\x1b\\\x1b]11;cmy:1/2/3\x07"},
    };
    for (const Case &c : kCases) {
        vt::AnswerReader reader;
        for (const std::string &read : c.reads)
            reader.Feed(reinterpret_cast<const std::uint8_t *>(read.data()), read.size());
        reader.Finish();
        EXPECT_TRUE(reader.Done()) << c.what;
        const vt::ReportedColours &colours = reader.Capabilities().reportedColours;
        EXPECT_EQ(colours.slot[c.slot].known ? std::string(colours.slot[c.slot].text) : "", c.slotText)
            << c.what;
        EXPECT_EQ(colours.background.known ? std::string(colours.background.text) : "", c.background)
            << c.what;
        EXPECT_EQ(reader.Typed(), c.typed) << c.what;
    }
}

TEST(ColourQuery, ColourValueificationsAsSixteenBitsAndScaled) {
    struct Case {
        const char *text;
        bool valid;
        ColourValue colour;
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
        ColourValue colour{};
        EXPECT_EQ(vt::ParseColourValue(c.text, colour), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(colour, c.colour) << c.text;
        }
    }
    const ColourValue half = vt::ScaleColour({0xffff, 0x8080, 0x3030, 4}, 1, 2);
    EXPECT_EQ(half, (ColourValue{0x7f7f, 0x4040, 0x1818, 2}));
}

TEST(ColourQuery, PaletteModeWhereTheTerminalAnsweredUnlessForced) {
    struct Case {
        const char *what;
        const char *term;
        bool answered;
        std::optional<bool> changeTakes; /* The colour change tried at start. */
        std::optional<bool> forced;
        bool paletteMode;
    };
    static const Case kCases[] = {
        {"answered, and a colour change took effect", "xterm", true, true, {}, true},
        {"answered, but colour changes are ignored (Konsole, zutty)", "xterm", true, false, {}, false},
        {"no answer: the cells carry the colours", "xterm", false, {}, {}, false},
        {"forced off", "xterm", true, true, false, false},
        {"forced on without an answer", "xterm", false, {}, true, true},
        {"the Linux console: no colour query, but it sets its colours", "linux", false, {}, {}, true},
        {"the Linux console, forced off", "linux", false, {}, false, false},
    };
    for (const Case &c : kCases) {
        vt::TerminalCapabilities capabilities;
        capabilities.reportedColours.background.known = c.answered;
        capabilities.colourChangeTakes = c.changeTakes;
        capabilities.backColourErase = true;
        vt::Overrides overrides;
        overrides.palette = c.forced;
        const vt::TerminalSetup setup = vt::ChooseSetup(capabilities, {c.term, nullptr, true}, overrides);
        EXPECT_EQ(setup.encoder.paletteMode, c.paletteMode) << c.what;
        EXPECT_EQ(setup.encoder.linuxConsole, std::string(c.term) == "linux") << c.what;
        EXPECT_TRUE(setup.encoder.backColourErase) << c.what;
        EXPECT_FALSE(setup.encoder.repeat) << c.what;
    }
}

} // namespace
