// Both programs run as doors, the board played by the harness: over pipes,
// over a telnet socket handed down in a drop file, and through a real TCP
// listener; each step compared with the headless run of the same keys.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "console/console.h"
#include "console/door/door.h"
#include "console/door/drop_file.h"
#include "console/module_state.h"
#include "crewapp/crewapp.h"
#include "tests/door/bbs_profile.h"
#include "tests/door/board.h"
#include "tests/door/listener.h"
#include "tests/door/telnet_client.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/key_script.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_dir.h"
#include "zindle/zindle.h"

namespace {

using doortest::Board;
using doortest::BoardOptions;
using doortest::BoardRun;
using doortest::Line;

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

/* The board's child: crewapp as a door started in the test's own code with
   these settings, as a new process starts (the headless runs of this one
   leave their state behind). */
std::function<void()> CrewappDoorWith(const door::DoorSettings &settings) {
    return [settings] {
        console::ResetModuleStates();
        console::StartConsoleOn(door::StartDoor(settings));
        RunCrewappProgram();
    };
}

constexpr int kHangUpExit = 129;
/* Room for a loaded machine; a door ends long before. */
constexpr int kEndTimeoutMs = 5000;

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

struct Step {
    std::string script;
    const char *shown;
};

/* crewapp from the menu through the artist questionnaire, back at the menu. */
std::vector<Step> ArtistSession(std::string_view name, std::string_view abbreviation) {
    return {
        {"", "the title art and the menu, bar on artist"},
        {"<down>", "the bar on distro"},
        {"<up>", "the bar back on artist"},
        {"<enter>", "the first artist question"},
        {testsupport::Typed(name), "the handle typed"},
        {"<enter>", "the name question"},
        {"Ren<130>e Marlow", "a code page 437 letter typed"},
        {"<enter>", "the phone question"},
        {"555-0142<bs>3", "a digit taken back"},
        {"x<left><end><bs>", "Left, End and Backspace"},
        {"<enter>", "the years question"},
        {"six years", "the years typed"},
        {"<esc>", "the work-rate question, after Esc"},
        {"8<enter>", "the mod-group question"},
        {"<enter>", "the internet question"},
        {testsupport::Answers({"yes", "vexa@example.org", "upload to the board", "first app"}),
         "the abbreviation question"},
        {testsupport::Typed(abbreviation), "the abbreviation typed"},
        {"<enter>", "the menu again"},
    };
}

::testing::AssertionResult Play(BoardRun &run, const std::vector<Step> &steps) {
    for (const Step &step : steps)
        if (auto result = run.Press(step.script, step.shown); !result) return result;
    return ::testing::AssertionSuccess();
}

/* From the menu: the bar up to exit, Enter, the closing screen as the
   headless run shows it (its file saved in headlessFolder), then a key that
   ends crewapp. */
::testing::AssertionResult LeaveThroughTheClosingScreen(BoardRun &run, Board &board,
                                                        const std::string &headlessFolder) {
    if (auto result = run.Press("<up>", "the bar on exit"); !result) return result;
    run.Send("<enter>");
    const e2e::HeadlessRun closing = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder);
    if (closing.pauses.empty()) return ::testing::AssertionFailure() << "no closing screen headless";
    if (auto result = run.WaitForScreen(closing.pauses.back(), "the closing screen"); !result)
        return result << board.LastFailure();
    board.Send(" ");
    return ::testing::AssertionSuccess();
}

BoardOptions Door(const char *program, const std::string &folder, Line line, std::vector<std::string> args) {
    BoardOptions options;
    options.program = program;
    options.folder = folder;
    options.line = line;
    options.args = std::move(args);
    return options;
}

TEST(DoorSession, CrewappOverPipesMatchesHeadlessAndTheTerminalsFile) {
    testsupport::ScratchDir doorFolder("door-crewapp");
    testsupport::ScratchDir headlessFolder("door-crewapp-headless");
    testsupport::ScratchDir terminalFolder("door-crewapp-pty");
    const std::vector<Step> steps = ArtistSession("Vexa", "vx");
    {
        Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door"}));
        BoardRun run(board, RunCrewappProgram);
        ASSERT_TRUE(Play(run, steps));
        // Up from artist wraps to exit; Enter leads to the closing screen, a key ends it.
        ASSERT_TRUE(LeaveThroughTheClosingScreen(run, board, headlessFolder.Path()));
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 0) << board.LastFailure();
        EXPECT_EQ(board.Screen().ScrolledLines(), 0);
        // Without a drop file the file goes where the door runs, and the board's log names it.
        EXPECT_EQ(board.Errors(), "crewapp: node -, handle -: saved vx-art.app\n");
        EXPECT_EQ(doortest::ForeignSequences(board.Received(), true), "")
            << "a sequence the board's terminals may not know";
    }
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"vx-art.app"});
    ASSERT_EQ(doorFolder.Names(), headlessFolder.Names());
    EXPECT_EQ(doorFolder.File("vx-art.app"), headlessFolder.File("vx-art.app"));

    // The terminal machine, given the same keys, writes the same bytes.
    ptytest::Session session(e2e::ProgramOptions(CREWAPP_PROGRAM, terminalFolder.Path()));
    e2e::SideBySide twin(session, RunCrewappProgram);
    for (const Step &step : steps)
        ASSERT_TRUE(twin.Press(step.script, step.shown));
    EXPECT_EQ(terminalFolder.File("vx-art.app"), doorFolder.File("vx-art.app"));
}

