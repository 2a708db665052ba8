// Palette mode as a person meets it: the probe and zindle in a pseudo-
// terminal that can redefine its colours and answers colour queries, as
// xterm does. The cells come in the 16 indexed colours, the display palette
// goes to the terminal's own colours, a fade changes the colours and no
// cell, and the terminal gets its own colours back on every way out.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/headless/headless.h"
#include "console/vt/probe.h"
#include "tests/support/colour_terminal.h"
#include "tests/support/grid_emulator.h"
#include "tests/support/pty_screen.h"
#include "tests/terminal/probe_screen.h"

namespace {

using ptytest::ProgramStatus;
using ptytest::Session;

constexpr int kWaitMs = 10000;

/* A person's colour scheme, nothing like the VGA colours. */
constexpr std::uint32_t kSchemePalette[16] = {
    0x2e3436, 0xcc0000, 0x4e9a06, 0xc4a000, 0x3465a4, 0x75507b, 0x06989a, 0xd3d7cf,
    0x555753, 0xef2929, 0x8ae234, 0xfce94f, 0x729fcf, 0xad7fa8, 0x34e2e2, 0xeeeeec,
};
constexpr std::uint32_t kSchemeForeground = 0xd0c0b0;
constexpr std::uint32_t kSchemeBackground = 0x306090;

ptytest::ColourTerminal Scheme(bool answersDefaults = true) {
    ptytest::ColourTerminal colours;
    colours.answersQueries = true;
    std::copy(std::begin(kSchemePalette), std::end(kSchemePalette), colours.palette);
    colours.foreground = kSchemeForeground;
    colours.background = kSchemeBackground;
    colours.answersDefaults = answersDefaults;
    return colours;
}

ptytest::SessionOptions Program(const std::string &program, const ptytest::ColourTerminal &colours,
                                std::vector<std::string> environment = {}) {
    ptytest::SessionOptions options;
    options.program = program;
    options.environment = std::move(environment);
    options.environment.push_back("SDL_AUDIODRIVER=dummy");
    options.colours = colours;
    return options;
}

std::uint32_t Packed(console::Rgb rgb) {
    return std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue;
}

/* The standard VGA palette at step of 60, as the fader computes each frame. */
void VgaAtStep(int step, std::uint8_t (&palette)[console::kPaletteSize]) {
    for (int k = 0; k < console::kPaletteSize; ++k)
        palette[k] = static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * step / 60);
}

/* The terminal colour of ANSI slot 0-15 when the display palette is this: its text colour's DAC value. */
std::uint32_t SlotColour(const std::uint8_t (&palette)[console::kPaletteSize], int slot) {
    return Packed(console::TextColourRgb(palette, (slot & 8) | console::kPcColourOfAnsi[slot & 7]));
}

/* The probe's console after keys, as the headless machine leaves it. */
struct Expected {
    std::uint8_t video[console::kVideoBufferSize];
    std::uint8_t palette[console::kPaletteSize];
};
Expected ProbeAfter(const std::vector<std::uint8_t> &keys) {
    headless::Reset();
    headless::Machine().keys = keys;
    headless::Run(probe::RunProbe);
    Expected expected{};
    std::memcpy(expected.video, console::Console.videoBuffer, sizeof expected.video);
    std::memcpy(expected.palette, console::Console.displayPalette, sizeof expected.palette);
    return expected;
}

/* "" when every cell shows its glyph in the exact colours of the display palette. */
std::string ExactDifference(const Session &session, const Expected &expected) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const int offset = console::CellOffset(column, row);
            const std::uint8_t code = expected.video[offset], attribute = expected.video[offset + 1];
            const ptytest::Cell cell = session.CellAt(column, row);
            const std::string where = "cell " + std::to_string(column) + "," + std::to_string(row);
            // A glyph in its own background's colour may show as a blank.
            const bool unseen = console::TextColourRgb(expected.palette, attribute & 15) ==
                                console::TextColourRgb(expected.palette, attribute >> 4 & 7);
            if (cell.glyph != console::kCp437Glyphs[code] && !(unseen && cell.glyph == U' '))
                return where + " glyph";
            if (cell.bg != Packed(console::TextColourRgb(expected.palette, attribute >> 4 & 7)))
                return where + " background";
            if (cell.glyph != U' ' &&
                cell.fg != Packed(console::TextColourRgb(expected.palette, attribute & 15)))
                return where + " foreground";
        }
    return "";
}

