// Both programs as doors behind real telnet servers, reached with Debian's
// telnet client in a pseudo-terminal: inetutils-telnetd starting the door on
// the caller's pseudo-terminal, and a board-like launcher handing the door
// the caller's socket (DOOR32 comm type 2). Each step is compared with the
// headless run of the same keys; the file must land in the caller's folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "console/console.h"
#include "crewapp/crewapp.h"
#include "tests/door/board.h"
#include "tests/door/telnet_client.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/scratch_dir.h"
#include "zindle/zindle.h"

namespace {

using doortest::TelnetClient;
using doortest::TelnetRun;
using doortest::TelnetServer;

// RunHeadless takes a plain function to run a program in, so each wrapper joins a program's run to
// the EndProgram call that takes its result. The tests use the same wrapper for TelnetRun and for
// their own headless run.
void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

/* Room for a loaded machine. */
constexpr int kWaitMs = 20000;

// One exchange: keys to press, with special keys and raw byte values in angle brackets, and a
// description of what should then be on screen. An empty script presses nothing and only checks
// the screen already there. The description must outlive the step; string literals do.
struct Step {
    std::string script;
    const char *shown;
};

::testing::AssertionResult Play(TelnetRun &run, const std::vector<Step> &steps) {
    // Stops at the first failing step, since the later ones build on the screen it should have
    // left.
    for (const Step &step : steps)
        if (auto result = run.Press(step.script, step.shown); !result) return result;
    return ::testing::AssertionSuccess();
}

/* crewapp's modder questionnaire from the menu, back at the menu, then exit
   to the closing screen and a key: a whole session. */
::testing::AssertionResult WholeCrewappSession(TelnetClient &client, TelnetRun &run,
                                               const std::string &folder) {
    // Some steps exercise editing: in Node Nine two lefts put the cursor between i and n, so the
    // backspace removes the i and the X goes there, while End puts the ! last. 555-0142,
    // backspace, 3 leaves 555-0143. Byte 130 is é in code page 437. The answer tq names the file
    // read below.
    const std::vector<Step> steps = {
        {"", "the title art and the menu"},
        {"<down><down>", "the bar on modder"},
        {"<enter>", "the first modder question"},
        {"Telnet Q<enter>", "the name question"},
        {"Ren<130>e<enter>", "a code page 437 letter, then the software question"},
        {"ansi, rip<enter>", "the drawing question"},
        {"yes<enter>", "the bbs name question"},
        {"Node Nine<left><left><bs>X<end>!<enter>", "edited in place, then the bbs software question"},
        {"Mystic<enter>", "the bbs number question"},
        {"555-0100<enter>", "the phone question"},
        {"555-0142<bs>3<enter>", "the internet question"},
        {"yes<enter>", "the e-mail question"},
        {"q@example.org<enter>", "the how question"},
        {"zmodem<enter>", "the comment question"},
        {"over a real telnet<home>* <enter>", "the abbreviation question"},
        {"tq<enter>", "the menu again"},
        {"<down>", "the bar from modder down to exit"},
    };
    if (auto result = Play(run, steps); !result) return result;
    // Sent without Press, because the screen to expect is taken from the headless run's last pause
    // instead.
    run.Send("<enter>");
    testsupport::ScratchDir closingFolder("telnet-closing");
    // Replays the codes sent so far in a separate folder, which gives both the expected closing
    // screen and the expected file.
    const e2e::HeadlessRun closing =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, closingFolder.Path());
    // Calling back() on an empty list is undefined, so this check has to come first.
    if (closing.pauses.empty()) return ::testing::AssertionFailure() << "no closing screen headless";
    if (auto result = run.WaitForScreen(closing.pauses.back(), "the closing screen"); !result) return result;
    if (client.Screen().ScrolledLines() != 0) return ::testing::AssertionFailure() << "the screen scrolled";
    // Sent through the client, not the run: the codes for the replay have already been read, and
    // this key only dismisses the closing screen.
    client.Send(" ");
    if (client.WaitExit(kWaitMs) == -1)
        return ::testing::AssertionFailure() << "the telnet client did not end: " << client.LastFailure();
    // Read only after the client has ended. Binary mode keeps line ends and code page 437 bytes as
    // written; a file that cannot be opened reads as empty and so differs from any headless file
    // with content.
    std::ifstream saved(folder + "/tq-modd.app", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    if (bytes != closingFolder.File("tq-modd.app"))
        return ::testing::AssertionFailure() << "the caller's file differs from the headless run's:\n"
                                             << bytes;
    return ::testing::AssertionSuccess();
}

TEST(DoorBehindTelnetd, CrewappWholeSessionInCharacterMode) {
    testsupport::ScratchDir folder("telnetd-crewapp");
    // The last argument is the node, 7, and the third the handle; both come back in the log line
    // expected below.
    std::ofstream(folder.Path() + "/DOOR32.SYS", std::ios::binary)
        << doortest::Door32(0, 0, "Telnet Q", 60, 1, 7);
    const TelnetServer server = TelnetServer::Telnetd(folder.Path(), CREWAPP_PROGRAM, "DOOR32.SYS", {});
    TelnetClient client(server.Port(), false);
    TelnetRun run(client, RunCrewappProgram);
    // The space in Telnet Q becomes _20, its hex code, in the name of the caller's folder.
    ASSERT_TRUE(WholeCrewappSession(client, run, folder.Path() + "/Telnet_20Q"));
    EXPECT_NE(server.Log().find("crewapp: node 7, handle Telnet Q: saved Telnet_20Q/tq-modd.app\n"),
              std::string::npos)
        << server.Log();
}

TEST(DoorBehindTelnetd, ZindleWholeSessionInCharacterMode) {
    testsupport::ScratchDir folder("telnetd-zindle");
    // Here the drop file has a lower-case name and the door is given the folder, ".", where the
    // crewapp test names the file itself.
    std::ofstream(folder.Path() + "/door32.sys", std::ios::binary)
        << doortest::Door32(0, 0, "Quill", 60, 1, 2);
    const TelnetServer server = TelnetServer::Telnetd(folder.Path(), ZINDLE_PROGRAM, ".", {});
    TelnetClient client(server.Port(), false);
    TelnetRun run(client, RunZindleProgram);
    // Field 3 is left without Enter: the twelfth character of 555-014-2871 fills it and field 4
    // becomes current. Byte 148 is ö in code page 437.
    const std::vector<Step> steps = {
        {"", "the form after the start fades"},
        {"Quill", "the handle in field 1"},
        {"<enter>", "field 2 current"},
        {"J<148>rn Vale", "a code page 437 letter in field 2"},
        {"<down>", "field 3 current"},
        {"555-014-2871", "field 3 full, field 4 current"},
        {"<up><pgdn><pgup>", "moving about"},
        {"<esc>", "the abbreviation prompt after Esc"},
        {"Qv", "the abbreviation in its brackets"},
    };
    ASSERT_TRUE(Play(run, steps));
    // This Enter accepts the abbreviation and ends the session with no further key, so the
    // comparison is with the headless run's final screen.
    run.Send("<enter>");
    testsupport::ScratchDir headless("telnetd-zindle-headless");
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headless.Path());
    ASSERT_EQ(saved.failure, "");
    ASSERT_NE(client.WaitExit(kWaitMs), -1) << client.LastFailure();
    // Takes the screen from before the connection closed, because the telnet client prints its own
    // closing message afterwards.
    EXPECT_EQ(client.ScreenBeforeClose()->Difference(saved.screen), "");
    EXPECT_EQ(folder.File("Quill/Qv-velm.app"), headless.File("Qv-velm.app"));
    EXPECT_NE(server.Log().find("zindle: node 2, handle Quill: saved Quill/Qv-velm.app\n"), std::string::npos)
        << server.Log();
}

