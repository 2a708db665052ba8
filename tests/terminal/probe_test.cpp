// The start-up exchange: the bytes asked, the answers of different
// terminals read into the capability record, and the choice made from it.

#include "console/vt/probe.h"
#include "console/vt/sequences.h"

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
    EXPECT_EQ(xterm, "\r\xC3\xA9\x1b[6n\xE2\x95\x90\x1b[b\x1b[6nx\x1b[b\x1b[6n\x1b[?u\x1b[?4m\x1b[?1036$p"
                     "\x1bP$q q\x1b\\\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[m" +
                         std::string(vt::seq::kColourQueries) + "\x1b]4;255;?\x1b\\\r\x1b[K\x1b[c");
    // Afterwards, where colours were answered: colour 13 set alone, 14 and
    // 15 in one command, the three asked back.
    EXPECT_EQ(vt::ColourCheckBytes(),
              "\x1b]4;13;rgb:01/02/03\x1b\\\x1b]4;14;rgb:04/05/06;15;rgb:07/08/09\x1b\\"
              "\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\\x1b[c");
    // The Linux console would act on three of them: they are left out there.
    EXPECT_EQ(vt::ProbeBytes("linux"), "\r\xC3\xA9\x1b[6n\x1b[?u\r\x1b[K\x1b[c");
}

/* What the reader found. */
struct Found {
    bool done;
    std::optional<bool> utf8;
    std::optional<int> repeat; /* Columns a box-drawing character and its repeat took. */
    bool kitty, modifyOtherKeys;
    std::optional<int> meta;
    std::optional<int> asciiRepeat = std::nullopt; /* Columns a letter and its repeat took. */
    std::optional<bool> direct = std::nullopt;     /* A 24-bit colour reported back as set. */
    bool colour255 = false;                        /* Colour 255 reported. */
    bool operator==(const Found &) const = default;
};

void PrintTo(const Found &f, std::ostream *out) {
    const auto optional = [](const auto &value) {
        return value ? std::to_string(*value) : std::string("none");
    };
    *out << "done " << f.done << ", utf8 " << optional(f.utf8) << ", repeat " << optional(f.repeat)
         << ", kitty " << f.kitty << ", modifyOtherKeys " << f.modifyOtherKeys << ", 1036 "
         << optional(f.meta) << ", letter repeat " << optional(f.asciiRepeat) << ", direct "
         << optional(f.direct) << ", colour 255 " << f.colour255;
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
     {"\x1b[12;2R\x1b[12;4R\x1b[12;6R\x1b[>4;0m\x1b[?1036;2$y\x1bP1$r0;38:2::1:2:3m\x1b\\"
      "\x1b[?64;1;2;6;9;15;18;21;22c"},
     {true, true, 2, false, true, 2, 2, true},
     ""},
    {"kitty's pen report, without the colour space's place",
     {"\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62;c"},
     {true, kNone, kNone, false, false, kNone, kNone, true},
     ""},
    {"a pen reported with a colour space's number",
     {"\x1bP1$r0;38:2:0:1:2:3m\x1b\\\x1b[?62;c"},
     {true, kNone, kNone, false, false, kNone, kNone, true},
     ""},
    {"a pen reported with semicolons",
     {"\x1bP1$r0;38;2;1;2;3m\x1b\\\x1b[?62;c"},
     {true, kNone, kNone, false, false, kNone, kNone, true},
     ""},
    {"a pen reported in the nearest of 256 colours: no direct colour",
     {"\x1bP1$r0;38;5;16m\x1b\\\x1b[?62;c"},
     {true, kNone, kNone, false, false, kNone, kNone, false},
     ""},
    {"VTE: the pen not reported, the cursor style reported",
     {"\x1bP1$r2 q\x1b\\\x1bP0$r\x1b\\\x1b[?65;1;9c"},
     {true, kNone, kNone, false, false, kNone, kNone, kNone},
     ""},
    {"pterm: no repeat, colour 255 reported, no pen report",
     {"\x1b[1;2R\x1b[1;3R\x1b[1;4R\x1b]4;255;rgb:eeee/eeee/eeee\x07\x1b[?6c"},
     {true, true, 1, false, false, kNone, 1, kNone, true},
     ""},
    {"an answer for colour 255 that is no colour",
     {"\x1b]4;255;?\x07\x1b[?6c"},
     {true, kNone, kNone, false, false, kNone, kNone, kNone, false},
     ""},
    {"a relay that names REP and ignores it",
     {"\x1b[1;2R\x1b[1;3R\x1b[1;4R\x1b[?1c"},
     {true, true, 1, false, false, kNone, 1, kNone},
     ""},
    {"kitty", {"\x1b[3;2R\x1b[?0u\x1b[?62;c"}, {true, true, kNone, true, false, kNone}, ""},
    {"a single-byte terminal", {"\x1b[1;3R\x1b[?1;2c"}, {true, false, kNone, false, false, kNone}, ""},
    {"answers split across reads",
     {"\x1b[1", ";2R\x1b", "[?1;", "2c"},
     {true, true, kNone, false, false, kNone},
     ""},
    {"keys typed among the answers",
     {"a\x1b[A\x1b[1;2R", "b\x1b]11;x\x07\x1b[?6c", "z\x1b[?0u"},
     {true, true, kNone, false, false, kNone},
     "a\x1b[Ab\x1b]11;x\x07z\x1b[?0u"},
    {"rxvt's Shift+Right is a key, not the closing answer",
     {"\x1b[c\x1b[1;2R"},
     {false, true, kNone, false, false, kNone},
     "\x1b[c"},
    {"tmux repeats no box-drawing character, but a letter",
     {"\x1b[1;2R\x1b[1;3R\x1b[1;5R\x1b[?1c"},
     {true, true, 1, false, false, kNone, 2},
     ""},
    {"only the first three position reports measure",
     {"\x1b[1;2R\x1b[1;4R\x1b[1;6R\x1b[1;3R\x1b[?1c"},
     {true, true, 2, false, false, kNone, 2},
     "\x1b[1;3R"},
    {"mode 1036 unknown to the terminal",
     {"\x1b[?1036;0$y\x1b[?1c"},
     {true, kNone, kNone, false, false, 0},
     ""},
    {"rxvt-unicode ends its colour answers with a lone ESC",
     {"\x1b[1;2R\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b[?1;2c"},
     {true, true, kNone, false, false, kNone},
     ""},
    {"a lone ESC ends the last answer of the wait",
     {"\x1b[1;2R\x1b]11;rgb:0000/0000/0000\x1b"},
     {false, true, kNone, false, false, kNone},
     ""},
    {"no answer, and an unfinished sequence at the end",
     {"x\x1b["},
     {false, kNone, kNone, false, false, kNone},
     "x\x1b["},
};

