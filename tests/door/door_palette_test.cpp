// Palette fades for callers: a caller whose terminal answers the colour
// query gets its own 16 colours set to the display palette frame by frame,
// with the cells in the 16 ANSI-BBS colours, and its colours back on every
// way out the line allows; one that does not answer, or a door told not to,
// gets the cells in the nearest 16 colours as before.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/console.h"
#include "console/door/door.h"
#include "console/exit_code.h"
#include "console/headless/headless.h"
#include "console/module_state.h"
#include "crewapp/crewapp.h"
#include "tests/door/board.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/colour_terminal.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "zindle/zindle.h"

namespace {

using doortest::Board;
using doortest::BoardOptions;
using doortest::BoardRun;
using doortest::Line;

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

constexpr int kEndTimeoutMs = 5000;

using Slots = std::array<std::uint32_t, 16>;

/* A caller's colour scheme, nothing like the VGA colours. */
constexpr Slots kScheme = {0x2e3436, 0xcc0000, 0x4e9a06, 0xc4a000, 0x3465a4, 0x75507b, 0x06989a, 0xd3d7cf,
                           0x555753, 0xef2929, 0x8ae234, 0xfce94f, 0x729fcf, 0xad7fa8, 0x34e2e2, 0xeeeeec};

testsupport::ColourTerminal Scheme() {
    testsupport::ColourTerminal colours;
    colours.answersQueries = true;
    std::copy(kScheme.begin(), kScheme.end(), colours.palette);
    colours.foreground = 0xd0c0b0;
    colours.background = 0x306090;
    return colours;
}

BoardOptions Caller(const char *program, const std::string &folder, Line line, std::vector<std::string> args,
                    bool answers) {
    BoardOptions options;
    options.program = program;
    options.folder = folder;
    options.line = line;
    options.args = std::move(args);
    if (answers) options.colours = Scheme();
    return options;
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

/* The terminal's 16 colours, ANSI order, that show a display palette: each text colour's DAC value. */
Slots SlotsOf(const std::uint8_t (&palette)[console::kPaletteSize]) {
    Slots slots{};
    for (int slot = 0; slot < 16; ++slot) {
        const console::Rgb rgb =
            console::TextColourRgb(palette, (slot & 8) | console::kPcColourOfAnsi[slot & 7]);
        slots[slot] = std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue;
    }
    return slots;
}

/* The 16 colours an OSC 4 command (without its ESC ]) sets over what they were; false for another command. */
bool Apply(const std::string &command, Slots &slots) {
    return testsupport::ParseSetColours(
        command, [&](int index, std::uint32_t rgb) { slots[static_cast<std::size_t>(index & 15)] = rgb; });
}

/* The parameters of every SGR sequence that uses more than the ANSI-BBS
   colours (0, 1 bold, 5 blink, 30-37, 40-47), each after a space. */
std::string BeyondTheBbsColours(std::string_view bytes) {
    std::string found;
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
            ++end;
        if (end >= bytes.size() || bytes[end] != 'm') continue;
        const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
        for (std::size_t from = 0; from <= parameters.size();) {
            const std::size_t to = std::min(parameters.find(';', from), parameters.size());
            const std::string_view p = parameters.substr(from, to - from);
            if (!(p == "0" || p == "1" || p == "5" ||
                  (p.size() == 2 && (p[0] == '3' || p[0] == '4') && p[1] >= '0' && p[1] <= '7'))) {
                found += " " + std::string(parameters);
                break;
            }
            from = to + 1;
        }
    }
    return found;
}

bool HasSchemeBack(const Board &board) {
    for (int slot = 0; slot < 16; ++slot)
        if (board.Screen().IndexedColour(slot) != kScheme[static_cast<std::size_t>(slot)]) return false;
    return true;
}

TEST(DoorPalette, AnsweringCallerGetsZindlesFadeFramesAsItsOwnColoursAndCellsInTheSixteen) {
    testsupport::ScratchDir doorFolder("door-palette");
    testsupport::ScratchDir headlessFolder("door-palette-headless");
    WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(2, doortest::kDoorSocket, "Hue", 60, 1, 3));
    // The answers come back through the telnet layer, negotiations mixed in.
    BoardOptions options =
        Caller(ZINDLE_PROGRAM, doorFolder.Path(), Line::Socket, {"--door=DOOR32.SYS"}, true);
    options.paletteMode = true;
    Board board(options);
    BoardRun run(board, RunZindleProgram);
    ASSERT_TRUE(run.Press("", "the form in the VGA colours after the start fade"));
    ASSERT_TRUE(run.Press("Hue<enter>J<148>rn", "two fields typed"));
    ASSERT_TRUE(run.Press("<esc>", "the abbreviation prompt"));
    ASSERT_TRUE(run.Press("Hu", "the abbreviation typed"));
    run.Send("<enter>");
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(saved.failure, "");
    // Every display palette the program handed down, in order.
    std::vector<Slots> frames = {SlotsOf(console::kStandardVgaPalette)};
    for (const headless::PaletteFrame &frame : headless::Machine().frames) {
        std::uint8_t palette[console::kPaletteSize];
        std::copy(std::begin(frame.components), std::end(frame.components), palette);
        frames.push_back(SlotsOf(palette));
    }
    ASSERT_EQ(board.WaitExit(e2e::kStepTimeoutMs), 0) << board.LastFailure();
    // The upload screen stays, in the caller's own colours again.
    EXPECT_NE(board.Screen().ScreenText().find("now upload Hu-velm.app"), std::string::npos);
    EXPECT_EQ(doorFolder.File("Hue/Hu-velm.app"), headlessFolder.File("Hu-velm.app"));