TEST(DoorSession, ZindleOverTelnetSocketSavesInTheCallersFolder) {
    testsupport::ScratchDir doorFolder("door-zindle");
    testsupport::ScratchDir headlessFolder("door-zindle-headless");
    WriteFile(doorFolder.Path() + "/door32.sys",
              doortest::Door32(2, doortest::kDoorSocket, "Quill Pen", 60, 1, 2));
    BoardOptions options = Door(ZINDLE_PROGRAM, doorFolder.Path(), Line::Socket, {"--door=."});
    options.shareDoorEnd = true;
    options.caller = doortest::Caller::SyncTerm;
    Board board(options);
    BoardRun run(board, RunZindleProgram);
    const std::vector<Step> steps = {
        {"", "the form after the start fades, field 1 current"},
        {"Quill", "the handle in field 1"},
        {"<enter>", "field 2 current"},
        {"J<148>rn Vale", "a code page 437 letter in field 2"},
        {"<down>", "field 3 current"},
        {"555-014-2871", "field 3 full, field 4 current"},
        {"<pgup>", "SyncTERM's PgUp"},
        {"<pgdn>", "SyncTERM's PgDn"},
        {"31", "field 4 full"},
        {"The Fog<255>Bank", "byte 255 typed, doubled on the line"},
        {"<esc>", "the abbreviation prompt after Esc"},
        {"Qv", "the abbreviation in its brackets"},
    };
    ASSERT_TRUE(Play(run, steps));
    run.Send("<enter>");
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(saved.failure, "");
    EXPECT_TRUE(board.DoorEndNonBlocking()) << "the door reads and writes without blocking";
    ASSERT_EQ(board.WaitExit(e2e::kStepTimeoutMs), 0) << board.LastFailure();
    EXPECT_EQ(board.Screen().Difference(saved.screen), "");
    EXPECT_EQ(doortest::ForeignSequences(board.Received(), true), "")
        << "a sequence the board's terminals may not know";
    EXPECT_FALSE(board.DoorEndNonBlocking()) << "the board's socket is not handed back as it was";

    EXPECT_EQ(doorFolder.Names(), (std::vector<std::string>{"Quill_20Pen", "door32.sys"}));
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"Qv-velm.app"});
    EXPECT_EQ(doorFolder.File("Quill_20Pen/Qv-velm.app"), headlessFolder.File("Qv-velm.app"));
    EXPECT_EQ(board.Errors(), "zindle: node 2, handle Quill Pen: saved Quill_20Pen/Qv-velm.app\n");
}

/* A board that closes the caller's line the moment the door ends (telnetd
   does) and reads slowly: the last screen still reaches the caller whole,
   since the door leaves only once the caller's terminal has answered a
   question sent after it. */
TEST(DoorSession, TheLastScreenArrivesBeforeTheDoorLeaves) {
    const struct {
        const char *what;
        doortest::Caller caller;
    } kCallers[] = {{"xterm's answer", doortest::Caller::Xterm},
                    {"SyncTERM's answer", doortest::Caller::SyncTerm}};
    for (const auto &c : kCallers) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir doorFolder("door-last-screen");
        testsupport::ScratchDir headlessFolder("door-last-screen-headless");
        BoardOptions options = Door(ZINDLE_PROGRAM, doorFolder.Path(), Line::Pty, {"--door"});
        options.caller = c.caller;
        options.closesWithTheDoor = true;
        Board board(options);
        BoardRun run(board, RunZindleProgram);
        ASSERT_TRUE(Play(run, {{"", "the form after the start fades"},
                               {"Quill", "the handle in field 1"},
                               {"<esc>", "the abbreviation prompt after Esc"},
                               {"Qv", "the abbreviation in its brackets"}}));
        run.Send("<enter>");
        const e2e::HeadlessRun saved =
            e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
        ASSERT_EQ(saved.failure, "");
        ASSERT_EQ(board.WaitExit(kEndTimeoutMs), 0) << board.LastFailure();
        EXPECT_EQ(board.Screen().Difference(saved.screen), "") << "the upload screen";
        EXPECT_EQ(doorFolder.File("Qv-velm.app"), headlessFolder.File("Qv-velm.app"));
    }
}

TEST(DoorSession, Byte127IsDelForACallerOnSyncTerm) {
    testsupport::ScratchDir doorFolder("door-syncterm");
    BoardOptions options = Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door"});
    options.caller = doortest::Caller::SyncTerm;
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(Play(run, {{"", "the menu"},
                           {"<enter>", "the first artist question"},
                           {"Vexxa<left><left>", "the cursor on the second x"},
                           {"<del>", "127 deleting the x under the cursor"},
                           {"<bs>", "8 deleting the e before it"}}));
}

/* A board that starts its door on pipes may go on writing to and reading
   from them after it: both ends come back blocking, as they were. */
TEST(DoorSession, PipesAreHandedBackBlocking) {
    testsupport::ScratchDir doorFolder("door-pipes");
    BoardOptions options = Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door"});
    options.shareDoorEnd = true;
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(Play(run, {{"", "the menu"}, {"<up>", "the bar on exit"}}));
    EXPECT_TRUE(board.DoorEndNonBlocking()) << "the door reads and writes without blocking";
    run.Send("<enter> "); // the closing screen, ended by the key typed ahead
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 0) << board.LastFailure();
    EXPECT_FALSE(board.DoorEndNonBlocking()) << "a pipe is not handed back as it was";
}

/* A board that starts its doors on a pseudo-terminal goes on using it after
   the door: the door sets it raw for the session and hands its modes and
   flags back as they were, whichever way the door ends. */
TEST(DoorSession, APseudoTerminalIsHandedBackAsItWasAtEveryEnd) {
    struct EndCase {
        const char *what;
        bool byTheBoard; /* The board's SIGTERM; otherwise the program's own end. */
        int exitCode;
    };
    const EndCase kEnds[] = {
        {"the program's end", false, 0},
        {"the board's SIGTERM", true, 128 + SIGTERM},
    };
    for (const EndCase &c : kEnds) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir doorFolder("door-pty");
        Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pty, {"--door"}));
        const termios before = board.PtyModesBefore();
        BoardRun run(board, RunCrewappProgram);
        ASSERT_TRUE(Play(run, {{"", "the menu"}, {"<up>", "the bar on exit"}}));
        EXPECT_NE(ptytest::DescribeTermiosDifference(before, board.PtyModes()), "") << "raw while running";
        EXPECT_TRUE(board.DoorEndNonBlocking());
        if (c.byTheBoard)
            board.Signal(SIGTERM);
        else
            run.Send("<enter> "); // the closing screen, ended by the key typed ahead
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), c.exitCode) << board.LastFailure();
        EXPECT_EQ(ptytest::DescribeTermiosDifference(before, board.PtyModes()), "");
        EXPECT_FALSE(board.DoorEndNonBlocking());
    }
}