::testing::AssertionResult ShowsExactly(Session &session, const Expected &expected, const std::string &what) {
    if (session.WaitFor([&](const Session &s) { return ExactDifference(s, expected).empty(); }, what,
                        kWaitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << ExactDifference(session, expected) << "\n"
                                         << session.ScreenText();
}

/* The bytes without their operating system commands (ESC ] ... BEL or ST). */
std::string WithoutColourSequences(std::string_view bytes) {
    std::string kept;
    std::size_t at = 0;
    for (std::size_t start = bytes.find("\x1b]"); start != std::string_view::npos;
         start = bytes.find("\x1b]", at)) {
        kept += bytes.substr(at, start - at);
        const std::size_t bell = bytes.find('\a', start), st = bytes.find("\x1b\\", start);
        if (bell == std::string_view::npos && st == std::string_view::npos) return kept;
        at = bell < st ? bell + 1 : st + 2;
        // The byte that makes xterm show a colour change goes with it.
        if (at < bytes.size() && bytes[at] == '\0') ++at;
    }
    return kept + std::string(bytes.substr(at));
}

/* The 16 colours an OSC 4 command sets over what they were. */
void ApplyCommand(const std::string &command, std::uint32_t (&slots)[16]) {
    testsupport::ParseSetColours(command, [&](int index, std::uint32_t rgb) { slots[index & 15] = rgb; });
}

bool HasSchemeBack(const Session &session) {
    for (int slot = 0; slot < 16; ++slot)
        if (session.IndexedColour(slot) != kSchemePalette[slot]) return false;
    return session.DefaultForeground() == kSchemeForeground &&
           session.DefaultBackground() == kSchemeBackground;
}

TEST(PalettePty, CellsComeInTheSixteenIndexedColoursAtExactVgaColoursInEveryTerminal) {
    static const std::vector<std::string> kTerminals[] = {
        {"TERM=xterm", "COLORTERM"},
        {"TERM=xterm-256color", "COLORTERM"},
        {"TERM=xterm-256color", "COLORTERM=truecolor"},
    };
    for (const std::vector<std::string> &terminal : kTerminals) {
        const std::string what = terminal[0] + " " + terminal[1];
        Session session(Program(TERMINAL_PROBE, Scheme(), terminal));
        ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), what + ", start"));
        session.Send("\x10");
        ASSERT_TRUE(ShowsExactly(session, ProbeAfter({probe::kHalfPaletteKey}), what + ", half-way palette"));
        EXPECT_EQ(testsupport::ColoursBeyondTheSixteen(session.Output()), "") << what;
        session.Send("\x05");
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0})) << what;
    }
}

