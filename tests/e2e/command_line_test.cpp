// Both programs' command lines in a real terminal: help, version and faults
// answer in plain lines and leave the terminal as it was; the encoding and
// colour options override what the environment suggests.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/vt/sequences.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kWaitMs = 5000;

using ptytest::ProgramStatus;

ptytest::SessionOptions Started(const char *program, const std::string &folder,
                                const std::vector<std::string> &args) {
    ptytest::SessionOptions options = e2e::ProgramOptions(program, folder);
    options.args = args;
    return options;
}

TEST(CommandLine, AnswersInPlainLinesAndLeavesTheTerminalAlone) {
    const std::string version = std::string(" ") + APPGEN_VERSION;
    const struct {
        const char *program;
        std::vector<std::string> args;
        int exitCode;
        int row;           /* The row that shows... */
        std::string shown; /* ...this line. */
    } cases[] = {
        {CREWAPP_PROGRAM, {"--help"}, 0, 1, "Usage: crewapp [OPTION]..."},
        {ZINDLE_PROGRAM, {"-h"}, 0, 1, "Usage: zindle [OPTION]..."},
        {ZINDLE_PROGRAM, {"--help"}, 0, 3, "Answers are written to XX-velm.app"},
        {CREWAPP_PROGRAM, {"-V"}, 0, 1, "crewapp" + version},
        {ZINDLE_PROGRAM, {"--version"}, 0, 1, "zindle" + version},
        {CREWAPP_PROGRAM, {"--bogus"}, 2, 1, "crewapp: unknown option '--bogus' (try 'crewapp --help')"},
        {ZINDLE_PROGRAM, {"--colors=9"}, 2, 1, "zindle: bad value '9' for --colors (try 'zindle --help')"},
        // Longer than a row: the terminal wraps the one line onto the next row.
        {CREWAPP_PROGRAM,
         {"--door", "/bbs/node 3/DOOR32.SYS"},
         2,
         1,
         "crewapp: unexpected argument '/bbs/node 3/DOOR32.SYS': a drop file is given as "
         "--door=/bbs/node 3/DOOR32.SYS (try 'crewapp --help')"},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.program) + " " + c.args.front();
        testsupport::ScratchDir folder("e2e-command-line");
        ptytest::Session session(Started(c.program, folder.Path(), c.args));
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, c.exitCode})) << what;
        ASSERT_TRUE(session.WaitQuiet(50)) << what;
        const int rows = static_cast<int>(c.shown.size() + 79) / 80;
        std::string shown;
        for (int k = 0; k < rows; ++k)
            shown += session.RowText(c.row + k);
        EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown) << what << " shows: " << session.ScreenText();
        EXPECT_FALSE(session.AlternateScreenUsed()) << what;
        EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << what << ": escape sequences sent";
        EXPECT_EQ(ptytest::DescribeTermiosDifference(session.InitialTermios(), session.Termios()), "")
            << what;
        if (c.exitCode == 2) {
            EXPECT_EQ(session.RowText(c.row + rows).find_first_not_of(' '), std::string::npos)
                << what << ": more than one line";
        }
    }
}

TEST(CommandLine, EncodingAndColourOptionsOverrideTheEnvironment) {
    // The environment says UTF-8 and 24-bit colour; the options say otherwise.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> present; /* Byte strings the output must hold... */
        std::vector<std::string> absent;  /* ...and must not. */
    } cases[] = {
        {{}, {"\xe2\x96\x88", "38;2;"}, {}},
        {{"--colors=16"}, {}, {"38;2;", "48;2;", "38;5;", "48;5;"}},
        {{"--colors", "256"}, {"38;5;"}, {"38;2;", "48;2;"}},
        {{"--charset=cp437"}, {"\xdb"}, {"\xe2\x96\x88", "\xe2\x96\x80", "\xe2\x96\x84"}},
    };
    for (const auto &c : cases) {
        const std::string what = c.args.empty() ? "no options" : c.args.front();
        testsupport::ScratchDir folder("e2e-command-line");
        ptytest::Session session(Started(CREWAPP_PROGRAM, folder.Path(), c.args));
        // The title art and the menu are up when the program waits for a key.
        ASSERT_TRUE(session.WaitQuiet(300, kWaitMs)) << what;
        // The start's 24-bit pen asked back measures the terminal: no colour of the screen's.
        std::string output = session.Output();
        for (std::size_t at; (at = output.find(vt::seq::kDirectColourQuery)) != std::string::npos;)
            output.erase(at, vt::seq::kDirectColourQuery.size());
        for (const std::string &bytes : c.present)
            EXPECT_NE(output.find(bytes), std::string::npos) << what << ": no " << bytes;
        for (const std::string &bytes : c.absent)
            EXPECT_EQ(output.find(bytes), std::string::npos) << what << ": sent " << bytes;
        session.Send("\x03");
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 255})) << what;
    }
}

/* Help or the version that cannot be written (standard output on a full
   disk) is a failure: exit status 1, not 0. */
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenExitWithOne) {
    for (const char *program : {CREWAPP_PROGRAM, ZINDLE_PROGRAM})
        for (const char *option : {"--help", "--version"}) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const int full = open("/dev/full", O_WRONLY);
                const int null = open("/dev/null", O_WRONLY);
                if (full < 0 || null < 0) _exit(126);
                dup2(full, 1);
                dup2(null, 2);
                execl(program, program, option, static_cast<char *>(nullptr));
                _exit(127);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << program << " " << option;
            EXPECT_EQ(WEXITSTATUS(status), 1) << program << " " << option;
        }
}

/* A window that cannot open says why in one line of its own: nothing from
   the libraries SDL tries on the way (Wayland's complaint that
   XDG_RUNTIME_DIR is not set, for one). */
TEST(CommandLine, AWindowThatCannotOpenSaysWhyInOneLine) {
    const struct {
        std::vector<std::string> environment;
        std::string shown;
    } cases[] = {
        {{"DISPLAY", "WAYLAND_DISPLAY"},
         "crewapp: cannot open a window: no graphical display: DISPLAY and WAYLAND_DISPLAY are not set"},
        {{"DISPLAY=:9999", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"},
         "crewapp: cannot open a window: the graphical display cannot be reached (DISPLAY=:9999, "
         "WAYLAND_DISPLAY=)"},
    };
    for (const auto &c : cases) {
        testsupport::ScratchDir folder("e2e-command-line");
        ptytest::SessionOptions options = Started(CREWAPP_PROGRAM, folder.Path(), {"--window"});
        options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
        // What libdbus keeps to the end after SDL tried the bus is no leak of ours.
        options.environment.emplace_back(
            "LSAN_OPTIONS=print_suppressions=0:suppressions=" WINDOW_LSAN_SUPPRESSIONS);
        ptytest::Session session(options);
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 1})) << c.shown;
        ASSERT_TRUE(session.WaitQuiet(50)) << c.shown;
        // The terminal turns the line feed into CR LF.
        EXPECT_EQ(session.Output(), c.shown + "\r\n");
    }
}

} // namespace
