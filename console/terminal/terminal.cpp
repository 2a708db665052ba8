// The terminal line: the stream machine on the controlling terminal. Its
// policy is the terminal's modes, its signals (job control, resize, the
// ways a program is ended) and the terminal handed back on every way out;
// a crash restores the terminal from its handler with async-signal-safe
// calls only, then dies of the same signal.

#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console/app_file.h"
#include "console/exit_code.h"
#include "console/linux/linux_console.h"
#include "console/speaker/speaker.h"
#include "console/stream/line_setup.h"
#include "console/stream/stream_machine.h"
#include "console/vt/probe.h"

namespace terminal {

namespace {

using stream::Bit;
using stream::InstallHandler;
using stream::SignalSet;
using stream::StreamMachine;
using stream::Verdict;

/* Signals whose default action ends the process: the program's thread
   restores the terminal at its next wait, then ends by the same signal.
   The real-time signals, which end it too, join them at start. */
constexpr int kEndingSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR,  SIGIO};
/* Signals of a crash: restored from the handler itself. */
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
/* Signals of the terminal and of job control, handled at the next wait. */
constexpr int kControlSignals[] = {SIGINT, SIGTSTP, SIGCONT, SIGWINCH};

bool IsEndingSignal(int sig) {
    for (int ending : kEndingSignals)
        if (sig == ending) return true;
    return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

/* What the signal handlers may touch: plain data, written before they are
   installed or swapped atomically. */
struct SignalRecord {
    int tty = -1;                            /* The terminal's descriptor. */
    termios saved{};                         /* The modes snapshot taken at start. */
    vt::RestoreSequence restore[2] = {};     /* The restoring sequence, double-buffered... */
    std::atomic<int> current{0};             /* ...and which buffer is complete. */
    volatile sig_atomic_t endingPending = 0; /* An ending signal waits for the program's thread. */
    /* On the Linux console, while the PC font is loaded: the user's font,
       to be given back; null otherwise. */
    std::atomic<const linuxconsole::Font *> userFont{nullptr};
    /* The user's font leaves the console fewer cells than the screen's: at
       the end the PC font stays, so the last screen, left standing, is not
       cut; a stop (Ctrl+Z) gives the user's font back all the same. */
    std::atomic<bool> keepPcFontAtEnd{false};
};
SignalRecord signals;

/* Async-signal-safe and never blocking: hands the terminal back as it was.
   The terminal's descriptor does not block, so a terminal that reads
   nothing gets what fits of the restoring sequence; the modes come back at
   once and the keys typed ahead are dropped, not left for the shell. */
void RestoreFromHandler() {
    const vt::RestoreSequence &restore = signals.restore[signals.current.load()];
    std::size_t sent = 0;
    while (sent < restore.length) {
        const ssize_t n = write(signals.tty, restore.bytes + sent, restore.length - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (const linuxconsole::Font *font = signals.userFont.exchange(nullptr))
        if (!signals.keepPcFontAtEnd.load()) linuxconsole::LoadFont(signals.tty, *font);
    tcsetattr(signals.tty, TCSANOW, &signals.saved);
    tcflush(signals.tty, TCIFLUSH);
}

void OnCrash(int sig) {
    RestoreFromHandler();
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnSignal(int sig) {
    const int savedErrno = errno;
    if (IsEndingSignal(sig)) {
        if (signals.endingPending) {
            // The program has not reached a wait since the first one: end now.
            RestoreFromHandler();
            signal(sig, SIG_DFL);
            raise(sig);
        }
        signals.endingPending = sig;
    }
    stream::NoteSignal(sig);
    errno = savedErrno;
}

bool LocaleIsUtf8() {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // The program's own character handling stays in the C locale.
    std::setlocale(LC_CTYPE, before.c_str());
    return utf8;
}

/* The command line's choices, which win over what the terminal answered;
   and the speaker left closed when sound is off. */
vt::Overrides ApplyOptions(const options::Options &options) {
    vt::Overrides overrides;
    if (options.palette != options::Palette::Auto)
        overrides.palette = options.palette == options::Palette::On;
    if (options.charset != options::Charset::Auto) overrides.utf8 = options.charset == options::Charset::Utf8;
    if (options.colours == options::Colours::Ansi16) overrides.colours = vt::ColourMode::Ansi16;
    if (options.colours == options::Colours::Indexed256) overrides.colours = vt::ColourMode::Indexed256;
    if (options.colours == options::Colours::TrueColour) overrides.colours = vt::ColourMode::TrueColour;
    if (!options.sound) speaker::DisableSpeaker();
    return overrides;
}

/* Lets the system's own action of a signal (stop, or end) happen now. */
void RaiseWithDefaultAction(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

class TerminalLine final : public stream::Line {
  public:
    StreamMachine &Start(const options::Options &options);

    int InputFd() const override { return tty_; }
    int OutputFd() const override { return tty_; }
    stream::Framing &WireFraming() override { return framing_; }
    Verdict Ending(SignalSet &pending) override;
    void AtWait(SignalSet &pending) override;
    void AfterKeys() override;
    Verdict AfterInput() override { return stream::kGoOn; }
    bool LeavesAtOnceWhenGone() const override { return false; }
    /* A terminal writes each key's bytes at once (over SSH in one packet),
       and the tty hands them over as one read; VTE's Alt with a letter,
       two writes, a fraction of a millisecond apart. */
    bool ReadsMayBunch() const override { return false; }
    void RestoreChanged(const vt::RestoreSequence &restore) override;
    void TakingOver() override { LoadPcFont(); }
    void Tone(int hz) override;
    void Close() override;
    void Leave(const Verdict &verdict) override;

  private:
    void QuerySize();
    void LoadPcFont();
    void GiveFontBack(bool atEnd);
    void Suspend();
    void DiscardInput();

    stream::RawFraming framing_;
    StreamMachine machine_{*this};
    int tty_ = -1;
    termios raw_{};
    vt::TerminalSetup setup_; /* What is used: detected, with forced choices on top. */
    int toneHz_ = 0;
    linuxconsole::Font userFont_; /* On the Linux console: the font the program found there. */
};

/* A program started with standard input, output or error closed would
   hand those numbers to the first files it opens (the signal pipe, the
   terminal): they are taken by /dev/null first. */
void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) < 0)
            std::exit(console::kExitCannotStart);
}

StreamMachine &TerminalLine::Start(const options::Options &options) {
    OpenMissingStandardDescriptors();
    const char *program = program_invocation_short_name;
    const char *term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) {
        std::fprintf(stderr,
                     "%s: this terminal (TERM=%s) cannot show the screen: it needs cursor addressing\n",
                     program, term && *term ? term : "unset");
        std::exit(console::kExitCannotStart);
    }
    tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved{};
    if (tty_ < 0 || tcgetattr(tty_, &saved) != 0) {
        std::fprintf(stderr, "%s: needs a terminal to run in (/dev/tty: %s)\n", program,
                     std::strerror(errno));
        std::exit(console::kExitCannotStart);
    }
    signals.tty = tty_;
    signals.saved = saved;
    machine_.PrepareRestore();
    int pipeRead = -1;
    if (!stream::OpenSignalPipe(pipeRead)) {
        std::fprintf(stderr, "%s: cannot start: %s\n", program, std::strerror(errno));
        std::exit(console::kExitCannotStart);
    }
    machine_.SetSignalPipe(pipeRead);
    for (int sig : kEndingSignals)
        InstallHandler(sig, OnSignal, SA_RESTART);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        InstallHandler(sig, OnSignal, SA_RESTART);
    for (int sig : kControlSignals)
        InstallHandler(sig, OnSignal, SA_RESTART);
    for (int sig : kCrashSignals)
        InstallHandler(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
    // A file-size limit makes the write fail (EFBIG) and take the
    // short-write report, instead of ending the program half-way.
    console::LetFileSizeLimitFailWrites();

    raw_ = stream::RawModes(saved);
    const int flags = fcntl(tty_, F_GETFL);
    if (flags < 0 || fcntl(tty_, F_SETFL, flags | O_NONBLOCK) != 0 || tcsetattr(tty_, TCSANOW, &raw_) != 0) {
        const int error = errno;
        tcsetattr(tty_, TCSANOW, &saved);
        std::fprintf(stderr, "%s: cannot set up the terminal: %s\n", program, std::strerror(error));
        std::exit(console::kExitCannotStart);
    }

    QuerySize();
    // The start-up exchange, at most once for its wait: the terminal's
    // answers and its terminfo description, and the encoder's settings
    // chosen from them (palette mode where the terminal answered a colour
    // query, unless forced).
    std::string typed;
    const vt::Overrides overrides = ApplyOptions(options);
    vt::TerminalCapabilities capabilities = machine_.Exchange(vt::ProbeBytes(term), false, typed);
    // Where it answered the colour queries: whether its colours can be
    // changed, then those tried set back as they were.
    if (overrides.palette.value_or(true) && capabilities.reportedColours.AnyAnswered()) {
        std::string typedMore;
        vt::TakeColourCheck(machine_.Exchange(vt::ColourCheckBytes(), false, typedMore), capabilities);
        typed += typedMore;
        machine_.Out().Append(vt::UndoColourCheck(term, capabilities));
    }
    vt::ReadTerminfo(term, capabilities);
    setup_ = vt::ChooseSetup(capabilities, {term, std::getenv("COLORTERM"), LocaleIsUtf8()}, overrides);
    if (setup_.encoder.linuxConsole) {
        // The Linux console's colours, read where it is this terminal, are
        // what palette mode fades and gives back; elsewhere those it starts with.
        const std::optional<linuxconsole::ColourMap> map =
            linuxconsole::IsVirtualConsole(tty_) ? linuxconsole::ReadColourMap(tty_) : std::nullopt;
        capabilities.reportedColours = map ? vt::LinuxConsoleColours(*map) : vt::LinuxConsoleColours();
        // On the framebuffer console a colour change repaints nothing by
        // itself: each fade frame is followed by a redraw of the console's
        // cells. Off the console itself (a pseudo-terminal: fbterm, which
        // speaks this language and repaints nothing on a colour change
        // either, or a console reached through ssh) what draws the cells
        // cannot be asked, so the redraw is always added: a console that
        // repaints by itself shows it as nothing.
        setup_.encoder.coloursNeedRedraw =
            !linuxconsole::IsVirtualConsole(tty_) || linuxconsole::ColourChangeNeedsRedraw();
    }
    // The PC font is loaded when the console's own screen first shows, so
    // that the screen that was there fades in its own font.
    if (setup_.encoder.linuxConsole && linuxconsole::IsVirtualConsole(tty_))
        if (std::optional<linuxconsole::Font> found = linuxconsole::ReadFont(tty_))
            userFont_ = std::move(*found);
    // In palette mode the screen that was there stays until the console
    // shows something of its own; otherwise the first update shows the
    // console's screen.
    stream::StreamSetup begin;
    begin.encoder = setup_.encoder;
    begin.reported = capabilities.reportedColours;
    begin.decoder = vt::KeyDecoder(setup_.encoder.utf8, setup_.keys);
    begin.typed = typed;
    begin.modesOn = vt::ModesOn(setup_);
    begin.modesOff = vt::ModesOff(setup_);
    begin.keepStartScreen = setup_.encoder.paletteMode;
    begin.answers = capabilities.answered;
    machine_.Begin(begin);
    return machine_;
}

void TerminalLine::QuerySize() {
    winsize size{};
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        machine_.Resize(size.ws_col, size.ws_row);
    } else {
        // A line without a window size (a serial terminal) is taken as big enough.
        machine_.Resize(console::kScreenColumns, console::kScreenRows);
    }
}

/* On the Linux console the program shows its glyphs in the PC's own font,
   whatever font the console had: loaded for the run where the console lets
   this process (its controlling terminal), the user's font and map given
   back at every way out, but at the end where the user's font leaves the
   console fewer than 80 columns or 25 rows (measured here, in that font):
   then the PC font stays, and the last screen is left standing whole.
   Where the console does not let it, the font stays, and nothing is said. */
void TerminalLine::LoadPcFont() {
    if (userFont_.count == 0 || signals.userFont.load()) return;
    winsize size{};
    signals.keepPcFontAtEnd.store(
        ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
        (size.ws_col < console::kScreenColumns || size.ws_row < console::kScreenRows));
    if (linuxconsole::LoadFont(tty_, linuxconsole::PcFont()))
        signals.userFont.store(&userFont_);
    else
        linuxconsole::LoadFont(tty_, userFont_); // a font taken without its map
}

void TerminalLine::GiveFontBack(bool atEnd) {
    if (const linuxconsole::Font *font = signals.userFont.exchange(nullptr))
        if (!atEnd || !signals.keepPcFontAtEnd.load()) linuxconsole::LoadFont(tty_, *font);
}

void TerminalLine::RestoreChanged(const vt::RestoreSequence &restore) {
    const int next = 1 - signals.current.load();
    signals.restore[next] = restore;
    signals.current.store(next);
}

/* Ending the program cannot wait for the rest of a write. */
Verdict TerminalLine::Ending(SignalSet &pending) {
    for (int sig = 1; sig <= 64; ++sig)
        if ((pending & Bit(sig)) && IsEndingSignal(sig)) {
            Verdict verdict = stream::EndWith(console::ExitBySignal(sig));
            verdict.signal = sig;
            return verdict;
        }
    return stream::kGoOn;
}

void TerminalLine::AtWait(SignalSet &pendingSignals) {
    const SignalSet pending = pendingSignals;
    pendingSignals = 0;
    if (pending & Bit(SIGINT)) machine_.Keys().NoteBreak();
    bool redraw = false;
    // A stop hands the colours back, and what ran meanwhile may set others.
    const bool coloursMayHaveChanged = (pending & (Bit(SIGTSTP) | Bit(SIGCONT))) != 0;
    if (pending & Bit(SIGTSTP)) {
        Suspend();
        // The SIGCONT that woke it is handled here, not once more later.
        machine_.DrainSignals();
        pendingSignals &= ~Bit(SIGCONT);
        redraw = true;
    }
    if (pending & Bit(SIGCONT)) {
        tcsetattr(tty_, TCSANOW, &raw_);
        redraw = true;
    }
    if (pending & (Bit(SIGWINCH) | Bit(SIGCONT) | Bit(SIGTSTP))) {
        QuerySize();
        redraw = true; // every resize: terminals reflow or clear what they showed
    }
    if (redraw) machine_.Repaint(coloursMayHaveChanged);
}

void TerminalLine::Suspend() {
    machine_.Flush(stream::Blocking::Yes);
    machine_.HandBack();
    GiveFontBack(false);
    tcsetattr(tty_, TCSADRAIN, &signals.saved);
    speaker::SpeakerTone(0);
    RaiseWithDefaultAction(SIGTSTP);
    // Going on here after SIGCONT.
    InstallHandler(SIGTSTP, OnSignal, SA_RESTART);
    tcsetattr(tty_, TCSANOW, &raw_);
    // The font may have changed while the program was stopped.
    if (userFont_.count != 0)
        if (std::optional<linuxconsole::Font> found = linuxconsole::ReadFont(tty_))
            userFont_ = std::move(*found);
    LoadPcFont();
    machine_.Out().Append(vt::ModesOn(setup_)); // sent before the repaint that follows
    speaker::SpeakerTone(toneHz_);
}

/* Ctrl+Z stops the program as the stop signal does, at the next wait. */
void TerminalLine::AfterKeys() {
    if (machine_.Keys().decoder.TakeSuspend()) raise(SIGTSTP);
}

void TerminalLine::Tone(int hz) {
    toneHz_ = hz;
    speaker::SpeakerTone(hz);
}

/* Reads and drops whatever the terminal has sent and the program has not
   read, so no typed-ahead or pasted text runs as shell commands after the
   end; bounded, for a paste that is still arriving. */
void TerminalLine::DiscardInput() {
    std::uint8_t bytes[4096];
    for (int reads = 0; reads < 256; ++reads) {
        const ssize_t n = read(tty_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    tcflush(tty_, TCIFLUSH);
}

/* Waits until the terminal has taken what was written, at most for the
   limit: a serial line held by flow control must not keep the program. */
void DrainOutput(int tty) {
    constexpr int kDrainLimitMs = 2000, kStepMs = 10;
    for (int waited = 0; waited < kDrainLimitMs; waited += kStepMs) {
        int unsent = 0;
        if (ioctl(tty, TIOCOUTQ, &unsent) != 0 || unsent <= 0) return;
        poll(nullptr, 0, kStepMs);
    }
}

void TerminalLine::Close() {
    GiveFontBack(true);
    DrainOutput(tty_);
    tcsetattr(tty_, TCSANOW, &signals.saved);
    DiscardInput();
    speaker::CloseSpeaker();
}

/* Whatever the write in progress left half-sent, the restoring sequence
   starts with ESC, which ends any sequence the terminal was inside. It is
   written without waiting: a terminal that reads nothing must not keep the
   program from ending. */
void TerminalLine::Leave(const Verdict &verdict) {
    RestoreFromHandler();
    DiscardInput();
    speaker::CloseSpeaker();
    if (verdict.signal) RaiseWithDefaultAction(verdict.signal);
}

} // namespace

console::Machine &StartTerminal(const options::Options &options) {
    // Made when this machine starts: a program on another machine keeps
    // none of its buffers in memory.
    static TerminalLine line;
    return line.Start(options);
}

} // namespace terminal