TEST(PalettePty, EachFadeFrameSetsTheDacValuesOfTheFrameAndNoCell) {
    // Some frames of the probe's 60-step fade: the colour of one slot.
    struct Frame {
        int step;
        int slot;
        std::uint32_t rgb;
    };
    static const Frame kFrames[] = {
        {59, 15, 0xf7f7f7}, {59, 3, 0xa65100}, {30, 12, 0x28287d}, {30, 3, 0x552800},
        {1, 15, 0x040404},  {1, 7, 0x000000},  {0, 15, 0x000000},
    };
    Session session(Program(TERMINAL_PROBE, Scheme()));
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "start"));
    const std::size_t bytesBefore = session.Output().size();
    session.Send("\x06");
    ASSERT_TRUE(session.WaitFor([](const Session &s) { return s.RowText(25).rfind("faded:", 0) == 0; },
                                "the fade", kWaitMs));

    // The VGA colours at every step, as the terminal must have them frame by frame.
    std::uint32_t steps[61][16];
    for (int step = 0; step <= 60; ++step) {
        std::uint8_t palette[console::kPaletteSize];
        VgaAtStep(step, palette);
        for (int slot = 0; slot < 16; ++slot)
            steps[step][slot] = SlotColour(palette, slot);
    }
    for (const Frame &frame : kFrames)
        EXPECT_EQ(steps[frame.step][frame.slot], frame.rgb)
            << "step " << frame.step << ", slot " << frame.slot;

    std::uint32_t slots[16];
    std::copy(std::begin(steps[60]), std::end(steps[60]), slots);
    int step = 60, framesSeen = 0;
    // A frame's colours: one OSC 4, or several one after the other, then
    // the byte that makes xterm show them.
    const std::string during = session.Output().substr(bytesBefore);
    for (const std::vector<std::string> &frame : testsupport::ColourFramesOf(during)) {
        std::size_t frameBytes = 1;
        for (const std::string &command : frame) {
            ApplyCommand(command, slots);
            frameBytes += command.size() + 4; // ESC ] and ESC \ around it
        }
        EXPECT_LE(frameBytes, 200u) << "frame " << framesSeen << " takes more than 200 bytes";
        // Frames go down step by step; one the terminal was too busy for may be missing.
        int found = step - 1;
        while (found >= 0 && std::memcmp(slots, steps[found], sizeof slots) != 0)
            --found;
        ASSERT_GE(found, 0) << "colour frame " << framesSeen << " is no frame of the fade: " << frame.front();
        step = found;
        ++framesSeen;
    }
    EXPECT_EQ(session.DefaultBackground(), kSchemeBackground);
    EXPECT_EQ(step, 0) << "the fade ends at black";
    EXPECT_GE(framesSeen, 55);
    // Between the key and the timing line, no cell is written: colour commands only.
    // Each frame is followed by the one byte that makes xterm show it at once;
    // the last by the timing line, written with it.
    std::size_t shown = 0;
    for (std::size_t at = during.find(std::string("\x1b\\\0", 3)); at != std::string::npos;
         at = during.find(std::string("\x1b\\\0", 3), at + 1))
        ++shown;
    EXPECT_GE(shown + 1, static_cast<std::size_t>(framesSeen));
    const std::string cells = WithoutColourSequences(during);
    EXPECT_LT(cells.size(), 200u) << "cells were repainted by the fade";
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
}

TEST(PalettePty, TheTerminalGetsItsOwnColoursBackOnEveryWayOut) {
    struct WayOut {
        const char *what;
        std::string keys;
        int signal; /* Sent instead of keys when not 0. */
        ProgramStatus status;
        /* The last screen stays in the PC's colours once the palette is back:
           the terminal (libvterm) keeps 24-bit colour, and the end writes it so. */
        bool screenKept;
    };
    static const WayOut kWays[] = {
        {"normal end", "\x05", 0, {ProgramStatus::Exited, 0}, true},
        {"run-time error", "\x12", 0, {ProgramStatus::Exited, 5}, true},
        // The headless machine's screen after Ctrl+C is not the terminal's.
        {"Ctrl+C", "\x03", 0, {ProgramStatus::Exited, 255}, false},
        {"SIGTERM", "", SIGTERM, {ProgramStatus::Signalled, SIGTERM}, false},
        {"SIGHUP", "", SIGHUP, {ProgramStatus::Signalled, SIGHUP}, false},
        {"a crash", "\x13", 0, {ProgramStatus::Signalled, SIGSEGV}, false},
    };
    for (const WayOut &way : kWays) {
        Session session(Program(TERMINAL_PROBE, Scheme()));
        ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), way.what));
        session.Send("\x10");
        ASSERT_TRUE(ShowsExactly(session, ProbeAfter({probe::kHalfPaletteKey}), way.what));
        if (way.signal)
            session.Signal(way.signal);
        else
            session.Send(way.keys);
        EXPECT_EQ(session.WaitExit(kWaitMs), way.status) << way.what;
        (void)session.WaitQuiet(50);
        EXPECT_TRUE(HasSchemeBack(session)) << way.what;
        if (way.screenKept) {
            const std::uint8_t key = static_cast<std::uint8_t>(way.keys[0]);
            EXPECT_EQ(ExactDifference(session, ProbeAfter({probe::kHalfPaletteKey, key})), "") << way.what;
        }
        // Given back exactly as the terminal wrote them, in the shortest spelling of that value.
        ASSERT_FALSE(session.ColourCommands().empty()) << way.what;
        const std::string &last = session.ColourCommands().back();
        EXPECT_EQ(last, "11;rgb:30/60/90") << way.what;
    }
}

