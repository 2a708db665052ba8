// Both programs run as doors, the board played by the harness: over pipes,
// over a telnet socket handed down in a drop file, and through a real TCP
// listener; each step compared with the headless run of the same keys.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "console/console.h"
#include "console/cp437.h"
#include "crewapp/crewapp.h"
#include "tests/door/board.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/scratch_dir.h"
#include "zindle/zindle.h"

namespace {

using doortest::Board;
using doortest::BoardOptions;
using doortest::BoardRun;
using doortest::Line;
using e2e::Key;

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

constexpr int kHangUpExit = 129;
/* Room for a loaded machine; a door ends long before. */
constexpr int kEndTimeoutMs = 5000;

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

struct Step {
    Key key;
    const char *shown;
};

/* crewapp from the menu through the artist questionnaire, answered with
   the keys of an ANSI-BBS terminal, back at the menu. */
std::vector<Step> ArtistSession(std::string_view name, std::string_view abbreviation) {
    return {
        {{}, "the title art and the menu, bar on artist"},
        {e2e::Down(), "the bar on distro"},
        {e2e::Up(), "the bar back on artist"},
        {e2e::Enter(), "the first artist question"},
        {e2e::Typed(name), "the handle typed"},
        {e2e::Enter(), "the name question"},
        {e2e::Typed("Ren") + Key{"\x82", {0x82}} + e2e::Typed("e Marlow"), "a code page 437 letter typed"},
        {e2e::Enter(), "the phone question"},
        {e2e::Typed("555-0142") + doortest::BbsBackspace() + e2e::Typed("3"), "Backspace as 8"},
        {e2e::Typed("x") + Key{"\x1b[D", {0, console::kScanLeft}} + doortest::BbsEnd() + Key{"\x7f", {8}},
         "Left, SyncTERM's End, 127 as Backspace"},
        {e2e::Enter(), "the years question"},
        {e2e::Typed("six years"), "the years typed"},
        {e2e::Esc(), "the work-rate question, after Esc"},
        {e2e::Typed("8") + Key{"\r\n", {13}}, "the mod-group question after CR LF"},
        {e2e::Enter(), "the internet question"},
        {e2e::Typed("yes") + e2e::Enter(), "the e-mail question"},
        {e2e::Typed("vexa@example.org") + e2e::Enter(), "the get-work question"},
        {e2e::Typed("upload to the board") + e2e::Enter(), "the comment question"},
        {e2e::Typed("first app") + e2e::Enter(), "the abbreviation question"},
        {e2e::Typed(abbreviation), "the abbreviation typed"},
        {e2e::Enter(), "the menu again"},
    };
}

::testing::AssertionResult Play(BoardRun &run, const std::vector<Step> &steps) {
    for (const Step &step : steps)
        if (auto result = run.Press(step.key, step.shown); !result) return result;
    return ::testing::AssertionSuccess();
}

/* The key as a UTF-8 terminal sends it: code page 437 letters as their UTF-8 glyphs. */
Key AsUtf8(Key key) {
    std::string typed;
    for (char byte : key.typed) {
        const unsigned char code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            typed += byte;
        } else {
            char utf8[4];
            typed.append(utf8, console::EncodeUtf8(console::kCp437Glyphs[code], utf8));
        }
    }
    key.typed = typed;
    return key;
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
        ASSERT_TRUE(run.Press(e2e::Up(), "the bar on exit"));
        run.Send(e2e::Enter());
        const e2e::HeadlessRun closing = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
        ASSERT_FALSE(closing.pauses.empty());
        ASSERT_TRUE(run.WaitForScreen(closing.pauses.back().screen, "the closing screen")) << board.LastFailure();
        board.Send(" ");
        EXPECT_EQ(board.WaitExit(kEndTimeoutMs), 0) << board.LastFailure();
        EXPECT_EQ(board.Screen().ScrolledLines(), 0);
        // Without a drop file the file goes where the door runs, and the board's log names it.
        EXPECT_EQ(board.Errors(), "crewapp: node -, handle -: saved vx-art.app\n");
    }
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"vx-art.app"});
    ASSERT_EQ(doorFolder.Names(), headlessFolder.Names());
    EXPECT_EQ(doorFolder.File("vx-art.app"), headlessFolder.File("vx-art.app"));

    // The terminal machine, given the same keys, writes the same bytes.
    ptytest::Session session(e2e::ProgramOptions(CREWAPP_PROGRAM, terminalFolder.Path()));
    e2e::SideBySide twin(session, RunCrewappProgram);
    for (const Step &step : steps)
        ASSERT_TRUE(twin.Press(AsUtf8(step.key), step.shown));
    EXPECT_EQ(terminalFolder.File("vx-art.app"), doorFolder.File("vx-art.app"));
}