/* The caller's terminal measured at start: a UTF-8 one gets UTF-8, a code
   page 437 one (SyncTERM's answers) and one that answers nothing get code
   page 437; --charset forces either over what was measured. */
struct EncodingCase {
    const char *name;
    doortest::Caller caller;
    bool utf8Terminal;   /* The caller's terminal decodes UTF-8. */
    const char *charset; /* --charset's value; nullptr: none given. */
    bool utf8Sent;
};

class DoorEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(DoorEncoding, TheCallersTerminalIsMeasuredAtStartUnlessForced) {
    const EncodingCase &c = GetParam();
    testsupport::ScratchDir doorFolder("door-encoding");
    std::vector<std::string> args{"--door"};
    if (c.charset) args.push_back(std::string("--charset=") + c.charset);
    BoardOptions options = Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, args);
    options.caller = c.caller;
    options.utf8 = c.utf8Terminal;
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    if (c.utf8Sent == c.utf8Terminal) {
        // Every block, shade and frame as the terminal shows it, and a
        // letter beyond ASCII typed in the terminal's encoding.
        ASSERT_TRUE(Play(run, {{"", "the title art and the menu"},
                               {"<enter>", "the first artist question"},
                               {"Ren<130>e", "a code page 437 letter typed"}}));
    } else {
        ASSERT_TRUE(
            board.WaitFor([](const Board &b) { return b.Received().find("modder") != std::string::npos; },
                          "the menu", e2e::kStepTimeoutMs))
            << board.LastFailure();
    }
    // The art's full blocks: U+2588 in UTF-8, byte 219 in code page 437.
    EXPECT_EQ(board.Received().find("\xE2\x96\x88") != std::string::npos, c.utf8Sent);
    EXPECT_EQ(board.Received().find('\xDB') != std::string::npos, !c.utf8Sent);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, DoorEncoding,
    ::testing::Values(EncodingCase{"Utf8Terminal", doortest::Caller::Xterm, true, nullptr, true},
                      EncodingCase{"SyncTermInCodePage437", doortest::Caller::SyncTerm, false, nullptr,
                                   false},
                      EncodingCase{"NoAnswer", doortest::Caller::Silent, true, nullptr, false},
                      EncodingCase{"Cp437Forced", doortest::Caller::Xterm, true, "cp437", false},
                      EncodingCase{"Utf8Forced", doortest::Caller::SyncTerm, false, "utf8", true}),
    [](const auto &param) { return std::string(param.param.name); });

enum class HangUpWay { Close, Signal, StopReading };

struct HangUpCase {
    const char *name;
    const char *program;
    Line line;
    HangUpWay way;
    bool midFade;     /* During zindle's start fade; otherwise in crewapp's distro questionnaire. */
    int sig = SIGHUP; /* For Signal. */
};

class DoorHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(DoorHangUp, EndsAtOnceKeepingWhatWasSaved) {
    const HangUpCase &c = GetParam();
    testsupport::ScratchDir doorFolder("door-hangup");
    const bool socket = c.line == Line::Socket;
    if (socket)
        WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(2, doortest::kDoorSocket, "Nox"));
    BoardOptions options =
        Door(c.program, doorFolder.Path(), c.line, {socket ? "--door=DOOR32.SYS" : "--door"});
    options.shareDoorEnd = socket;
    Board board(options);
    const std::string folder = socket ? doorFolder.Path() + "/Nox" : doorFolder.Path();
    if (c.midFade) {
        ASSERT_TRUE(
            board.WaitFor([](const Board &b) { return !b.Received().empty(); }, "the first bytes", 5000));
    } else {
        // One application saved, the next one begun.
        BoardRun run(board, RunCrewappProgram);
        ASSERT_TRUE(Play(run, ArtistSession("Nox", "nx")));
        ASSERT_TRUE(run.Press("<down><enter>", "the first distro question"));
        ASSERT_TRUE(run.Press("half an ans", "half an answer"));
    }
    switch (c.way) {
    case HangUpWay::Close:
        board.HangUp();
        break;
    case HangUpWay::Signal:
        board.Signal(c.sig);
        break;
    case HangUpWay::StopReading:
        board.StopReading();
        break;
    }
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), c.way == HangUpWay::Signal ? 128 + c.sig : kHangUpExit)
        << board.LastFailure();
    if (socket) {
        EXPECT_FALSE(board.DoorEndNonBlocking()) << "the board's socket is not handed back as it was";
    }
    if (c.midFade) {
        // Hung up before the form showed: nothing saved, nothing logged.
        EXPECT_EQ(board.Screen().RowText(1).find("velmora"), std::string::npos);
        EXPECT_EQ(board.Errors(), "");
        return;
    }
    testsupport::ScratchDir expected("door-hangup-headless");
    std::vector<std::uint8_t> codes;
    for (const Step &step : ArtistSession("Nox", "nx")) {
        const std::vector<std::uint8_t> stepCodes = testsupport::KeyCodes(step.script);
        codes.insert(codes.end(), stepCodes.begin(), stepCodes.end());
    }
    e2e::RunHeadless(RunCrewappProgram, codes, {}, expected.Path());
    std::ifstream saved(folder + "/nx-art.app", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, expected.File("nx-art.app"));
    EXPECT_NE(board.Errors().find("saved " + std::string(socket ? "Nox/" : "") + "nx-art.app\n"),
              std::string::npos)
        << board.Errors();
    EXPECT_EQ(board.Errors().find("dist"), std::string::npos) << "a half-answered questionnaire was saved";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DoorHangUp,
    ::testing::Values(
        HangUpCase{"EndOfFileMidQuestionnaire", CREWAPP_PROGRAM, Line::Pipes, HangUpWay::Close, false},
        HangUpCase{"SighupMidQuestionnaire", CREWAPP_PROGRAM, Line::Socket, HangUpWay::Signal, false},
        HangUpCase{"ReadingEndClosedMidQuestionnaire", CREWAPP_PROGRAM, Line::Pipes, HangUpWay::StopReading,
                   false},
        HangUpCase{"ResetMidFade", ZINDLE_PROGRAM, Line::Socket, HangUpWay::Close, true},
        HangUpCase{"BrokenPipeMidFade", ZINDLE_PROGRAM, Line::Pipes, HangUpWay::StopReading, true},
        HangUpCase{"SighupMidFade", ZINDLE_PROGRAM, Line::Pipes, HangUpWay::Signal, true},
        // Whoever else signals the door ends it as the board's SIGTERM does.
        HangUpCase{"SigintMidQuestionnaire", CREWAPP_PROGRAM, Line::Socket, HangUpWay::Signal, false, SIGINT},
        HangUpCase{"SigquitMidQuestionnaire", CREWAPP_PROGRAM, Line::Pipes, HangUpWay::Signal, false,
                   SIGQUIT},
        HangUpCase{"Sigusr1MidQuestionnaire", CREWAPP_PROGRAM, Line::Socket, HangUpWay::Signal, false,
                   SIGUSR1},
        HangUpCase{"SigalrmMidQuestionnaire", CREWAPP_PROGRAM, Line::Pipes, HangUpWay::Signal, false,
                   SIGALRM},
        HangUpCase{"SigtermMidQuestionnaire", CREWAPP_PROGRAM, Line::Socket, HangUpWay::Signal, false,
                   SIGTERM}),
    [](const auto &param) { return std::string(param.param.name); });