TEST(PalettePty, ColoursTheTerminalDidNotReportAreResetToItsDefaults) {
    Session session(Program(TERMINAL_PROBE, Scheme(false)));
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "start"));
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
    (void)session.WaitQuiet(50);
    const std::vector<std::string> &commands = session.ColourCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], "110");
    EXPECT_EQ(commands.back(), "111");
    EXPECT_TRUE(HasSchemeBack(session));
}

TEST(PalettePty, AStopGivesTheColoursBackAndContinuingBringsThePaletteBack) {
    Session session(Program(TERMINAL_PROBE, Scheme()));
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "start"));
    session.Signal(SIGTSTP);
    ASSERT_TRUE(session.WaitStopped(kWaitMs));
    EXPECT_EQ(session.Status().kind, ProgramStatus::Stopped);
    (void)session.WaitQuiet(50);
    EXPECT_TRUE(HasSchemeBack(session)) << "stopped";
    session.Signal(SIGCONT);
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "continued"));
    EXPECT_EQ(session.IndexedColour(3), 0xaa5500u) << "brown through the attribute map";
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
    EXPECT_TRUE(HasSchemeBack(session));
}

/* A resize leaves the terminal's colours as they were: the cells are drawn
   again, the palette it holds is not sent again (a browser terminal rebuilds
   its glyphs on every colour change). */
TEST(PalettePty, AResizeDrawsTheCellsAgainButNotTheColoursTheTerminalHolds) {
    Session session(Program(TERMINAL_PROBE, Scheme()));
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "start"));
    (void)session.WaitQuiet(50);
    const std::size_t before = session.Output().size();
    session.Resize(84, 27);
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "at 84x27"));
    session.Resize(80, 25);
    ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), "at 80x25 again"));
    (void)session.WaitQuiet(50);
    const std::string after = session.Output().substr(before);
    EXPECT_NE(after.find("\x1b[2J"), std::string::npos) << "the screen drawn again";
    EXPECT_EQ(after.find("\x1b]"), std::string::npos) << "colours sent again";
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
    EXPECT_TRUE(HasSchemeBack(session));
}

TEST(PalettePty, WithoutPaletteModeTheCellsCarryTheColours) {
    struct Case {
        const char *what;
        bool answers;
        std::vector<std::string> args;
    };
    const Case kCases[] = {
        {"a terminal that does not answer", false, {}},
        {"palette mode forced off", true, {"--palette=off"}},
    };
    for (const Case &c : kCases) {
        ptytest::SessionOptions options =
            Program(TERMINAL_PROBE, c.answers ? Scheme() : ptytest::ColourTerminal{});
        options.args = c.args;
        Session session(options);
        ASSERT_TRUE(ShowsExactly(session, ProbeAfter({}), c.what));
        session.Send("\x10");
        ASSERT_TRUE(ShowsExactly(session, ProbeAfter({probe::kHalfPaletteKey}), c.what));
        session.Send("\x05");
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0})) << c.what;
        EXPECT_TRUE(session.ColourCommands().empty()) << c.what << ": " << session.ColourCommands().front();
        EXPECT_NE(session.Output().find("38;2;"), std::string::npos)
            << c.what << ": 24-bit colours in the cells";
    }
}