TEST(Probe, ReadsEachTerminalsAnswersAndKeepsTheKeys) {
    for (const AnswerCase &c : kAnswers) {
        vt::AnswerReader reader;
        for (const std::string &read : c.reads)
            Feed(reader, read);
        reader.Finish();
        const TerminalCapabilities &got = reader.Capabilities();
        const Found found{reader.Done(),          got.Utf8(),           got.repeatColumns,
                          got.kittyKeyboard,      got.modifyOtherKeys,  got.metaSendsEscape,
                          got.asciiRepeatColumns, got.directColourKept, got.colour255Answered};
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

TerminalCapabilities Direct(int colours, bool kept) {
    TerminalCapabilities c = Described(colours);
    c.directColourKept = kept;
    return c;
}

TerminalCapabilities Answered255(int colours) {
    TerminalCapabilities c = Described(colours);
    c.colour255Answered = true;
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
     false},
    {"single-byte measured under a UTF-8 locale",
     Measured(2),
     {"xterm", nullptr, true},
     {},
     false,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
    {"no answer: the locale",
     {},
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
    {"forced code page 437 over a measured UTF-8",
     Measured(1),
     {"xterm", nullptr, true},
     {false, {}, {}},
     false,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
    {"COLORTERM=truecolor",
     Described(256),
     {"xterm-256color", "truecolor", true},
     {},
     true,
     ColourMode::TrueColour,
     KeyProtocol::Legacy,
     false},
    {"terminfo's 256 colours under a plain name",
     Described(256),
     {"myterm", nullptr, true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     false},
    {"terminfo's 8 colours",
     Described(8),
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
    {"terminfo's direct colour",
     Described(0x1000000, true),
     {"xterm-direct", nullptr, true},
     {},
     true,
     ColourMode::TrueColour,
     KeyProtocol::Legacy,
     false},
    {"no terminfo entry: the name",
     {},
     {"odd-256color", nullptr, true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     false},
    {"a 24-bit colour reported back, no COLORTERM (pterm, TERM=xterm)",
     Direct(8, true),
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::TrueColour,
     KeyProtocol::Legacy,
     false},
    {"a pen reported without the 24-bit colour, over COLORTERM",
     Direct(256, false),
     {"xterm-256color", "truecolor", true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     false},
    {"colour 255 reported, no pen report (pterm, TERM=xterm)",
     Answered255(8),
     {"xterm", nullptr, true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     false},
    {"colour 255 reported under COLORTERM=truecolor",
     Answered255(8),
     {"xterm", "truecolor", true},
     {},
     true,
     ColourMode::TrueColour,
     KeyProtocol::Legacy,
     false},
    {"forced 16 colours over a 24-bit colour reported back",
     Direct(256, true),
     {"xterm-256color", nullptr, true},
     {{}, ColourMode::Ansi16, {}},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
    {"forced 16 colours over COLORTERM",
     Described(256),
     {"xterm-256color", "truecolor", true},
     {{}, ColourMode::Ansi16, {}},
     true,
     ColourMode::Ansi16,
     KeyProtocol::Legacy,
     false},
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
    {"1036 not answered (zutty): left alone",
     Keyboard(false, false, std::nullopt),
     {"xterm-256color", nullptr, true},
     {},
     true,
     ColourMode::Indexed256,
     KeyProtocol::Legacy,
     false},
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
    // Repeats where a letter's repeat was measured, terminfo's word only
    // where nothing was; any glyph only where a box-drawing character's
    // repeat took two columns too.
    struct RepeatCase {
        std::optional<int> letter, box;
        bool terminfo, repeat, anyGlyph;
    };
    const RepeatCase kRepeats[] = {
        {2, 2, true, true, true},          {2, 1, true, true, false},           {1, 1, true, false, false},
        {1, 2, true, false, false},        {2, 2, false, true, true},           {3, 2, true, false, false},
        {kNone, kNone, true, true, false}, {kNone, kNone, false, false, false},
    };
    for (const RepeatCase &r : kRepeats) {
        TerminalCapabilities measured = Measured(1);
        measured.asciiRepeatColumns = r.letter;
        measured.repeatColumns = r.box;
        measured.repeat = r.terminfo;
        const vt::EncoderSettings got = vt::ChooseSetup(measured, {"xterm", nullptr, true}, {}).encoder;
        EXPECT_EQ(got.repeat, r.repeat)
            << r.letter.value_or(0) << " " << r.box.value_or(0) << " " << r.terminfo;
        EXPECT_EQ(got.repeatAnyGlyph, r.anyGlyph) << r.letter.value_or(0) << " " << r.box.value_or(0);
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

/* The cursor's style is known only from a valid DECRQSS answer; an
   invalid one (a terminal that does not report it) is no key either. */
TEST(Probe, ReadsTheCursorsStyleWhereTheTerminalReportsIt) {
    struct StyleCase {
        const char *what;
        std::string answer;
        std::optional<int> style;
    };
    const StyleCase kCases[] = {
        {"a steady underline (xterm)", "\x1bP1$r4 q\x1b\\", 4},
        {"the default", "\x1bP1$r0 q\x1b\\", 0},
        {"not reported", "\x1bP0$r\x1b\\", std::nullopt},
        {"no answer", "", std::nullopt},
    };
    for (const StyleCase &c : kCases) {
        vt::AnswerReader reader;
        Feed(reader, c.answer + "\x1b[?1;2c");
        EXPECT_EQ(reader.Capabilities().cursorStyle, c.style) << c.what;
        EXPECT_EQ(reader.Typed(), "") << c.what;
        EXPECT_EQ(
            vt::ChooseSetup(reader.Capabilities(), {"xterm", nullptr, true}, {}).encoder.cursorStyleBefore,
            c.style)
            << c.what;
    }
}

/* The colour change tried at start, once the colours were answered:
   colour 13 set alone, 14 and 15 in one command, each asked back. */
TEST(Probe, ReadsWhetherColourChangesTakeEffectAndSetsTheTestColoursBack) {
    const std::string before = "\x1b]4;13;rgb:aaaa/0000/aaaa\x1b\\\x1b]4;14;rgb:ffff/ffff/5555\x1b\\"
                               "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\";
    struct CheckCase {
        const char *what;
        std::string answers;
        bool takes, several;
    };
    const CheckCase kCases[] = {
        {"every change takes effect (xterm)",
         "\x1b]4;13;rgb:0101/0202/0303\x1b\\\x1b]4;14;rgb:0404/0505/0606\x1b\\\x1b]4;15;rgb:0707/0808/"
         "0909\x1b\\",
         true, true},
        {"only the first colour of a command (st)",
         "\x1b]4;13;rgb:01/02/03\x07\x1b]4;14;rgb:04/05/06\x07\x1b]4;15;rgb:ffff/ffff/ffff\x07", true, false},
        {"answers from a fixed table, changes ignored (Konsole)", before, false, false},
        {"no answer to the check", "", false, false},
    };
    for (const CheckCase &c : kCases) {
        vt::AnswerReader first;
        Feed(first, before + "\x1b[?1;2c");
        TerminalCapabilities capabilities = first.Capabilities();
        vt::AnswerReader check;
        Feed(check, c.answers + "\x1b[?1;2c");
        EXPECT_TRUE(check.Done()) << c.what;
        EXPECT_EQ(check.Typed(), "") << c.what;
        vt::TakeColourCheck(check.Capabilities(), capabilities);
        EXPECT_EQ(capabilities.colourChangeTakes, c.takes) << c.what;
        EXPECT_EQ(capabilities.severalColoursTake, c.several) << c.what;
        EXPECT_EQ(vt::UndoColourCheck("xterm", capabilities), before)
            << c.what << ": the colours as they were";
    }
    EXPECT_EQ(vt::UndoColourCheck("xterm", TerminalCapabilities{}),
              "\x1b]104;13\x1b\\\x1b]104;14\x1b\\\x1b]104;15\x1b\\")
        << "colours not reported: the terminal's own";
    EXPECT_EQ(vt::UndoColourCheck("linux", TerminalCapabilities{}), "");
}