/* The limits run on a quicker clock: the door in the test's own code, a
   minute of its limits lasting 50 ms. */
constexpr std::int64_t kQuickMinuteNanos = 50'000'000;

struct LimitCase {
    const char *name;
    int idleMinutes;
    int minutesLeft; /* In the drop file; -1: no drop file. */
    const char *notice;
};

class DoorLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DoorLimit, OneLineNoticeThenEndsAsAfterAHangUp) {
    const LimitCase &c = GetParam();
    testsupport::ScratchDir doorFolder("door-limit");
    if (c.minutesLeft >= 0)
        WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(0, 0, "Idler", c.minutesLeft));
    BoardOptions options = Door("", doorFolder.Path(), Line::Pipes, {});
    door::DoorSettings settings;
    settings.dropFile = c.minutesLeft >= 0 ? "DOOR32.SYS" : "";
    settings.idleMinutes = c.idleMinutes;
    settings.nanosPerMinute = kQuickMinuteNanos;
    options.child = CrewappDoorWith(settings);
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    // Keys come in time: the idle limit counts from the last of them.
    ASSERT_TRUE(run.Press("", "the menu"));
    ASSERT_TRUE(run.Press("<down>", "the bar on distro"));
    EXPECT_EQ(board.WaitExit(e2e::kStepTimeoutMs), kHangUpExit) << board.LastFailure();
    EXPECT_EQ(board.Screen().RowText(25).rfind(c.notice, 0), 0u) << board.Screen().ScreenText();
    EXPECT_EQ(board.Errors(), "");
}

/* A caller who reads nothing while sending keys: the door's writes wait in
   the full line, and the time limit still ends it. */
TEST(DoorLimits, ACallerWhoNeverReadsIsEndedByTheTimeLimit) {
    testsupport::ScratchDir doorFolder("door-unread");
    WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(0, 0, "Idler", 20));
    BoardOptions options = Door("", doorFolder.Path(), Line::Pipes, {});
    door::DoorSettings settings;
    settings.dropFile = "DOOR32.SYS";
    settings.idleMinutes = 1440;
    settings.nanosPerMinute = kQuickMinuteNanos; // 20 minutes: one second
    options.child = CrewappDoorWith(settings);
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu"));
    board.HoldOutput(true);
    // Each move of the bar sends a few dozen bytes: far more than a pipe holds.
    std::string moves;
    for (int k = 0; k < 6000; ++k)
        moves += k % 2 ? "\x1b[A" : "\x1b[B";
    board.Send(moves);
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
}

INSTANTIATE_TEST_SUITE_P(Limits, DoorLimit,
                         ::testing::Values(LimitCase{"NoKeyForTheIdleTime", 60, -1,
                                                     "No key for too long: the door closes now."},
                                           LimitCase{"TimeOnTheBoardUsedUp", 1440, 60,
                                                     "Your time on the board is up: the door closes now."}),
                         [](const auto &param) { return std::string(param.param.name); });

/* A caller whose time on the board is used up already: the notice at once,
   not a minute later. */
TEST(DoorLimit, NoMinutesLeftEndsAtOnce) {
    testsupport::ScratchDir doorFolder("door-no-time");
    WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(0, 0, "Late", 0));
    BoardOptions options = Door("", doorFolder.Path(), Line::Pipes, {});
    door::DoorSettings settings;
    settings.dropFile = "DOOR32.SYS";
    options.child = CrewappDoorWith(settings);
    Board board(options);
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
    EXPECT_EQ(board.Screen().RowText(25).rfind("Your time on the board is up: the door closes now.", 0), 0u)
        << board.Screen().ScreenText();
}

TEST(DoorLimit, EveryKeyStartsTheIdleTimeAgain) {
    // Twenty quick minutes: an idle limit of one second.
    constexpr int kIdleMinutes = 20;
    constexpr int kIdleMs = static_cast<int>(kIdleMinutes * kQuickMinuteNanos / 1'000'000);
    testsupport::ScratchDir doorFolder("door-idle");
    BoardOptions options = Door("", doorFolder.Path(), Line::Pipes, {});
    door::DoorSettings settings;
    settings.idleMinutes = kIdleMinutes;
    settings.nanosPerMinute = kQuickMinuteNanos;
    options.child = CrewappDoorWith(settings);
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu"));
    // A key every 0.3 of the limit, for twice the limit: the door stays.
    for (int key = 0; key < 7; ++key) {
        run.Send(key % 2 == 0 ? "<down>" : "<up>");
        (void)board.WaitFor([](const Board &) { return false; }, "nothing", kIdleMs * 3 / 10);
        ASSERT_TRUE(board.Running()) << "the door ended " << key + 1
                                     << " keys in, each 0.3 of the idle time apart";
    }
    // Then no key: the door ends one idle time after the last.
    const auto lastKey = std::chrono::steady_clock::now() - std::chrono::milliseconds(kIdleMs * 3 / 10);
    EXPECT_EQ(board.WaitExit(e2e::kStepTimeoutMs), kHangUpExit) << board.LastFailure();
    const auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastKey);
    EXPECT_GE(idle.count(), kIdleMs);
    // Below twice the limit: a limit counted double fails, a door slowed by a
    // busy machine does not.
    EXPECT_LT(idle.count(), kIdleMs * 2) << "long after the idle time";
    EXPECT_EQ(board.Screen().RowText(25).rfind("No key for too long", 0), 0u) << board.Screen().ScreenText();
}