TEST(PalettePty, ZindlesStartFadeDarkensTheScreenThatWasThere) {
    Session session(Program(ZINDLE_PROGRAM, Scheme()));
    // The form shows once the fade is over and the terminal is taken over.
    ASSERT_TRUE(
        session.WaitFor([](const Session &s) { return s.Output().find("\x1b[2J") != std::string::npos; },
                        "the form", kWaitMs));
    const std::string &output = session.Output();
    const std::string before = output.substr(0, output.find("\x1b[?7l\x1b[0m\x1b[H\x1b[2J"));
    // Until then, nothing but the start-up queries (which leave the
    // cursor's row, empty under a shell, erased) and colour sequences: the
    // shell's text stays.
    EXPECT_EQ(WithoutColourSequences(before),
              WithoutColourSequences(vt::ProbeBytes("xterm-256color") + vt::ColourCheckBytes()))
        << "the start screen was touched";

    // The default background, frame by frame, from the reported colour down
    // to black; then it comes back at once.
    std::vector<std::uint32_t> backgrounds;
    for (const std::string &command : session.ColourCommands()) {
        std::uint32_t rgb = 0;
        if (command.rfind("11;", 0) == 0 && testsupport::ParseColourValue(command.substr(3), rgb))
            backgrounds.push_back(rgb);
    }
    const auto black = std::find(backgrounds.begin(), backgrounds.end(), 0u);
    ASSERT_NE(black, backgrounds.end()) << "the default background goes down to black";
    const std::vector<std::uint32_t> fade(backgrounds.begin(), black + 1);
    ASSERT_GE(fade.size(), 50u) << "the start fade scales the default background every frame";
    // Within what the six-bit steps of the display palette lose.
    auto near = [](std::uint32_t rgb, std::uint32_t reported, double level) {
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<double>(rgb >> shift & 0xFF) - (reported >> shift & 0xFF) * level) > 5)
                return false;
        return true;
    };
    EXPECT_EQ(fade[0], kSchemeBackground) << "step 60 of 60: as reported";
    EXPECT_TRUE(near(fade[1], kSchemeBackground, 59.0 / 60)) << std::hex << fade[1];
    EXPECT_TRUE(near(fade[fade.size() / 2], kSchemeBackground, 0.5)) << std::hex << fade[fade.size() / 2];
    for (std::size_t k = 1; k < fade.size(); ++k)
        EXPECT_LE(fade[k] & 0xFF, fade[k - 1] & 0xFF) << "frame " << k;
    ASSERT_NE(black + 1, backgrounds.end());
    EXPECT_EQ(black[1], kSchemeBackground) << "the colour comes back at once";
    // Then the terminal's own default colours back as reported (in the value's shortest exact
    // spelling), and the VGA colours set.
    const std::vector<std::string> &commands = session.ColourCommands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "11;rgb:30/60/90"), commands.end());
    ASSERT_TRUE(session.WaitFor([](const Session &s) { return s.IndexedColour(3) == 0xaa5500; },
                                "the VGA colours", kWaitMs));
    session.Signal(SIGTERM);
    session.WaitExit(kWaitMs);
    (void)session.WaitQuiet(50);
    EXPECT_TRUE(HasSchemeBack(session));
}

} // namespace

TEST(PalettePty, TheLinuxLanguageOnAPseudoTerminalRedrawsTheScreenAfterEachFadeFrame) {
    // A pseudo-terminal that names itself TERM=linux (fbterm, or a Linux
    // console reached through ssh) may repaint nothing on a colour change,
    // and cannot be asked: each frame of ESC ] P commands is followed by
    // reverse video on and off, which makes such a console draw every cell.
    Session session(Program(TERMINAL_PROBE, ptytest::ColourTerminal{}, {"TERM=linux"}));
    ASSERT_TRUE(session.WaitFor([](const Session &s) { return !s.RowText(1).empty(); }, "start", kWaitMs));
    const std::size_t bytesBefore = session.Output().size();
    session.Send("\x06");
    // The emulator takes ESC ] P for the start of a longer command and
    // shows none of what follows, so the fade's end is looked for in the bytes.
    ASSERT_TRUE(session.WaitFor(
        [bytesBefore](const Session &s) {
            return s.Output().find("faded:", bytesBefore) != std::string::npos;
        },
        "the fade", kWaitMs));
    const std::string during = session.Output().substr(bytesBefore);
    const std::string redraw = "\x1b[?5h\x1b[?5l";
    int frames = 0, redrawn = 0;
    // A frame is a run of ESC ] P commands; the next bytes must be the redraw.
    for (std::size_t at = during.find("\x1b]P"); at != std::string::npos; at = during.find("\x1b]P", at)) {
        while (during.compare(at, 3, "\x1b]P") == 0)
            at += 10; // ESC ] P, the slot's hex digit and six of the colour
        ++frames;
        if (during.compare(at, redraw.size(), redraw) == 0) ++redrawn;
    }
    EXPECT_GE(frames, 55);
    EXPECT_EQ(redrawn, frames) << "frames without the redraw after them";
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
}
