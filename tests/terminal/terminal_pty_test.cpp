// The terminal machine as a person meets it: the probe in a pseudo-terminal,
// read back by libvterm, compared cell by cell with the headless machine
// running the same probe on the KeyCodes the terminal's bytes stand for;
// and the terminal's modes after every way out.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/key_script.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen.h"
#include "tests/terminal/probe_screen.h"

namespace {

using ptytest::ProgramStatus;
using ptytest::Session;

constexpr int kWaitMs = 10000;

/* A probe key in a key script. */
std::string ProbeKey(std::uint8_t key) { return "<" + std::to_string(key) + ">"; }

/* The probe's screen as the headless machine leaves it after the keys of a script. */
testsupport::Screen RunHeadless(std::string_view script) {
    testsupport::QueueKeys(headless::Reset(), script);
    headless::Run(probe::RunProbe);
    return testsupport::ScreenNow();
}

/* Waits until the terminal shows what the headless machine shows. */
::testing::AssertionResult Shows(Session &session, const testsupport::Screen &expected,
                                 const std::string &what) {
    if (session.WaitFor([&](const Session &s) { return ptytest::Difference(s, expected).empty(); }, what,
                        kWaitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << ptytest::Difference(session, expected);
}

ptytest::SessionOptions Probe(std::vector<std::string> environment = {}, int columns = 80, int rows = 25) {
    ptytest::SessionOptions options;
    options.program = TERMINAL_PROBE;
    options.environment = std::move(environment);
    options.columns = columns;
    options.rows = rows;
    return options;
}

/* The probe in a terminal that answers as given. */
ptytest::SessionOptions Terminal(ptytest::Answers answers, std::vector<std::string> environment = {},
                                 std::optional<bool> utf8 = std::nullopt) {
    ptytest::SessionOptions options = Probe(std::move(environment));
    options.answers = answers;
    options.terminalUtf8 = utf8;
    return options;
}

/* The keyboard modes the program sets in each terminal while it runs. */
ptytest::KeyboardModes RunningModes(ptytest::Answers answers) {
    switch (answers) {
    case ptytest::Answers::Kitty:
        return {1, 0, false};
    case ptytest::Answers::Xterm:
        return {0, 2, true};
    case ptytest::Answers::Nothing:
        return {0, 0, true}; // nothing says 1036 is unknown
    case ptytest::Answers::Emulator:
        break;
    }
    return {}; // libvterm reports 1036 as unknown
}

struct KeyForm {
    const char *what;
    std::string bytes;  /* As the terminal sends them. */
    std::string script; /* The keys a PC keyboard gives for them. */
};

const KeyForm kKeyForms[] = {
    {"typed text", "Hi", "Hi"},
    {"xterm Down", "\x1b[B", "<down>"},
    {"xterm application Up", "\x1bOA", "<up>"},
    {"xterm Ctrl+Right", "\x1b[1;5C", "<right>"},
    {"tmux/screen application Left", "\x1bOD", "<left>"},
    {"VT220 End", "\x1b[4~", "<end>"},
    {"rxvt Home", "\x1b[7~", "<home>"},
    {"Linux console End", "\x1b[4~", "<end>"},
    {"Linux console Home", "\x1b[1~", "<home>"},
    {"SyncTERM End", "\x1b[K", "<end>"},
    {"xterm Home", "\x1b[H", "<home>"},
    {"SyncTERM PgUp", "\x1b[V", "<pgup>"},
    {"VT220 PgDn", "\x1b[6~", "<pgdn>"},
    {"VT220 PgUp", "\x1b[5~", "<pgup>"},
    {"SyncTERM PgDn", "\x1b[U", "<pgdn>"},
    {"UTF-8 e acute", "\xc3\xa9", "<130>"},
    {"Enter as CR LF", "\r\n", "<enter>"},
    {"line feed alone", "\n", "<10>"},
    {"more text", "ok", "ok"},
    {"Backspace as DEL", "\x7f", "<bs>"},
    {"Backspace as BS", "\b", "<bs>"},
    {"Tab", "\t", "<tab>"},
    {"VT220 Insert", "\x1b[2~", "<ins>"},
    {"text in the new colour", "x", "x"},
    {"SyncTERM Insert", "\x1b[@", "<ins>"},
    {"VT220 Delete", "\x1b[3~", "<del>"},
    {"lone Esc", "\x1b", "<esc>"},
    {"text after Esc", "e", "e"},
    {"Ctrl+Y", "\x19", "<ctrl-y>"},
    {"Alt+A as ESC a",
     "\x1b"
     "a",
     "<alt-a>"},
    {"Alt+A in kitty's form", "\x1b[97;3u", "<alt-a>"},
    {"Alt+A in xterm's modifyOtherKeys", "\x1b[27;3;97~", "<alt-a>"},
    {"a report and a key", "\x1b[?1;2cz", "z"},
    {"an OSC string and a key", "\x1b]11;rgb:0/0/0\x07y", "y"},
    {"F1 and a key", "\x1bOPw", "w"},
    {"cursor hidden", "\x16", ProbeKey(probe::kCursorKey)},
    {"light bar moves", "\x0c", ProbeKey(probe::kBarKey)},
    {"cursor shown", "\x16", ProbeKey(probe::kCursorKey)},
    {"half-way palette", "\x10", ProbeKey(probe::kHalfPaletteKey)},
    {"palette back", "\x15", ProbeKey(probe::kFullPaletteKey)},
    {"a line that scrolls the screen", "\x17", ProbeKey(probe::kScrollKey)},
};

TEST(TerminalPty, ShowsTheConsoleAfterKeysInEachTerminalsForms) {
    Session session(Probe());
    std::string script;
    ASSERT_TRUE(Shows(session, RunHeadless(script), "the start screen"));
    EXPECT_EQ(session.CursorShape(), 2) << "an underline cursor";
    EXPECT_TRUE(session.CursorBlinking());
    EXPECT_FALSE(session.AutowrapOn()) << "autowrap is off while the program runs";
    for (const KeyForm &form : kKeyForms) {
        session.Send(form.bytes);
        script += form.script;
        ASSERT_TRUE(Shows(session, RunHeadless(script), form.what));
    }
    EXPECT_EQ(session.ScrolledLines(), 0);
    EXPECT_FALSE(session.AlternateScreenUsed());
}

TEST(TerminalPty, ShowsThePaletteInEveryColourMode) {
    // libvterm reports its pen with the 24-bit colour set at start: 24-bit
    // whatever the environment says. A terminal that answers nothing: the
    // environment's colours.
    struct Mode {
        ptytest::Answers answers;
        std::vector<std::string> environment;
    };
    static const Mode kModes[] = {
        {ptytest::Answers::Emulator, {"COLORTERM", "TERM=xterm"}},
        {ptytest::Answers::Nothing, {"COLORTERM=truecolor", "TERM=xterm-256color"}},
        {ptytest::Answers::Nothing, {"COLORTERM=24bit", "TERM=xterm"}},
        {ptytest::Answers::Nothing, {"COLORTERM", "TERM=xterm-256color"}},
        {ptytest::Answers::Nothing, {"COLORTERM", "TERM=xterm"}},
    };
    for (const Mode &mode : kModes) {
        Session session(Terminal(mode.answers, mode.environment));
        const std::string what =
            std::string(mode.answers == ptytest::Answers::Nothing ? "no answers, " : "") +
            mode.environment[0] + " " + mode.environment[1];
        ASSERT_TRUE(Shows(session, RunHeadless(""), what + ", start"));
        session.Send("\x10");
        const std::string halfWay = ProbeKey(probe::kHalfPaletteKey);
        ASSERT_TRUE(Shows(session, RunHeadless(halfWay), what + ", half-way palette"));
        session.Send("\x15");
        ASSERT_TRUE(
            Shows(session, RunHeadless(halfWay + ProbeKey(probe::kFullPaletteKey)), what + ", palette back"));
    }
}

TEST(TerminalPty, ABellWrittenToTheScreenRingsTheTerminal) {
    Session session(Probe());
    ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
    session.Send("\x02");
    EXPECT_TRUE(session.WaitFor([](const Session &s) { return s.Bells() == 1; }, "the beep", kWaitMs));
}

TEST(TerminalPty, ARawCodePage437TerminalGetsCodesAndTypesThem) {
    Session session(Probe({"LANG=C"}));
    ASSERT_TRUE(session.WaitFor(
        [](const Session &s) { return s.Output().find("fox \xB0\xB1\xB2\xDB") != std::string::npos; },
        "the blocks as raw bytes", kWaitMs));
    EXPECT_EQ(session.Output().find("\xe2\x96\x91"), std::string::npos) << "no UTF-8";
    EXPECT_EQ(session.Output().find('\a'), std::string::npos) << "code 7 is shown, not rung";
    session.Send("\x82\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
    EXPECT_EQ(session.RowText(24).rfind("keys: 130 5 ", 0), 0u) << "the typed code logged";
}

struct WayOut {
    std::string what; /* Its own copy: strsignal may reuse its buffer. */
    std::function<void(Session &)> act;
    ProgramStatus status;
    /* The console at the end: the keys the headless probe sees, and what the console adds. */
    std::string script;
    std::function<void()> then;
};

void Signal(Session &session, int sig) { session.Signal(sig); }

TEST(TerminalPty, RestoresTheTerminalOnEveryWayOut) {
    const std::string typed = "ab<down><down>";
    const WayOut kWays[] = {
        {"normal end",
         [](Session &s) { s.Send("\x05"); },
         {ProgramStatus::Exited, 0},
         ProbeKey(probe::kEndKey),
         nullptr},
        {"run-time error",
         [](Session &s) { s.Send("\x12"); },
         {ProgramStatus::Exited, 5},
         ProbeKey(probe::kErrorKey),
         nullptr},
        {"Ctrl+C",
         [](Session &s) { s.Send("\x03"); },
         {ProgramStatus::Exited, 255},
         {},
         [] { console::WriteText("^C\r\n"); }},
        {"SIGINT",
         [](Session &s) { Signal(s, SIGINT); },
         {ProgramStatus::Exited, 255},
         {},
         [] { console::WriteText("^C\r\n"); }},
        {"SIGTERM", [](Session &s) { Signal(s, SIGTERM); }, {ProgramStatus::Signalled, SIGTERM}, {}, nullptr},
        {"SIGHUP", [](Session &s) { Signal(s, SIGHUP); }, {ProgramStatus::Signalled, SIGHUP}, {}, nullptr},
        {"SIGQUIT", [](Session &s) { Signal(s, SIGQUIT); }, {ProgramStatus::Signalled, SIGQUIT}, {}, nullptr},
        {"SIGPIPE", [](Session &s) { Signal(s, SIGPIPE); }, {ProgramStatus::Signalled, SIGPIPE}, {}, nullptr},
        {"a crash (SIGSEGV)",
         [](Session &s) { s.Send("\x13"); },
         {ProgramStatus::Signalled, SIGSEGV},
         {},
         nullptr},
        {"SIGABRT", [](Session &s) { Signal(s, SIGABRT); }, {ProgramStatus::Signalled, SIGABRT}, {}, nullptr},
        {"SIGBUS", [](Session &s) { Signal(s, SIGBUS); }, {ProgramStatus::Signalled, SIGBUS}, {}, nullptr},
        {"SIGFPE", [](Session &s) { Signal(s, SIGFPE); }, {ProgramStatus::Signalled, SIGFPE}, {}, nullptr},
        {"SIGILL", [](Session &s) { Signal(s, SIGILL); }, {ProgramStatus::Signalled, SIGILL}, {}, nullptr},
    };
    // Every other signal whose default action ends the process.
    std::vector<WayOut> ways(std::begin(kWays), std::end(kWays));
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP, SIGSTKFLT,
                    SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX})
        ways.push_back({strsignal(sig),
                        [sig](Session &s) { Signal(s, sig); },
                        {ProgramStatus::Signalled, sig},
                        {},
                        nullptr});
    for (const WayOut &way : ways)
        for (const ptytest::Answers answers : {ptytest::Answers::Kitty, ptytest::Answers::Xterm}) {
            SCOPED_TRACE(answers == ptytest::Answers::Kitty ? "kitty keyboard" : "xterm modifyOtherKeys");
            Session session(Terminal(answers));
            ASSERT_TRUE(
                session.WaitFor([](const Session &s) { return s.Output().size() > 0; }, "start", kWaitMs));
            const termios before = session.InitialTermios();
            session.Send("ab\x1b[B\x1b[B");
            ASSERT_TRUE(Shows(session, RunHeadless(typed), way.what));
            EXPECT_NE(ptytest::DescribeTermiosDifference(before, session.Termios()), "")
                << "raw while running";
            EXPECT_EQ(session.Keyboard(), RunningModes(answers)) << way.what;

            way.act(session);
            EXPECT_EQ(session.WaitExit(kWaitMs), way.status) << way.what << ": " << session.LastFailure();
            EXPECT_EQ(ptytest::DescribeTermiosDifference(before, session.Termios()), "") << way.what;
            EXPECT_TRUE(session.PenIsDefault()) << way.what;
            EXPECT_TRUE(session.AutowrapOn()) << way.what;
            EXPECT_EQ(session.CursorShape(), 1) << way.what << ": the default shape";
            EXPECT_EQ(session.Keyboard(), ptytest::KeyboardModes{})
                << way.what << ": keyboard modes handed back";
            EXPECT_TRUE(session.CursorVisible()) << way.what;
            // The last screen stays, the cursor shown at the console's cursor.
            RunHeadless(typed + way.script);
            if (way.then) way.then();
            testsupport::Screen last = testsupport::ScreenNow();
            last.cursorShown = true;
            EXPECT_EQ(ptytest::Difference(session, last), "") << way.what;
        }
}

TEST(TerminalPty, EndsCleanlyWhenTheTerminalGoesAway) {
    Session session(Probe());
    ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
    session.CloseMaster();
    // Whichever comes first, the hang-up or the failed read, a shell sees 129.
    const ProgramStatus status = session.WaitExit(kWaitMs);
    EXPECT_TRUE(status == (ProgramStatus{ProgramStatus::Exited, 129}) ||
                status == (ProgramStatus{ProgramStatus::Signalled, SIGHUP}))
        << ptytest::Describe(status);
}

TEST(TerminalPty, AnEndingSignalEndsAtOnceWhileTheTerminalReadsNothing) {
    Session session(Probe());
    ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
    const termios before = session.InitialTermios();
    // Whole screens in new colours until the terminal's buffer is full and
    // the program waits for it to take more.
    session.HoldOutput(true);
    std::string repaints;
    for (int k = 0; k < 200; ++k)
        repaints += {static_cast<char>(probe::kHalfPaletteKey), static_cast<char>(probe::kFullPaletteKey)};
    session.Send(repaints);
    (void)session.WaitQuiet(300, 300);
    session.Signal(SIGTERM);
    EXPECT_EQ(session.WaitExit(1000), (ProgramStatus{ProgramStatus::Signalled, SIGTERM}));
    EXPECT_EQ(ptytest::DescribeTermiosDifference(before, session.Termios()), "");
}

/* Keys pasted behind the last key the program reads, more than one read
   takes: they are still in the terminal when the program ends, and the end
   drops them. A terminal that answered at start is asked once more at the
   end, and that wait reads what comes before the answer; one that answers
   nothing leaves the rest to the end itself. */
TEST(TerminalPty, TypedAheadKeysAreNotLeftForTheShell) {
    struct EndCase {
        const char *what;
        ptytest::Answers answers;
        char key; /* The last key read, which ends the program. */
        ProgramStatus status;
    };
    using enum ptytest::Answers;
    constexpr auto kExited = ProgramStatus::Exited;
    const EndCase kEnds[] = {
        {"normal end, a terminal that answers", Emulator, '\x05', {kExited, 0}},
        {"normal end, a terminal that answers nothing", Nothing, '\x05', {kExited, 0}},
        {"run-time error, a terminal that answers nothing", Nothing, '\x12', {kExited, 5}},
        {"Ctrl+C, a terminal that answers nothing", Nothing, '\x03', {kExited, 255}},
    };
    // Three reads' worth, well inside what the pty holds, so the paste is
    // all in the terminal before the program reads its first byte.
    const std::string pasted(12000, 'x');
    for (const EndCase &c : kEnds) {
        SCOPED_TRACE(c.what);
        Session session(Terminal(c.answers));
        ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
        session.Send(c.key + pasted);
        EXPECT_EQ(session.WaitExit(kWaitMs), c.status);
        EXPECT_EQ(session.UnreadInput(), 0);
    }
}

/* With keys already typed, the program reads the next one at once and its
   screen goes out at the next wait in earnest: a pause is one, and shows
   the screen it pauses on. */
TEST(TerminalPty, APauseShowsItsScreenWithKeysAlreadyWaiting) {
    Session session(Probe());
    ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
    // One write, one read: x is queued when the pause begins.
    session.Send("\x0f"
                 "x");
    EXPECT_TRUE(Shows(session, RunHeadless(ProbeKey(probe::kPauseKey)), "the pause key logged, x not yet"));
}

TEST(TerminalPty, AFileSizeSignalIsIgnoredSoTheWriteFailsInstead) {
    Session session(Probe());
    ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
    session.Signal(SIGXFSZ);
    session.Send("a");
    ASSERT_TRUE(Shows(session, RunHeadless("a"), "still running"));
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
}

TEST(TerminalPty, ClosedStandardDescriptorsAreTakenByDevNull) {
    ptytest::SessionOptions options = Probe();
    options.args = {"-c", "exec \"$0\" <&- >&- 2>&-", options.program};
    options.program = "/bin/sh";
    Session session(options);
    ASSERT_TRUE(Shows(session, RunHeadless(""), "start"));
    for (int fd = 0; fd <= 2; ++fd) {
        char link[64], target[256] = {};
        std::snprintf(link, sizeof link, "/proc/%d/fd/%d", session.ProgramPid(), fd);
        ASSERT_GT(readlink(link, target, sizeof target - 1), 0) << link;
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
    }
    // Signals still reach the program as signals, not as stray bytes.
    session.Resize(60, 20);
    ASSERT_TRUE(session.WaitFor([](const Session &s) { return s.RowText(1).rfind("Enlarge", 0) == 0; },
                                "the notice", kWaitMs));
    session.Resize(80, 25); // keys behind the notice are dropped
    ASSERT_TRUE(Shows(session, RunHeadless(""), "grown back"));
    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
}

TEST(TerminalPty, ATerminalWithoutCursorAddressingIsToldSoAndLeftAlone) {
    for (const char *term : {"TERM=dumb", "TERM"}) {
        SCOPED_TRACE(term);
        ptytest::SessionOptions options = Probe();
        options.environment.push_back(term);
        Session session(options);
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 1}));
        (void)session.WaitQuiet(50, 500);
        EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << "no escape sequence sent";
        EXPECT_NE(session.Output().find("cannot show the screen"), std::string::npos) << session.Output();
        EXPECT_EQ(ptytest::DescribeTermiosDifference(session.InitialTermios(), session.Termios()), "");
    }
}