struct RefusalCase {
    const char *name;
    const char *dropFile; /* nullptr: none is there. */
    int exitCode;
    const char *logged; /* In the one line on standard error. */
    const char *sent;   /* What the caller gets. */
};

class DoorRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DoorRefusal, StartsNothingForAWrongDropFileOrAnAsciiCaller) {
    const RefusalCase &c = GetParam();
    testsupport::ScratchDir doorFolder("door-refusal");
    const std::string path = doorFolder.Path() + "/DOOR32.SYS";
    const std::string_view given = c.dropFile ? c.dropFile : "";
    if (given == "/dev/zero")
        ASSERT_EQ(symlink(c.dropFile, path.c_str()), 0);
    else if (given == "fifo")
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else if (c.dropFile)
        WriteFile(path, c.dropFile);
    Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door=DOOR32.SYS"}));
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), c.exitCode) << board.LastFailure();
    EXPECT_EQ(board.Received(), c.sent);
    const std::string &log = board.Errors();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), *c.logged ? 1 : 0) << log;
    // No caller's folder for a caller who never got in.
    EXPECT_EQ(doorFolder.Names(),
              c.dropFile ? std::vector<std::string>{"DOOR32.SYS"} : std::vector<std::string>{});
}

const std::string kAsciiCaller = doortest::Door32(0, 0, "Plain", 60, 0);
const std::string kPipeAsSocket = doortest::Door32(2, 0, "Vexa");

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorRefusal,
    ::testing::Values(
        RefusalCase{"MissingDropFile", nullptr, 1, "cannot read the drop file DOOR32.SYS", ""},
        RefusalCase{"MissingLines", "2\r\n5\r\n38400\r\n", 1, "the drop file DOOR32.SYS has 3 lines", ""},
        RefusalCase{"Garbage",
                    "\x7f"
                    "ELF\x02\x01\x01\n\n\n\n\n\n\n\n\n\n\n",
                    1, "line 1 is not the comm type", ""},
        RefusalCase{"HandleIsNoSocket", kPipeAsSocket.c_str(), 1, "comm handle 0 is no open socket", ""},
        // Read neither whole nor waited for.
        RefusalCase{"DevZero", "/dev/zero", 1, "the drop file DOOR32.SYS is not a regular file", ""},
        RefusalCase{"Fifo", "fifo", 1, "the drop file DOOR32.SYS is not a regular file", ""},
        RefusalCase{"AsciiCaller", kAsciiCaller.c_str(), 0, "",
                    "This door needs an ANSI terminal: please call again with ANSI on.\r\n"}),
    [](const auto &param) { return std::string(param.param.name); });

/* A comm handle, or a standard input, that is a socket but no caller's
   connection: refused before anything is made or sent. */
TEST(DoorRefusal, ASocketThatIsNoCallersConnectionIsRefused) {
    const struct {
        const char *what;
        int type;
        bool listening;
        bool dropFile; /* The socket named in the drop file; otherwise standard input. */
        const char *logged;
    } cases[] = {
        {"a listening socket", SOCK_STREAM, true, true,
         "the drop file's comm handle 5 is a listening socket, not a caller's connection"},
        {"a stream socket connected to nothing", SOCK_STREAM, false, true,
         "the drop file's comm handle 5 is not connected to a caller"},
        {"a datagram socket", SOCK_DGRAM, false, true, "the drop file's comm handle 5 is no stream socket"},
        {"a listening socket on standard input", SOCK_STREAM, true, false,
         "standard input is a listening socket, not a caller's connection"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir doorFolder("door-no-connection");
        WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(2, doortest::kDoorSocket, "Vexa"));
        BoardOptions options = Door("", doorFolder.Path(), Line::Pipes, {});
        options.child = [&] {
            const int fd = socket(AF_INET, c.type | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (c.listening && (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                                listen(fd, 1) != 0))
                _exit(124);
            dup2(fd, c.dropFile ? doortest::kDoorSocket : 0);
            execl(CREWAPP_PROGRAM, CREWAPP_PROGRAM, c.dropFile ? "--door=DOOR32.SYS" : "--door",
                  static_cast<char *>(nullptr));
        };
        Board board(options);
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 1) << board.LastFailure();
        EXPECT_EQ(board.Received(), "");
        EXPECT_EQ(board.Errors(), std::string("crewapp: ") + c.logged + "\n");
        EXPECT_EQ(doorFolder.Names(), std::vector<std::string>{"DOOR32.SYS"}) << "no caller's folder";
    }
}

/* A handle that holds the log's own separators and a byte that starts a
   control sequence on an 8-bit terminal: the log line shows them escaped,
   so it names only the file saved. */
TEST(DoorSession, AHandleCannotForgeALogLine) {
    testsupport::ScratchDir doorFolder("door-hostile-handle");
    const std::string handle = "Nox: saved ../../x\x9b"
                               "2J";
    WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(0, 0, handle));
    Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door=DOOR32.SYS"}));
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(Play(run, ArtistSession("Nox", "nx")));
    board.HangUp();
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
    const std::string folder = door::CallerFolderName(handle);
    EXPECT_NE(doorFolder.File(folder + "/nx-art.app"), "");
    EXPECT_EQ(board.Errors(),
              "crewapp: node 1, handle Nox\\x3A saved ../../x\\x9B2J: saved " + folder + "/nx-art.app\n");
}

/* The last Enter and the hang-up in one go: the keys that came before the
   end of input are handled first, so the file is saved. */