    // The caller's colours frame by frame: each set of the 16 colours is a
    // frame of the program's (a frame the line was too busy for may be
    // missing), both fades go down to black, and the last set gives the
    // caller's own colours back.
    const Slots black{};
    Slots slots = kScheme;
    std::vector<Slots> sets;
    // A frame's colours may come in several OSC 4 commands one after the other.
    for (const std::vector<std::string> &frame : testsupport::ColourFramesOf(board.Received())) {
        for (const std::string &command : frame)
            Apply(command, slots);
        sets.push_back(slots);
    }
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets.back(), kScheme) << "the caller's colours given back";
    std::size_t frame = 0;
    int blacks = 0;
    for (std::size_t k = 0; k + 1 < sets.size(); ++k) {
        while (frame < frames.size() && frames[frame] != sets[k])
            ++frame;
        ASSERT_LT(frame, frames.size()) << "colour set " << k << " is no frame of the program's, in order";
        if (sets[k] == black) ++blacks;
    }
    EXPECT_EQ(blacks, 2) << "the start fade and the end fade each reach black";
    EXPECT_GE(sets.size(), frames.size() / 2) << "most frames reach the caller";
    EXPECT_EQ(BeyondTheBbsColours(board.Received()), "");
    EXPECT_TRUE(HasSchemeBack(board));
}

TEST(DoorPalette, WithoutAnAnswerOrWithPaletteOffTheCellsCarryTheNearestColoursAsBefore) {
    // The same keys in three doors: one told to leave the palette alone
    // (today's output, with no query), and one whose caller does not
    // answer: the same bytes with the colour query before the device
    // attributes query.
    const std::vector<std::string> steps = {"", "<down>", "<enter>", "Vexa<enter>"};
    struct Door {
        const char *what;
        bool answers;
        std::vector<std::string> args;
        std::string received;
    };
    Door doors[] = {
        {"palette mode off for a caller who answers", true, {"--door", "--palette=off"}, {}},
        {"a caller who does not answer", false, {"--door"}, {}},
    };
    for (Door &door : doors) {
        testsupport::ScratchDir folder("door-nopalette");
        Board board(Caller(CREWAPP_PROGRAM, folder.Path(), Line::Pipes, door.args, door.answers));
        BoardRun run(board, RunCrewappProgram);
        for (const std::string &step : steps)
            ASSERT_TRUE(run.Press(step, step.empty() ? "the menu" : step.c_str())) << door.what;
        board.HangUp();
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), console::kExitGone) << door.what;
        EXPECT_TRUE(board.Screen().ColourCommands().empty()) << door.what;
        EXPECT_TRUE(HasSchemeBack(board) == door.answers) << door.what;
        door.received = board.Received();
    }
    std::string expected = doors[0].received;
    const std::size_t query = expected.find("\x1b[c");
    ASSERT_NE(query, std::string::npos);
    expected.insert(
        query,
        "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\"
        "\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
        "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
        "\x1b]10;?\x1b\\\x1b]11;?\x1b\\");
    EXPECT_EQ(doors[1].received, expected);
}

/* The artist questionnaire answered from its work-rate question to the abbreviation. */
const std::string kArtistAnswers =
    "8<enter><enter>" +
    testsupport::Answers({"yes", "vexa@example.org", "upload to the board", "first app"}) + "vx<enter>";