/* A stop the program is told of (SIGTSTP) hands the terminal back; one it
   cannot catch (SIGSTOP) leaves it to the shell, which sets its own modes.
   Either way, continuing sets the program's modes again and repaints. */
TEST(TerminalPty, StopRestoresAndContinueRepaints) {
    for (const int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(strsignal(stop));
        Session session(Probe());
        const termios before = session.InitialTermios();
        session.Send("abc");
        const testsupport::Screen typed = RunHeadless("abc");
        ASSERT_TRUE(Shows(session, typed, "typed"));

        session.Signal(stop);
        ASSERT_TRUE(session.WaitStopped(kWaitMs)) << session.LastFailure();
        EXPECT_EQ(session.Status(), (ProgramStatus{ProgramStatus::Stopped, stop}));
        if (stop == SIGTSTP) {
            EXPECT_EQ(ptytest::DescribeTermiosDifference(before, session.Termios()), "")
                << "restored while stopped";
            EXPECT_TRUE(session.AutowrapOn());
            EXPECT_TRUE(session.PenIsDefault());
        } else {
            session.SetTermios(before);
        }

        // What a shell prints meanwhile is painted over on continuing.
        session.WriteFromOtherProgram("\x1b[0m\x1b[2J\x1b[Hshell$ ");
        ASSERT_TRUE(session.WaitFor([](const Session &s) { return s.RowText(1).rfind("shell$", 0) == 0; },
                                    "the shell's output", kWaitMs));
        session.Signal(SIGCONT);
        ASSERT_TRUE(Shows(session, typed, "repainted after SIGCONT"));
        EXPECT_NE(ptytest::DescribeTermiosDifference(before, session.Termios()), "") << "raw again";
        // Each key as it is typed, not a line at Enter.
        session.Send("d");
        ASSERT_TRUE(Shows(session, RunHeadless("abcd"), "a key taken at once"));
        session.Send("\x05");
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
        EXPECT_EQ(ptytest::DescribeTermiosDifference(before, session.Termios()), "");
    }
}