TEST(DoorSession, KeysThatCameWithTheHangUpAreHandled) {
    for (const Line line : {Line::Pipes, Line::Socket}) {
        testsupport::ScratchDir doorFolder("door-last-enter");
        testsupport::ScratchDir headlessFolder("door-last-enter-headless");
        WriteFile(doorFolder.Path() + "/DOOR32.SYS",
                  doortest::Door32(line == Line::Socket ? 2 : 0, doortest::kDoorSocket, "Nox"));
        Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), line, {"--door=DOOR32.SYS"}));
        BoardRun run(board, RunCrewappProgram);
        std::vector<Step> steps = ArtistSession("Nox", "nx");
        steps.pop_back();
        ASSERT_TRUE(Play(run, steps));
        run.Send("<enter>");
        board.HangUp();
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
        EXPECT_EQ(doorFolder.File("Nox/nx-art.app"), headlessFolder.File("nx-art.app"))
            << (line == Line::Socket ? "socket" : "pipes");
        EXPECT_EQ(board.Errors(), "crewapp: node 1, handle Nox: saved Nox/nx-art.app\n");
    }
}

/* A whole session typed ahead of the first screen: the keys that came
   during the start-up exchange, far more than the key queue holds, are all
   handled, and the file is saved. */
TEST(DoorSession, KeysTypedAheadOfTheFirstScreenAreAllHandled) {
    testsupport::ScratchDir doorFolder("door-typed-ahead");
    testsupport::ScratchDir headlessFolder("door-typed-ahead-headless");
    BoardOptions options = Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door"});
    options.caller = doortest::Caller::Silent; // the exchange waits its whole time
    Board board(options);
    BoardRun run(board, RunCrewappProgram);
    std::string script;
    for (int k = 0; k < 300; ++k)
        script += "<down><up>";
    // Esc typed ahead would read as Alt with the next key: Enter ends that answer instead.
    for (const Step &step : ArtistSession("Nox", "nx"))
        script += step.script == "<esc>" ? "<enter>" : step.script;
    run.Send(script);
    const e2e::HeadlessRun saved =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"nx-art.app"});
    EXPECT_TRUE(run.WaitForScreen(saved.screen, "the menu after the questionnaire"));
    EXPECT_EQ(doorFolder.File("nx-art.app"), headlessFolder.File("nx-art.app"));
    board.HangUp();
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
    EXPECT_EQ(board.Errors(), "crewapp: node -, handle -: saved nx-art.app\n");
}

/* A link standing at the caller's folder name would lead the caller's
   files elsewhere: refused before anything is sent. */
TEST(DoorSession, LinkAtTheCallersFolderIsRefused) {
    testsupport::ScratchDir doorFolder("door-link");
    testsupport::ScratchDir elsewhere("door-link-target");
    WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(0, 0, "Vexa"));
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), (doorFolder.Path() + "/Vexa").c_str()), 0);
    Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door=DOOR32.SYS"}));
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 1) << board.LastFailure();
    EXPECT_EQ(board.Received(), "");
    EXPECT_EQ(board.Errors(), "crewapp: the caller's folder Vexa is a link\n");
    EXPECT_EQ(elsewhere.Names(), std::vector<std::string>{});
}

TEST(DoorSession, TwoCallersWithTheSameAbbreviationKeepBothFiles) {
    testsupport::ScratchDir doorFolder("door-two");
    WriteFile(doorFolder.Path() + "/vexa.sys", doortest::Door32(2, doortest::kDoorSocket, "Vexa", 60, 1, 1));
    WriteFile(doorFolder.Path() + "/nox.sys", doortest::Door32(2, doortest::kDoorSocket, "Nox", 60, 1, 2));
    Board first(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Socket, {"--door=vexa.sys"}));
    Board second(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Socket, {"--door=nox.sys"}));
    BoardRun firstRun(first, RunCrewappProgram), secondRun(second, RunCrewappProgram);
    const std::vector<Step> firstSteps = ArtistSession("Vexa", "vx"),
                            secondSteps = ArtistSession("Nox", "vx");
    for (std::size_t k = 0; k < firstSteps.size(); ++k) {
        ASSERT_TRUE(firstRun.Press(firstSteps[k].script, firstSteps[k].shown));
        ASSERT_TRUE(secondRun.Press(secondSteps[k].script, secondSteps[k].shown));
    }
    const std::string firstFile = doorFolder.File("Vexa/vx-art.app"),
                      secondFile = doorFolder.File("Nox/vx-art.app");
    EXPECT_NE(firstFile.find("Vexa"), std::string::npos) << firstFile;
    EXPECT_NE(secondFile.find("Nox"), std::string::npos) << secondFile;
    // The log line of a saved file comes when its door ends.
    EXPECT_EQ(first.Errors(), "");
    first.HangUp();
    second.HangUp();
    EXPECT_EQ(first.WaitExit(kEndTimeoutMs), kHangUpExit);
    EXPECT_EQ(second.WaitExit(kEndTimeoutMs), kHangUpExit);
    EXPECT_EQ(first.Errors(), "crewapp: node 1, handle Vexa: saved Vexa/vx-art.app\n");
    EXPECT_EQ(second.Errors(), "crewapp: node 2, handle Nox: saved Nox/vx-art.app\n");
}

/* One handle on two nodes at once, one folder: each door's log names only
   what that door saved, a file it replaced included. */