/* From crewapp's menu to its closing screen, which ends at any key. */
::testing::AssertionResult ReachClosingScreen(BoardRun &run) {
    if (auto result = run.Press("<up>", "the bar on exit"); !result) return result;
    run.Send("<enter>");
    testsupport::ScratchDir folder("door-closing-headless");
    const e2e::HeadlessRun closing = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, folder.Path());
    if (closing.pauses.empty()) return ::testing::AssertionFailure() << "no closing screen";
    return run.WaitForScreen(closing.pauses.back(), "the closing screen");
}

enum class WayOut { NormalEnd, RunTimeError, CtrlC, IdleLimit, BoardEndsIt };

struct WayOutCase {
    const char *name;
    WayOut way;
    int exitCode;
};

class DoorPaletteWayOut : public ::testing::TestWithParam<WayOutCase> {};

/* A minute of the idle limit lasts 50 ms for the door started in the test's own code. */
constexpr std::int64_t kQuickMinuteNanos = 50'000'000;

TEST_P(DoorPaletteWayOut, GivesTheCallerItsColoursBack) {
    const WayOutCase &c = GetParam();
    testsupport::ScratchDir folder("door-palette-out");
    BoardOptions options = Caller(CREWAPP_PROGRAM, folder.Path(), Line::Pipes, {"--door"}, true);
    options.paletteMode = true;
    if (c.way == WayOut::IdleLimit) {
        options.program = "";
        options.child = [] {
            console::ResetModuleStates();
            door::DoorSettings settings;
            settings.idleMinutes = 40;
            settings.nanosPerMinute = kQuickMinuteNanos;
            console::StartConsoleOn(door::StartDoor(settings));
            RunCrewappProgram();
        };
    }
    // A folder where the application file would go: access denied, run-time error 5.
    if (c.way == WayOut::RunTimeError) {
        ASSERT_EQ(mkdir((folder.Path() + "/vx-art.app").c_str(), 0755), 0);
    }
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu in the VGA colours"));
    EXPECT_EQ(board.Screen().IndexedColour(3), 0xaa5500u) << "brown through the attribute map";
    switch (c.way) {
    case WayOut::NormalEnd:
        ASSERT_TRUE(ReachClosingScreen(run));
        board.Send(" ");
        break;
    case WayOut::RunTimeError: {
        // A lone Esc is told from Alt by the pause after it: the keys in three parts.
        const std::string first = "<enter>Vexa<enter>Ren Marlow<enter>555-0143<enter>six years",
                          rest = kArtistAnswers;
        testsupport::ScratchDir headless("door-palette-out-headless");
        ASSERT_EQ(mkdir((headless.Path() + "/vx-art.app").c_str(), 0755), 0);
        ASSERT_EQ(e2e::RunHeadless(RunCrewappProgram, testsupport::KeyCodes(first + "<esc>" + rest), {},
                                   headless.Path())
                      .exitCode,
                  5);
        ASSERT_TRUE(run.Press(first, "the years question answered"));
        ASSERT_TRUE(run.Press("<esc>", "the work-rate question"));
        run.Send(rest);
        break;
    }
    case WayOut::CtrlC:
        board.Send("\x03");
        break;
    case WayOut::IdleLimit:
        break;
    case WayOut::BoardEndsIt:
        board.Signal(SIGTERM);
        break;
    }
    EXPECT_EQ(board.WaitExit(e2e::kStepTimeoutMs), c.exitCode) << board.LastFailure();
    EXPECT_TRUE(HasSchemeBack(board)) << board.Screen().ColourCommands().back();
}

INSTANTIATE_TEST_SUITE_P(Ways, DoorPaletteWayOut,
                         ::testing::Values(WayOutCase{"NormalEnd", WayOut::NormalEnd, 0},
                                           WayOutCase{"RunTimeError", WayOut::RunTimeError, 5},
                                           WayOutCase{"CtrlC", WayOut::CtrlC, 255},
                                           WayOutCase{"IdleLimit", WayOut::IdleLimit, console::kExitGone},
                                           WayOutCase{"BoardEndsIt", WayOut::BoardEndsIt, 128 + SIGTERM}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(DoorSession, CtrlZIsAKeyForACaller) {
    // Any key ends crewapp's closing screen at once (without one it waits
    // 20 seconds): Ctrl+Z does, as on the PC, instead of being taken as a
    // request to suspend a door that has no job control.
    testsupport::ScratchDir folder("door-ctrlz");
    Board board(Caller(CREWAPP_PROGRAM, folder.Path(), Line::Pipes, {"--door"}, false));
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu"));
    ASSERT_TRUE(ReachClosingScreen(run));
    run.Send("<ctrl-z>");
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 0) << board.LastFailure();
}

} // namespace