/* The speaker as SDL's disk driver records it, in real time: 16-bit samples
   at 48 kHz, one channel. */
constexpr std::size_t kSamplesPerSecond = 48000;

std::size_t RecordedSamples(const std::string &path) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(bytes / sizeof(std::int16_t));
}

/* Waits until the recording holds count samples from first on; true when
   some of them sound. */
::testing::AssertionResult SoundsFrom(Session &session, const std::string &path, std::size_t first,
                                      std::size_t count, const std::string &what) {
    if (!session.WaitFor([&](const Session &) { return RecordedSamples(path) >= first + count; }, what,
                         kWaitMs))
        return ::testing::AssertionFailure() << what << ": the speaker recorded too little";
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(first * sizeof(std::int16_t)));
    std::vector<std::int16_t> samples(count);
    file.read(reinterpret_cast<char *>(samples.data()),
              static_cast<std::streamsize>(count * sizeof(std::int16_t)));
    if (std::any_of(samples.begin(), samples.end(), [](std::int16_t sample) { return sample != 0; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": silent";
}

TEST(TerminalPty, AToneSoundingWhenStoppedSoundsAgainOnContinuing) {
    testsupport::ScratchDir folder("pty-tone");
    const std::string recording = folder.Path() + "/speaker.raw";
    Session session(Probe({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording}));
    const std::string toneOn = ProbeKey(probe::kToneKey);
    session.Send("\x14");
    ASSERT_TRUE(Shows(session, RunHeadless(toneOn), "the tone key taken"));
    constexpr std::size_t kTenthOfASecond = kSamplesPerSecond / 10;
    ASSERT_TRUE(SoundsFrom(session, recording, 0, kTenthOfASecond, "the tone"));

    session.Signal(SIGTSTP);
    ASSERT_TRUE(session.WaitStopped(kWaitMs)) << session.LastFailure();
    // The repaint over a cleared terminal shows that the program went on.
    session.WriteFromOtherProgram("\x1b[0m\x1b[2J\x1b[H");
    session.Signal(SIGCONT);
    ASSERT_TRUE(Shows(session, RunHeadless(toneOn), "repainted after SIGCONT"));
    // Samples of the time before the stop may still be on their way to the
    // file (SDL's buffers, the file's own): look past them.
    const std::size_t afterThem = RecordedSamples(recording) + kSamplesPerSecond / 4;
    EXPECT_TRUE(SoundsFrom(session, recording, afterThem, kTenthOfASecond, "the tone after continuing"));

    session.Send("\x05");
    EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
}

TEST(TerminalPty, ATooSmallTerminalShowsANoticeAndGrowingBackRepaints) {
    Session session(Probe());
    session.Send("a");
    ASSERT_TRUE(Shows(session, RunHeadless("a"), "typed"));

    session.Resize(70, 20);
    ASSERT_TRUE(session.WaitFor(
        [](const Session &s) {
            return s.RowText(1).rfind("Enlarge the terminal to 80x25 (now 70x20)", 0) == 0;
        },
        "the notice", kWaitMs));
    EXPECT_EQ(session.RowText(2), std::string(70, ' ')) << "nothing but the notice";
    // One row or one column short is too small as well.
    for (const auto &[columns, rows] : {std::pair{80, 24}, std::pair{79, 25}}) {
        session.Resize(columns, rows);
        const std::string notice = "Enlarge the terminal to 80x25 (now " + std::to_string(columns) + "x" +
                                   std::to_string(rows) + ")";
        ASSERT_TRUE(session.WaitFor([&](const Session &s) { return s.RowText(1).rfind(notice, 0) == 0; },
                                    notice.c_str(), kWaitMs));
    }
    // Keys typed behind the notice are dropped, a lone Esc's included; the
    // screen shows once there is room.
    session.Send("bc\x1b");
    ASSERT_TRUE(session.WaitQuiet(100, kWaitMs));
    session.Resize(80, 25);
    ASSERT_TRUE(Shows(session, RunHeadless("a"), "grown back"));
    session.Send("d");
    ASSERT_TRUE(Shows(session, RunHeadless("ad"), "typed once it shows"));

    session.Resize(100, 30);
    ASSERT_TRUE(Shows(session, RunHeadless("ad"), "grown beyond 80x25"));
    EXPECT_EQ(session.RowText(30), std::string(100, ' '));
    EXPECT_EQ(session.ScrolledLines(), 0);
}

TEST(TerminalPty, WithoutATerminalSaysSoAndExitsTouchingNothing) {
    int errors[2], output[2];
    ASSERT_EQ(pipe(errors), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid(); // a new session has no controlling terminal
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(output[1], 1);
        dup2(errors[1], 2);
        execl(TERMINAL_PROBE, TERMINAL_PROBE, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    close(output[1]);
    auto readAll = [](int fd) {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        return text;
    };
    const std::string message = readAll(errors[0]);
    const std::string printed = readAll(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(printed, "");
    EXPECT_NE(message.find("terminal"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.back(), '\n');
}

} // namespace

namespace {

TEST(TerminalPty, TheEncodingIsMeasuredNotTakenFromTheLocale) {
    struct EncodingCase {
        const char *what;
        ptytest::Answers answers;
        const char *locale;
        bool terminalUtf8;
        std::vector<std::string> args;
        bool sentAsUtf8;
    };
    const EncodingCase kCases[] = {
        {"a UTF-8 terminal under LANG=C", ptytest::Answers::Emulator, "LANG=C", true, {}, true},
        {"a single-byte terminal under a UTF-8 locale",
         ptytest::Answers::Emulator,
         "LANG=C.UTF-8",
         false,
         {},
         false},
        {"no answer: a UTF-8 locale", ptytest::Answers::Nothing, "LANG=C.UTF-8", true, {}, true},
        {"no answer: LANG=C", ptytest::Answers::Nothing, "LANG=C", false, {}, false},
        {"forced over the answer",
         ptytest::Answers::Emulator,
         "LANG=C.UTF-8",
         true,
         {"--charset=cp437"},
         false},
    };
    for (const EncodingCase &c : kCases) {
        SCOPED_TRACE(c.what);
        ptytest::SessionOptions options = Terminal(c.answers, {c.locale}, c.terminalUtf8);
        options.args = c.args;
        Session session(options);
        if (c.sentAsUtf8) {
            // Every cell as the console has it, nothing of the queries left.
            ASSERT_TRUE(Shows(session, RunHeadless(""), "the start screen"));
            session.Send("\xc3\xa9");
            ASSERT_TRUE(Shows(session, RunHeadless("<130>"), "e acute typed in UTF-8"));
        } else {
            ASSERT_TRUE(session.WaitFor(
                [](const Session &s) { return s.Output().find("fox \xB0\xB1\xB2\xDB") != std::string::npos; },
                "the blocks as raw bytes", kWaitMs));
            EXPECT_EQ(session.Output().find("\xe2\x96\x91"), std::string::npos) << "no UTF-8";
            session.Send("\x82");
            ASSERT_TRUE(
                session.WaitFor([](const Session &s) { return s.RowText(24).rfind("keys: 130 ", 0) == 0; },
                                "e acute typed as its code", kWaitMs));
        }
        session.Send("\x05");
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
    }
}

TEST(TerminalPty, AnswersThatComeLateNeverBecomeKeys) {
    Session session(Terminal(ptytest::Answers::Nothing));
    ASSERT_TRUE(Shows(session, RunHeadless(""), "the start screen"));
    session.Send("\x1b[12;2R\x1b[?0u\x1b[>4;0m\x1b[?1036;2$y\x1b[?64;1;2c");
    session.Send("x");
    ASSERT_TRUE(Shows(session, RunHeadless("x"), "only the typed key"));
}

TEST(TerminalPty, EachKeyboardProtocolTellsEscFromAltByWhatTheTerminalSends) {
    struct ProtocolCase {
        const char *what;
        ptytest::Answers answers;
        std::vector<KeyForm> forms;
    };
    const ProtocolCase kCases[] = {
        {"kitty",
         ptytest::Answers::Kitty,
         {{"Esc", "\x1b[27u", "<esc>"},
          {"Alt+A", "\x1b[97;3u", "<alt-a>"},
          {"Esc then a at once", "\x1b[27ua", "<esc>a"}}},
        {"xterm",
         ptytest::Answers::Xterm,
         {{"Esc then a at once",
           "\x1b"
           "a",
           "<esc>a"},
          {"Esc then a digit at once",
           "\x1b"
           "1",
           "<esc>1"},
          {"Alt+A", "\x1b[27;3;97~", "<alt-a>"}}},
        {"a terminal with neither",
         ptytest::Answers::Emulator,
         {{"Alt+A as ESC a",
           "\x1b"
           "a",
           "<alt-a>"}}},
    };
    for (const ProtocolCase &c : kCases) {
        SCOPED_TRACE(c.what);
        Session session(Terminal(c.answers));
        ASSERT_TRUE(Shows(session, RunHeadless(""), "the start screen"));
        EXPECT_EQ(session.Keyboard(), RunningModes(c.answers));
        std::string script;
        for (const KeyForm &form : c.forms) {
            session.Send(form.bytes);
            script += form.script;
            ASSERT_TRUE(Shows(session, RunHeadless(script), form.what));
        }
    }
}

TEST(TerminalPty, CtrlZInEveryFormStopsLikeTheStopSignalAndFgBringsEverythingBack) {
    struct StopCase {
        const char *what;
        ptytest::Answers answers;
        std::string bytes; /* Empty: the stop signal itself. */
    };
    const StopCase kCases[] = {
        {"byte 26", ptytest::Answers::Emulator, "\x1a"},
        {"kitty's form", ptytest::Answers::Kitty, "\x1b[122;5u"},
        {"xterm's form", ptytest::Answers::Xterm, "\x1b[27;5;122~"},
        {"SIGTSTP", ptytest::Answers::Xterm, ""},
    };
    for (const StopCase &c : kCases) {
        SCOPED_TRACE(c.what);
        Session session(Terminal(c.answers));
        const termios before = session.InitialTermios();
        session.Send("ab");
        const testsupport::Screen typed = RunHeadless("ab");
        ASSERT_TRUE(Shows(session, typed, "typed"));
        if (c.bytes.empty())
            session.Signal(SIGTSTP);
        else
            session.Send(c.bytes);
        ASSERT_TRUE(session.WaitStopped(kWaitMs)) << session.LastFailure();
        EXPECT_EQ(ptytest::DescribeTermiosDifference(before, session.Termios()), "");
        EXPECT_EQ(session.Keyboard(), ptytest::KeyboardModes{});
        EXPECT_TRUE(session.AutowrapOn());

        session.WriteFromOtherProgram("\x1b[2J\x1b[Hshell$ fg");
        ASSERT_TRUE(session.WaitFor([](const Session &s) { return s.RowText(1).rfind("shell$", 0) == 0; },
                                    "the shell's output", kWaitMs));
        session.Signal(SIGCONT);
        ASSERT_TRUE(Shows(session, typed, "repainted after fg, no key 26 typed"));
        EXPECT_NE(ptytest::DescribeTermiosDifference(before, session.Termios()), "");
        EXPECT_EQ(session.Keyboard(), RunningModes(c.answers));
        session.Send("\x05");
        EXPECT_EQ(session.WaitExit(kWaitMs), (ProgramStatus{ProgramStatus::Exited, 0}));
        EXPECT_EQ(session.Keyboard(), ptytest::KeyboardModes{});
    }
}

} // namespace