TEST(DoorSession, TheLogNamesWhatThisSessionSaved) {
    testsupport::ScratchDir doorFolder("door-same-handle");
    WriteFile(doorFolder.Path() + "/node1.sys", doortest::Door32(0, 0, "Nox", 60, 1, 1));
    WriteFile(doorFolder.Path() + "/node2.sys", doortest::Door32(0, 0, "Nox", 60, 1, 2));
    ASSERT_EQ(mkdir((doorFolder.Path() + "/Nox").c_str(), 0777), 0);
    WriteFile(doorFolder.Path() + "/Nox/nx-art.app", "an older application\r\n");
    Board saving(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door=node1.sys"}));
    Board watching(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door=node2.sys"}));
    BoardRun savingRun(saving, RunCrewappProgram), watchingRun(watching, RunCrewappProgram);
    ASSERT_TRUE(watchingRun.Press("", "the menu on node 2"));
    ASSERT_TRUE(Play(savingRun, ArtistSession("Nox", "nx")));
    EXPECT_NE(doorFolder.File("Nox/nx-art.app").find("handle:Nox"), std::string::npos);
    saving.HangUp();
    watching.HangUp();
    EXPECT_EQ(saving.WaitExit(kEndTimeoutMs), kHangUpExit);
    EXPECT_EQ(watching.WaitExit(kEndTimeoutMs), kHangUpExit);
    EXPECT_EQ(saving.Errors(), "crewapp: node 1, handle Nox: saved Nox/nx-art.app\n");
    EXPECT_EQ(watching.Errors(), "");
}

TEST(DoorSession, AFileSavedOverOneAlreadyThereIsLoggedToo) {
    testsupport::ScratchDir doorFolder("door-resave");
    WriteFile(doorFolder.Path() + "/vx-art.app", "an earlier application\r\n");
    WriteFile(doorFolder.Path() + "/other.txt", "left alone\r\n");
    Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door"}));
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(Play(run, ArtistSession("Vexa", "vx")));
    board.HangUp();
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
    EXPECT_NE(doorFolder.File("vx-art.app").find("handle:Vexa"), std::string::npos);
    EXPECT_EQ(board.Errors(), "crewapp: node -, handle -: saved vx-art.app\n");
}

TEST(DoorSession, AFileSizeLimitEndsWithTheRunTimeErrorReport) {
    testsupport::ScratchDir doorFolder("door-fsize");
    testsupport::ScratchDir headlessFolder("door-fsize-headless");
    Board board(
        Door("/usr/bin/prlimit", doorFolder.Path(), Line::Pipes, {"--fsize=0", CREWAPP_PROGRAM, "--door"}));
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(Play(run, {{"", "the menu"},
                           {"<enter>", "the first artist question"},
                           {"<enter><enter><enter><enter><enter><enter><enter><enter><enter><enter>",
                            "the abbreviation question"}}));
    run.Send("vx<enter>");
    e2e::HeadlessRun failed;
    {
        const testsupport::FileSizeLimit limit(0);
        failed = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    }
    ASSERT_EQ(failed.exitCode, 101);
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 101) << board.LastFailure();
    EXPECT_EQ(board.Screen().Difference(failed.screen), "");
    EXPECT_EQ(doorFolder.Names(), std::vector<std::string>{}) << "no temporary file left";
    EXPECT_EQ(board.Errors(), "") << "nothing saved";
}

/* Ctrl+J, a line feed alone long after the Enter that led to the closing
   screen, is a key like any other: it ends the key prompt. */
TEST(DoorSession, CtrlJLongAfterAnEnterEndsTheClosingScreen) {
    testsupport::ScratchDir doorFolder("door-ctrlj");
    testsupport::ScratchDir headlessFolder("door-ctrlj-headless");
    Board board(Door(CREWAPP_PROGRAM, doorFolder.Path(), Line::Pipes, {"--door"}));
    BoardRun run(board, RunCrewappProgram);
    ASSERT_TRUE(Play(run, {{"", "the menu"}, {"<up>", "the bar on exit"}}));
    run.Send("<enter>");
    const e2e::HeadlessRun closing =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    std::vector<testsupport::Waited> prompt;
    for (const testsupport::Waited &pause : closing.pauses)
        if (pause.Text(35, 24, 11) == "press a key") prompt.push_back(pause);
    ASSERT_GT(prompt.size(), 3u);
    ASSERT_TRUE(run.WaitForScreen(prompt[2], "the third frame of the key prompt")) << board.LastFailure();
    board.Send("\n");
    // Unheeded, the prompt would run on for some 19 seconds.
    EXPECT_EQ(board.WaitExit(5000), 0) << board.LastFailure();
}

/* An rlogin client's handshake: the empty string, the client's user (a
   board may send a password there), the server's user (the caller's
   handle) and the terminal type, each ended by NUL. */
std::string RloginHandshake(std::string_view handle) {
    return std::string("\0board-secret\0", 14) + std::string(handle) + std::string("\0ansi-bbs/38400\0", 16);
}

/* A window-size message: 25 rows, 80 columns. */
const std::string kWindowSize("\xff\xffss\x00\x19\x00\x50\x00\x00\x00\x00", 12);

/* A board's caller on a door server of its own port, started for the
   connection as a systemd socket unit starts it: the handle from the
   handshake, the whole session to its file in the caller's folder. */
TEST(RloginDoor, ABoardsCallerRunsAWholeSessionThroughSocketActivation) {
    testsupport::ScratchDir doorFolder("rlogin-session");
    testsupport::ScratchDir headlessFolder("rlogin-session-headless");
    const doortest::TelnetServer server =
        doortest::TelnetServer::SocketActivated(doorFolder.Path(), CREWAPP_PROGRAM, {"--rlogin"});
    {
        BoardOptions options;
        options.line = Line::Rlogin;
        options.port = server.Port();
        options.handshake = RloginHandshake("Vexa Q");
        Board board(options);
        BoardRun run(board, RunCrewappProgram);
        std::vector<Step> steps = ArtistSession("Vexa", "vx");
        ASSERT_TRUE(run.Press(steps[0].script, steps[0].shown));
        EXPECT_EQ(board.Received().substr(0, 1), std::string(1, '\0')) << "the handshake answered first";
        // A window-size message between the keys is no key.
        board.Send(kWindowSize);
        steps.erase(steps.begin());
        ASSERT_TRUE(Play(run, steps));
        ASSERT_TRUE(LeaveThroughTheClosingScreen(run, board, headlessFolder.Path()));
        EXPECT_TRUE(board.WaitClosed(kEndTimeoutMs)) << board.LastFailure();
        EXPECT_EQ(doortest::ForeignSequences(board.Received().substr(1), true), "");
    }
    EXPECT_EQ(doorFolder.File("Vexa_20Q/vx-art.app"), headlessFolder.File("vx-art.app"));
    EXPECT_TRUE(
        server.WaitForLog("crewapp: node -, handle Vexa Q: saved Vexa_20Q/vx-art.app\n", kEndTimeoutMs))
        << server.Log();
}

/* An rlogin name is a claim, not a login: only the addresses allowed get
   in; a caller from any other is told so, as rlogind tells it, and nothing
   is made. */
TEST(RloginDoor, OnlyTheBoardsAllowedGetIn) {
    const struct {
        const char *allow; /* --allow's value; nullptr: none given, this host only. */
        bool admitted;
    } cases[] = {
        {nullptr, true},
        {"127.0.0.0/8", true},
        {"any", true},
        {"192.0.2.1", false},
        {"::1", false}, // this host, but as IPv6 alone
        {"127.0.0.2,10.0.0.0/8", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allow ? c.allow : "(none)");
        testsupport::ScratchDir doorFolder("rlogin-allow");
        std::vector<std::string> args{"--rlogin"};
        if (c.allow) args.push_back(std::string("--allow=") + c.allow);
        const doortest::TelnetServer server =
            doortest::TelnetServer::SocketActivated(doorFolder.Path(), CREWAPP_PROGRAM, args);
        BoardOptions options;
        options.line = Line::Rlogin;
        options.port = server.Port();
        options.handshake = RloginHandshake("Nox");
        Board board(options);
        if (c.admitted) {
            EXPECT_TRUE(board.WaitFor(
                [](const Board &b) { return b.Screen().ScreenText().find("modder") != std::string::npos; },
                "the menu", e2e::kStepTimeoutMs))
                << board.LastFailure();
            EXPECT_EQ(board.Received().substr(0, 1), std::string(1, '\0'));
            EXPECT_EQ(doorFolder.Names(), (std::vector<std::string>{"Nox", "board.log"}));
            continue;
        }
        const std::string refusal = "crewapp: rlogin callers from 127.0.0.1 are not allowed";
        EXPECT_TRUE(board.WaitClosed(kEndTimeoutMs)) << board.LastFailure();
        EXPECT_EQ(board.Received(), "\x01" + refusal + "\r\n");
        EXPECT_TRUE(server.WaitForLog(refusal + "\n", kEndTimeoutMs)) << server.Log();
        EXPECT_EQ(doorFolder.Names(), std::vector<std::string>{"board.log"});
    }
}

/* A connection that brings no handshake naming a handle a door takes:
   refused with the reason, exit code 1, nothing made. The door runs in the
   test's own code on a local socket (this host), its handshake wait short. */
TEST(RloginDoor, AHandshakeThatNamesNoCallerIsRefused) {
    const struct {
        const char *what;
        std::string sent;
        const char *reason;
        bool logOnTheLine; /* Standard error is the connection too, as inetd hands it over. */
    } cases[] = {
        {"nothing at all", "", "no rlogin handshake from this host within 200 ms", false},
        {"a telnet client", "\xff\xfd\x18",
         "the connection does not open with an rlogin handshake (from this host)", false},
        {"no user for the server", RloginHandshake(""),
         "the rlogin handshake's user name holds no handle (from this host)", false},
        {"a user name with control codes", RloginHandshake("No\x1b[2Jx"),
         "the rlogin handshake's user name holds control codes (from this host)", false},
        {"a user name too long for a folder", RloginHandshake(std::string(81, 'x')),
         "the rlogin handshake's user name holds a handle of more than 80 bytes (from this host)", false},
        // The log then goes to the system log, never to the caller.
        {"no user, the log on the line", RloginHandshake(""),
         "the rlogin handshake's user name holds no handle (from this host)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir doorFolder("rlogin-handshake");
        BoardOptions options = Door("", doorFolder.Path(), Line::RawSocket, {});
        options.child = [&] {
            console::ResetModuleStates();
            dup2(doortest::kDoorSocket, 0);
            dup2(doortest::kDoorSocket, 1);
            if (c.logOnTheLine) dup2(doortest::kDoorSocket, 2);
            close(doortest::kDoorSocket);
            door::DoorSettings settings;
            settings.rlogin = true;
            settings.handshakeMs = 200;
            console::StartConsoleOn(door::StartDoor(settings));
            RunCrewappProgram();
        };
        Board board(options);
        board.Send(c.sent);
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 1) << board.LastFailure();
        EXPECT_EQ(board.Received(),
                  "\x01" + std::string(program_invocation_short_name) + ": " + c.reason + "\r\n");
        EXPECT_EQ(board.Errors(),
                  c.logOnTheLine ? "" : std::string(program_invocation_short_name) + ": " + c.reason + "\n");
        EXPECT_EQ(doorFolder.Names(), std::vector<std::string>{});
    }
}

TEST(DoorListener, CallerOverTcpThroughSocatRunsAWholeSession) {
    testsupport::ScratchDir doorFolder("door-socat");
    testsupport::ScratchDir headlessFolder("door-socat-headless");
    // The listener hands each connection to the door as its standard input
    // and output, named in the drop file as socket 0; this board passes
    // UTF-8 through to its callers.
    WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(2, 0, "Caller", 60, 1, 4));
    const std::string exec =
        std::string("EXEC:") + CREWAPP_PROGRAM + " --door=DOOR32.SYS --charset=utf8,nofork";
    // The listener ends with the test, however the test ends.
    const doortest::Listener listener(doortest::SocatWords(exec), doorFolder.Path(),
                                      doorFolder.Path() + "/board.log");
    {
        BoardOptions options;
        options.line = Line::Tcp;
        options.port = listener.Port();
        options.utf8 = true;
        Board board(options);
        BoardRun run(board, RunCrewappProgram);
        ASSERT_TRUE(Play(run, ArtistSession("Caller", "cl")));
        ASSERT_TRUE(LeaveThroughTheClosingScreen(run, board, headlessFolder.Path()));
        EXPECT_TRUE(board.WaitClosed(kEndTimeoutMs)) << board.LastFailure();
    }
    EXPECT_EQ(doorFolder.File("Caller/cl-art.app"), headlessFolder.File("cl-art.app"));
    EXPECT_EQ(doorFolder.File("board.log"), "crewapp: node 4, handle Caller: saved Caller/cl-art.app\n");
}

} // namespace