/* No board at all: socat gives the door the connection as its standard
   input and output, and the door itself asks the caller's telnet client for
   character mode without local echo (the client asks for nothing on a port
   of its own choosing). */
TEST(DoorStraightFromTelnet, CrewappBehindSocatInCharacterMode) {
    testsupport::ScratchDir folder("socat-crewapp");
    const TelnetServer server = TelnetServer::Socat(folder.Path(), CREWAPP_PROGRAM, {});
    TelnetClient client(server.Port(), false);
    TelnetRun run(client, RunCrewappProgram);
    // Without a drop file there is no handle to name a folder after, so the file lands directly in
    // the starting folder and the log shows - for node and handle.
    ASSERT_TRUE(WholeCrewappSession(client, run, folder.Path()));
    EXPECT_TRUE(server.WaitForLog("crewapp: node -, handle -: saved tq-modd.app\n", kWaitMs)) << server.Log();
}

TEST(DoorOnTheCallersSocket, LauncherHandsTheSocketToCrewapp) {
    testsupport::ScratchDir folder("launcher-crewapp");
    const TelnetServer server = TelnetServer::Launcher(folder.Path(), CREWAPP_PROGRAM, {});
    TelnetClient client(server.Port(), false);
    // The board speaks first here, so the test waits for its prompt before typing the handle.
    ASSERT_TRUE(
        client.WaitFor([](const TelnetClient &c) { return c.Shown().find("Handle: ") != std::string::npos; },
                       "the board's handle prompt", kWaitMs))
        << client.LastFailure();
    // Sent before the run exists and outside it, so the handle is not among the codes replayed
    // headless; that replay starts at crewapp's own first screen.
    client.Send("Telnet Q\r");
    TelnetRun run(client, RunCrewappProgram);
    ASSERT_TRUE(WholeCrewappSession(client, run, folder.Path() + "/Telnet_20Q"));
    EXPECT_NE(server.Log().find("crewapp: node 1, handle Telnet Q: saved Telnet_20Q/tq-modd.app\n"),
              std::string::npos)
        << server.Log();
    // Waits for the launcher's own line, which shows that the door returned to it with exit code
    // 0.
    EXPECT_TRUE(server.WaitForLog("node 1: exit 0,", kWaitMs)) << server.Log();
}

/* A door server on a port of its own, started for each connection as a
   systemd socket unit starts it, reached with Debian's rlogin client
   (rsh-redone), which sends the user it is given as the server's user. */
TEST(DoorBehindSocketActivation, RealRloginClientRunsAWholeSession) {
    // The client binds a privileged port, as rlogin clients do.
    if (geteuid() != 0) GTEST_SKIP() << "rlogin needs root for its privileged port";
    testsupport::ScratchDir folder("rlogin-crewapp");
    const TelnetServer server = TelnetServer::SocketActivated(folder.Path(), CREWAPP_PROGRAM, {"--rlogin"});
    TelnetClient client({"rlogin", "-p", std::to_string(server.Port()), "-l", "Telnet Q", "127.0.0.1"},
                        false);
    TelnetRun run(client, RunCrewappProgram);
    ASSERT_TRUE(WholeCrewappSession(client, run, folder.Path() + "/Telnet_20Q"));
    EXPECT_TRUE(
        server.WaitForLog("crewapp: node -, handle Telnet Q: saved Telnet_20Q/tq-modd.app\n", kWaitMs))
        << server.Log();
}

} // namespace