TEST(DoorSession, ZindleOverTelnetSocketSavesInTheCallersFolder) {
    testsupport::ScratchDir doorFolder("door-zindle");
    testsupport::ScratchDir headlessFolder("door-zindle-headless");
    WriteFile(doorFolder.Path() + "/door32.sys", doortest::Door32(2, doortest::kDoorSocket, "Quill Pen", 60, 1, 2));
    Board board(Door(ZINDLE_PROGRAM, doorFolder.Path(), Line::Socket, {"--door=."}));
    BoardRun run(board, RunZindleProgram);
    const std::vector<Step> steps = {
        {{}, "the form after the start fades, field 1 current"},
        {e2e::Typed("Quill"), "the handle in field 1"},
        {e2e::Enter(), "field 2 current"},
        {e2e::Typed("J") + Key{"\x94", {0x94}} + e2e::Typed("rn Vale"), "a code page 437 letter in field 2"},
        {e2e::Down(), "field 3 current"},
        {e2e::Typed("555-014-2871"), "field 3 full, field 4 current"},
        {Key{"\x1b[V", {0, console::kScanPgUp}}, "SyncTERM's PgUp"},
        {Key{"\x1b[U", {0, console::kScanPgDn}}, "SyncTERM's PgDn"},
        {e2e::Typed("31"), "field 4 full"},
        {e2e::Typed("The Fog") + Key{"\xff", {0xff}} + e2e::Typed("Bank"), "byte 255 typed, doubled on the line"},
        {e2e::Esc(), "the abbreviation prompt after Esc"},
        {e2e::Typed("Qv"), "the abbreviation in its brackets"},
    };
    ASSERT_TRUE(Play(run, steps));
    run.Send(e2e::Enter());
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(saved.failure, "");
    ASSERT_EQ(board.WaitExit(e2e::kStepTimeoutMs), 0) << board.LastFailure();
    EXPECT_EQ(board.Screen().Difference(saved.screen), "");

    EXPECT_EQ(doorFolder.Names(), (std::vector<std::string>{"Quill_Pen", "door32.sys"}));
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"Qv-velm.app"});
    EXPECT_EQ(doorFolder.File("Quill_Pen/Qv-velm.app"), headlessFolder.File("Qv-velm.app"));
    EXPECT_EQ(board.Errors(), "zindle: node 2, handle Quill Pen: saved Quill_Pen/Qv-velm.app\n");
}

enum class HangUpWay { Close, Signal, StopReading };

struct HangUpCase {
    const char *name;
    const char *program;
    Line line;
    HangUpWay way;
    bool midFade; /* During zindle's start fade; otherwise in crewapp's distro questionnaire. */
};

class DoorHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(DoorHangUp, EndsAtOnceKeepingWhatWasSaved) {
    const HangUpCase &c = GetParam();
    testsupport::ScratchDir doorFolder("door-hangup");
    const bool socket = c.line == Line::Socket;
    if (socket) WriteFile(doorFolder.Path() + "/DOOR32.SYS", doortest::Door32(2, doortest::kDoorSocket, "Nox"));
    Board board(Door(c.program, doorFolder.Path(), c.line, {socket ? "--door=DOOR32.SYS" : "--door"}));
    const std::string folder = socket ? doorFolder.Path() + "/Nox" : doorFolder.Path();
    if (c.midFade) {
        ASSERT_TRUE(board.WaitFor([](const Board &b) { return !b.Received().empty(); }, "the first bytes", 5000));
    } else {
        // One application saved, the next one begun.
        BoardRun run(board, RunCrewappProgram);
        ASSERT_TRUE(Play(run, ArtistSession("Nox", "nx")));
        ASSERT_TRUE(run.Press(e2e::Down() + e2e::Enter(), "the first distro question"));
        ASSERT_TRUE(run.Press(e2e::Typed("half an ans"), "half an answer"));
    }
    switch (c.way) {
    case HangUpWay::Close:
        board.HangUp();
        break;
    case HangUpWay::Signal:
        board.Signal(SIGHUP);
        break;
    case HangUpWay::StopReading:
        board.StopReading();
        break;
    }
    EXPECT_EQ(board.WaitExit(kEndTimeoutMs), kHangUpExit) << board.LastFailure();
    if (c.midFade) {
        // Hung up before the form showed: nothing saved, nothing logged.
        EXPECT_EQ(board.Screen().RowText(1).find("velmora"), std::string::npos);
        EXPECT_EQ(board.Errors(), "");
        return;
    }
    testsupport::ScratchDir expected("door-hangup-headless");
    std::vector<std::uint8_t> codes;
    for (const Step &step : ArtistSession("Nox", "nx"))
        codes.insert(codes.end(), step.key.codes.begin(), step.key.codes.end());
    e2e::RunHeadless(RunCrewappProgram, codes, {}, expected.Path());
    std::ifstream saved(folder + "/nx-art.app", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, expected.File("nx-art.app"));
    EXPECT_NE(board.Errors().find("saved " + std::string(socket ? "Nox/" : "") + "nx-art.app\n"), std::string::npos)
        << board.Errors();
    EXPECT_EQ(board.Errors().find("dist"), std::string::npos) << "a half-answered questionnaire was saved";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DoorHangUp,
    ::testing::Values(HangUpCase{"EndOfFileMidQuestionnaire", CREWAPP_PROGRAM, Line::Pipes, HangUpWay::Close, false},
                      HangUpCase{"SighupMidQuestionnaire", CREWAPP_PROGRAM, Line::Socket, HangUpWay::Signal, false},
                      HangUpCase{"ResetMidFade", ZINDLE_PROGRAM, Line::Socket, HangUpWay::Close, true},
                      HangUpCase{"BrokenPipeMidFade", ZINDLE_PROGRAM, Line::Pipes, HangUpWay::StopReading, true},
                      HangUpCase{"SighupMidFade", ZINDLE_PROGRAM, Line::Pipes, HangUpWay::Signal, true}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
