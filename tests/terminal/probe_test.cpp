// The start-up exchange: the bytes asked, the answers of different
// terminals read into the capability record, and the choice made from it.

#include "console/vt/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::ColourMode;
using vt::KeyProtocol;
using vt::TerminalCapabilities;

void Feed(vt::AnswerReader &reader, std::string_view bytes) {
    reader.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

TEST(Probe, AsksEveryQueryThenClosesWithDeviceAttributes) {
    const std::string xterm = vt::ProbeBytes("xterm-256color");
    EXPECT_EQ(xterm, "\r\xC3\xA9\x1b[6n\x1b[?u\x1b[?4m\x1b[?1036$p"
                     "\x1b]4;0;?;1;?;2;?;3;?;4;?;5;?;6;?;7;?;8;?;9;?;10;?;11;?;12;?;13;?;14;?;15;?\x1b\\"
                     "\x1b]10;?\x1b\\\x1b]11;?\x1b\\\r\x1b[K\x1b[c");
    // The Linux console would act on three of them: they are left out there.
    EXPECT_EQ(vt::ProbeBytes("linux"), "\r\xC3\xA9\x1b[6n\x1b[?u\r\x1b[K\x1b[c");
}

/* What the reader found. */
struct Found {
    bool done;
    std::optional<bool> utf8;
    bool kitty, modifyOtherKeys;
    std::optional<int> meta;
    bool operator==(const Found &) const = default;
};

void PrintTo(const Found &f, std::ostream *out) {
    const auto optional = [](const auto &value) {
        return value ? std::to_string(*value) : std::string("none");
    };
    *out << "done " << f.done << ", utf8 " << optional(f.utf8) << ", kitty " << f.kitty
         << ", modifyOtherKeys " << f.modifyOtherKeys << ", 1036 " << optional(f.meta);
}

struct AnswerCase {
    const char *what;
    std::vector<std::string> reads; /* As the reads bring them. */
    Found found;
    std::string typed;
};

constexpr std::nullopt_t kNone = std::nullopt;

const AnswerCase kAnswers[] = {
    {"xterm",
     {"\x1b[12;2R\x1b[>4;0m\x1b[?1036;2$y\x1b[?64;1;2;6;9;15;18;21;22c"},
     {true, true, false, true, 2},
     ""},
    {"kitty", {"\x1b[3;2R\x1b[?0u\x1b[?62;c"}, {true, true, true, false, kNone}, ""},
    {"a single-byte terminal", {"\x1b[1;3R\x1b[?1;2c"}, {true, false, false, false, kNone}, ""},
    {"answers split across reads",
     {"\x1b[1", ";2R\x1b", "[?1;", "2c"},
     {true, true, false, false, kNone},
     ""},
    {"keys typed among the answers",
     {"a\x1b[A\x1b[1;2R", "b\x1b]11;x\x07\x1b[?6c", "z\x1b[?0u"},
     {true, true, false, false, kNone},
     "a\x1b[Ab\x1b]11;x\x07z\x1b[?0u"},
    {"rxvt's Shift+Right is a key, not the closing answer",
     {"\x1b[c\x1b[1;2R"},
     {false, true, false, false, kNone},
     "\x1b[c"},
    {"only the first position report measures",
     {"\x1b[1;2R\x1b[1;3R\x1b[?1c"},
     {true, true, false, false, kNone},
     "\x1b[1;3R"},
    {"mode 1036 unknown to the terminal", {"\x1b[?1036;0$y\x1b[?1c"}, {true, kNone, false, false, 0}, ""},
    {"no answer, and an unfinished sequence at the end",
     {"x\x1b["},
     {false, kNone, false, false, kNone},
     "x\x1b["},
};

TEST(Probe, ReadsEachTerminalsAnswersAndKeepsTheKeys) {
    for (const AnswerCase &c : kAnswers) {
        vt::AnswerReader reader;
        for (const std::string &read : c.reads)
            Feed(reader, read);
        reader.Finish();
        const TerminalCapabilities &got = reader.Capabilities();
        const Found found{reader.Done(), got.Utf8(), got.kittyKeyboard, got.modifyOtherKeys,
                          got.metaSendsEscape};
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(reader.Typed(), c.typed) << c.what;
    }
}

struct ChoiceCase {
    const char *what;
    TerminalCapabilities capabilities;
    vt::Surroundings surroundings;
    vt::Overrides overrides;
    bool utf8;
    ColourMode colours;
    KeyProtocol keys;
    bool meta;
};

TerminalCapabilities Described(int colours, bool direct = false) {
    TerminalCapabilities c;
    c.described = true;
    c.colours = colours;
    c.directColour = direct;
    return c;
}

TerminalCapabilities Measured(int columns) {
    TerminalCapabilities c;
    c.answered = true;
    c.probeColumns = columns;
    return c;
}

TerminalCapabilities Keyboard(bool kitty, bool modify, std::optional<int> meta) {
    TerminalCapabilities c;
    c.kittyKeyboard = kitty;
    c.modifyOtherKeys = modify;
    c.metaSendsEscape = meta;
    return c;
}

const ChoiceCase kChoices[] = {
    {"UTF-8 measured under LANG=C",
     Measured(1),
     {"xterm", nullptr, false},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     true},
    {"single-byte measured under a UTF-8 locale",
     Measured(2),
     {"xterm", nullptr, true},
     {},
     false,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     true},
    {"no answer: the locale",
     {},
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     true},
    {"forced code page 437 over a measured UTF-8",
     Measured(1),
     {"xterm", nullptr, true},
     {false, {}, {}},
     false,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     true},
    {"COLORTERM=truecolor",
     Described(256),
     {"xterm-256color", "truecolor", true},
     {},
     true,
     ColourMode::TrueColour,
     KeyProtocol::Legacy,
     true},
    {"terminfo's 256 colours under a plain name",
     Described(256),
     {"myterm", nullptr, true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     true},
    {"terminfo's 8 colours",
     Described(8),
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     true},
    {"terminfo's direct colour",
     Described(0x1000000, true),
     {"xterm-direct", nullptr, true},
     {},
     true,
     ColourMode::TrueColour,
     KeyProtocol::Legacy,
     true},
    {"no terminfo entry: the name",
     {},
     {"odd-256color", nullptr, true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     true},
    {"forced 16 colours over COLORTERM",
     Described(256),
     {"xterm-256color", "truecolor", true},
     {{}, ColourMode::Ansi16, {}},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     true},
    {"kitty first",
     Keyboard(true, true, 1),
     {"xterm-kitty", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Kitty,
     false},
    {"modifyOtherKeys, 1036 reset",
     Keyboard(false, true, 2),
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::ModifyOtherKeys,
     true},
    {"1036 unknown to the terminal",
     Keyboard(false, false, 0),
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
};

TEST(Probe, ChoosesFromTheAnswersWithForcedChoicesOnTop) {
    for (const ChoiceCase &c : kChoices) {
        const vt::TerminalSetup setup = vt::ChooseSetup(c.capabilities, c.surroundings, c.overrides);
        EXPECT_EQ(setup.encoder.utf8, c.utf8) << c.what;
        EXPECT_EQ(setup.encoder.colours, c.colours) << c.what;
        EXPECT_EQ(setup.keys, c.keys) << c.what;
        EXPECT_EQ(setup.setMetaSendsEscape, c.meta) << c.what;
    }
}

TEST(Probe, EveryModeSwitchedOnIsHandedBack) {
    struct ModeCase {
        KeyProtocol keys;
        bool meta;
        std::string on, off;
    };
    const ModeCase kModes[] = {
        {KeyProtocol::Kitty, false, "\x1b[>1u", "\x1b[<u"},
        {KeyProtocol::ModifyOtherKeys, true, "\x1b[>4;2m\x1b[?1036h", "\x1b[?1036l\x1b[>4m"},
        {KeyProtocol::Legacy, true, "\x1b[?1036h", "\x1b[?1036l"},
        {KeyProtocol::Legacy, false, "", ""},
    };
    for (const ModeCase &m : kModes) {
        vt::TerminalSetup setup;
        setup.keys = m.keys;
        setup.setMetaSendsEscape = m.meta;
        EXPECT_EQ(vt::ModesOn(setup), m.on);
        EXPECT_EQ(vt::ModesOff(setup), m.off);
    }
}

TEST(Probe, ReadsTheTerminfoDescription) {
    TerminalCapabilities xterm256, xterm, unknown;
    vt::ReadTerminfo("xterm-256color", xterm256);
    vt::ReadTerminfo("xterm", xterm);
    vt::ReadTerminfo("no-such-terminal-here", unknown);
    EXPECT_TRUE(xterm256.described);
    EXPECT_EQ(xterm256.colours, 256);
    EXPECT_TRUE(xterm256.backColourErase);
    EXPECT_TRUE(xterm256.repeat);
    EXPECT_EQ(xterm.colours, 8);
    EXPECT_FALSE(unknown.described);
    EXPECT_EQ(unknown.colours, -1);
}

} // namespace
