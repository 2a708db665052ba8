// The terminal machine. One record holds the terminal's state. Signals are
// turned into bytes on a pipe that every wait watches beside the terminal,
// so waits stay blocking and everything but a crash is handled on the
// program's own thread; a crash restores the terminal from its handler with
// async-signal-safe calls only, then dies of the same signal.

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
#include <string>

#include "console/console.h"
#include "console/machine.h"
#include "console/terminal/colour_query.h"
#include "console/terminal/descriptor_io.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/probe.h"
#include "console/terminal/screen_encoder.h"

#include "console/speaker/speaker.h"

namespace terminal {

namespace {

constexpr Nanos kSecond = kNanosPerSecond;

/* The exit code when the terminal went away, as a hang-up gives it. */
constexpr int kGoneExitCode = 128 + SIGHUP;

/* Signals whose default action ends the process: the program's thread
   restores the terminal at its next wait, then ends by the same signal.
   The real-time signals, which end it too, join them at start. */
constexpr int kEndingSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR,  SIGIO};
/* Signals of a crash: restored from the handler itself. */
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
/* Signals of the terminal and of job control, handled at the next wait. */
constexpr int kControlSignals[] = {SIGINT, SIGTSTP, SIGCONT, SIGWINCH};

/* A set of signals 1-64 as bits. */
using SignalSet = std::uint64_t;
constexpr SignalSet Bit(int sig) { return SignalSet{1} << (sig - 1); }

bool IsEndingSignal(int sig) {
    for (int ending : kEndingSignals)
        if (sig == ending) return true;
    return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

/* What the signal handlers may touch: plain data, written before they are
   installed or swapped atomically. */
struct SignalRecord {
    int tty = -1;                            /* The terminal's descriptor. */
    int pipeWrite = -1;                      /* Where signals become bytes. */
    termios saved{};                         /* The modes snapshot taken at start. */
    RestoreSequence restore[2] = {};         /* The restoring sequence, double-buffered... */
    std::atomic<int> current{0};             /* ...and which buffer is complete. */
    volatile sig_atomic_t endingPending = 0; /* An ending signal waits for the program's thread. */
};
SignalRecord signals;

/* Async-signal-safe and never blocking: hands the terminal back as it was.
   The terminal's descriptor does not block, so a terminal that reads
   nothing gets what fits of the restoring sequence; the modes come back at
   once and the keys typed ahead are dropped, not left for the shell. */
void RestoreFromHandler() {
    const RestoreSequence &restore = signals.restore[signals.current.load()];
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
    const unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signals.pipeWrite, &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

void Install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

termios RawModes(const termios &saved) {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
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
Overrides ApplyOptions(const options::Options &options) {
    Overrides overrides;
    if (options.palette != options::Palette::Auto)
        overrides.palette = options.palette == options::Palette::On;
    if (options.charset != options::Charset::Auto) overrides.utf8 = options.charset == options::Charset::Utf8;
    if (options.colours == options::Colours::Ansi16) overrides.colours = ColourMode::Ansi16;
    if (options.colours == options::Colours::Indexed256) overrides.colours = ColourMode::Indexed256;
    if (options.colours == options::Colours::TrueColour) overrides.colours = ColourMode::TrueColour;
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

/* Whether a write may wait for the terminal to take it. */
enum class Blocking { Yes, No };

class TerminalMachine final : public console::Machine {
  public:
    void Start(const options::Options &options);

    void Show(const console::Display &display) override;
    void ShowPaletteFrame(const console::Display &display) override;
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    bool TakeBreak() override;
    void Sleep(int ms) override;
    void WaitFrame() override;
    void Tone(int hz) override;
    void Beep() override;
    [[noreturn]] void End(const console::Display &display, int exitCode) override;

  private:
    void HandleSignals();
    void DrainSignals();
    void TakeInput();
    void ReadInput();
    void ExpireEscape();
    bool Flush(Blocking blocking);
    void SendChanges(const console::Display &display, Blocking blocking);
    void TakeOverScreen();
    void Repaint();
    void QuerySize();
    void PrepareRestore();
    void RestoreTerminal();
    void DiscardInput();
    void AskTerminal(std::string &typed);
    void Decode(const std::uint8_t *bytes, std::size_t count);
    void Suspend();
    [[noreturn]] void Finish(int exitCode);
    [[noreturn]] void DieOf(int sig);

    // Palette mode.
    void SendStartScreenColours(const console::Display &display);
    void LeaveStartScreen();

    int tty_ = -1;
    int pipeRead_ = -1;
    termios raw_{};
    EncoderSettings settings_;
    TerminalCapabilities capabilities_; /* What the terminal said at start. */
    TerminalSetup setup_;               /* What is used: detected, with forced choices on top. */
    std::string modesOff_;              /* Hands back the modes switched on at start. */
    KeyInput keys_;                     /* Decoder, Ctrl+C and the Esc wait. */
    ShownScreen shown_{};
    console::DisplaySnapshot last_; /* The display last handed down. */
    Output out_;
    std::size_t sent_ = 0; /* Bytes of out_ already written. */
    int columns_ = console::kScreenColumns, rows_ = console::kScreenRows;
    bool tooSmall_ = false;        /* The notice shows instead of the screen. */
    bool gone_ = false;            /* The terminal went away. */
    SignalSet pendingSignals_ = 0; /* Signals piped, taken at the next signal handling. */
    Nanos frameBase_ = 0;          /* Frame ticks count from here. */
    int toneHz_ = 0;
    bool dying_ = false; /* On the way out after an ending signal. */

    ReportedColours reported_{}; /* Palette mode: the colours the terminal had at start. */
    /* Palette mode: the terminal still shows what was there at start (until
       the console's cells first show something), so palette frames scale
       the terminal's own colours instead of ours. */
    bool startScreen_ = false;
    bool startPaletteKnown_ = false;
    std::uint8_t startPalette_[console::kPaletteSize] = {}; /* The display palette first handed down. */
    ColourValue shownDefault_[2] = {};                      /* The default colours last set... */
    bool defaultKnown_[2] = {};                             /* ...when set. */
};

TerminalMachine machine;

/* Whether a display shows anything but blanks on black: until it does, the
   terminal can keep showing what was there at start. */
bool ShowsSomething(const console::Display &display) {
    for (int cell = 0; cell < console::kCellCount; ++cell) {
        const std::uint8_t code = display.cells[2 * cell], attribute = display.cells[2 * cell + 1];
        if ((code != ' ' && code != 0) || (attribute & 0x70) != 0) return true;
    }
    return false;
}

/* A program started with standard input, output or error closed would
   hand those numbers to the first files it opens (the signal pipe, the
   terminal): they are taken by /dev/null first. */
void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) < 0) std::exit(1);
}

void TerminalMachine::Start(const options::Options &options) {
    OpenMissingStandardDescriptors();
    const char *program = program_invocation_short_name;
    const char *term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) {
        std::fprintf(stderr,
                     "%s: this terminal (TERM=%s) cannot show the screen: it needs cursor addressing\n",
                     program, term && *term ? term : "unset");
        std::exit(1);
    }
    tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios saved{};
    if (tty_ < 0 || tcgetattr(tty_, &saved) != 0) {
        std::fprintf(stderr, "%s: needs a terminal to run in (/dev/tty: %s)\n", program,
                     std::strerror(errno));
        std::exit(1);
    }
    signals.tty = tty_;
    signals.saved = saved;
    PrepareRestore();
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: cannot start: %s\n", program, std::strerror(errno));
        std::exit(1);
    }
    pipeRead_ = pipeEnds[0];
    signals.pipeWrite = pipeEnds[1];
    for (int sig : kEndingSignals)
        Install(sig, OnSignal, SA_RESTART);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        Install(sig, OnSignal, SA_RESTART);
    for (int sig : kControlSignals)
        Install(sig, OnSignal, SA_RESTART);
    for (int sig : kCrashSignals)
        Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
    // A file-size limit makes the write fail (EFBIG) and take the
    // short-write report, instead of ending the program half-way.
    signal(SIGXFSZ, SIG_IGN);

    raw_ = RawModes(saved);
    const int flags = fcntl(tty_, F_GETFL);
    if (flags < 0 || fcntl(tty_, F_SETFL, flags | O_NONBLOCK) != 0 || tcsetattr(tty_, TCSANOW, &raw_) != 0) {
        const int error = errno;
        tcsetattr(tty_, TCSANOW, &saved);
        std::fprintf(stderr, "%s: cannot set up the terminal: %s\n", program, std::strerror(error));
        std::exit(1);
    }

    QuerySize();
    std::string typed;
    AskTerminal(typed);
    ReadTerminfo(term, capabilities_);
    setup_ =
        ChooseSetup(capabilities_, {term, std::getenv("COLORTERM"), LocaleIsUtf8()}, ApplyOptions(options));
    settings_ = setup_.encoder;
    reported_ = capabilities_.reportedColours;
    // After the 16 colours changed, xterm shows them at once only when its
    // default colour is set again.
    if (settings_.paletteMode) settings_.redrawWith = &reported_;
    keys_.decoder = KeyDecoder(settings_.utf8, setup_.keys);
    // Keys typed while the answers came count as typed now.
    for (std::size_t at = 0; at < typed.size() && keys_.decoder.FreeBytes() > 0;) {
        const std::size_t n = std::min(typed.size() - at, keys_.decoder.FreeBytes());
        Decode(reinterpret_cast<const std::uint8_t *>(typed.data() + at), n);
        at += n;
    }
    // In palette mode the screen that was there stays until the console
    // shows something of its own; otherwise the first update shows the
    // console's screen.
    startScreen_ = settings_.paletteMode && !tooSmall_;
    // The restore hands the modes and colours back before they are changed.
    modesOff_ = ModesOff(setup_);
    PrepareRestore();
    out_.Append(ModesOn(setup_));
    frameBase_ = Now();
    if (!startScreen_) TakeOverScreen();
    console::UseMachine(*this);
    console::StartConsole();
}

/* Writes the start-up queries and reads the answers until the closing one
   comes or the wait is over; bytes that were no answer go to typed. */
void TerminalMachine::AskTerminal(std::string &typed) {
    AnswerReader reader;
    out_.Append(ProbeBytes(std::getenv("TERM")));
    Flush(Blocking::Yes);
    const Nanos deadline = Now() + Nanos{kProbeWaitMs} * 1'000'000;
    while (!reader.Done() && !gone_) {
        const Nanos left = deadline - Now();
        if (left <= 0) break;
        pollfd fd = {tty_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>((left + 999'999) / 1'000'000)) <= 0) continue;
        std::uint8_t bytes[512];
        const ssize_t n = read(tty_, bytes, sizeof bytes);
        if (n > 0)
            reader.Feed(bytes, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            gone_ = true;
    }
    reader.Finish();
    typed = reader.Typed();
    capabilities_ = reader.Capabilities();
}

void TerminalMachine::QuerySize() {
    winsize size{};
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
    } else {
        // A line without a window size (a serial terminal) is taken as big enough.
        columns_ = console::kScreenColumns;
        rows_ = console::kScreenRows;
    }
    tooSmall_ = columns_ < console::kScreenColumns || rows_ < console::kScreenRows;
}

void TerminalMachine::PrepareRestore() {
    const int next = 1 - signals.current.load();
    // On the start screen the cursor stays where the shell left it.
    const int column = startScreen_ ? 0 : last_.cursorColumn, row = startScreen_ ? 0 : last_.cursorRow;
    signals.restore[next] =
        EncodeRestore(column, row, modesOff_, settings_.paletteMode ? &reported_ : nullptr);
    signals.current.store(next);
}

/* Writes what is left of out_; false when the terminal cannot take it now. */
bool TerminalMachine::Flush(Blocking blocking) {
    if (!gone_) {
        const WriteOutcome outcome = WritePending(tty_, out_.View(), sent_, blocking == Blocking::Yes,
                                                  pipeRead_, [this] { DrainSignals(); });
        if (outcome == WriteOutcome::Busy) return false;
        if (outcome == WriteOutcome::Gone) gone_ = true; // EIO: the terminal is no more
    }
    out_.Clear();
    sent_ = 0;
    return true;
}

/* Takes the display and sends what changed since the terminal last showed it. */
void TerminalMachine::SendChanges(const console::Display &display, Blocking blocking) {
    last_.Take(display);
    if (!startPaletteKnown_) {
        std::memcpy(startPalette_, display.palette.data(), sizeof startPalette_);
        startPaletteKnown_ = true;
    }
    if (startScreen_ && ShowsSomething(display)) LeaveStartScreen();
    PrepareRestore();
    if (gone_ || tooSmall_) return;
    if (startScreen_) {
        SendStartScreenColours(display);
    } else {
        EncodeUpdate(display, settings_, shown_, out_);
    }
    Flush(blocking);
}

/* After the 16 colours changed: makes every terminal show them at once. */

/* The terminal cleared for our screen, every cell to be sent again; or the
   notice, when it is too small. */
void TerminalMachine::TakeOverScreen() {
    Flush(Blocking::Yes);
    if (tooSmall_)
        EncodeNotice(columns_, rows_, shown_, out_);
    else
        EncodeTakeOver(shown_, out_);
    Flush(Blocking::Yes);
}

/* The whole terminal drawn again: after a resize or a return from a stop. */
void TerminalMachine::Repaint() {
    // The terminal's colours were handed back on the way here, or may have been.
    ForgetColours(shown_.colours);
    defaultKnown_[0] = defaultKnown_[1] = false;
    if (startScreen_ && tooSmall_) LeaveStartScreen();
    if (!startScreen_) TakeOverScreen();
    SendChanges(last_.View(), Blocking::Yes);
}

/* The start-up exchange, at most kProbeWaitMs once: the terminal's answers
   and its terminfo description, and the encoder's settings chosen from
   them (palette mode where the terminal answered a colour query, unless
   forced). Keys typed meanwhile go to the key decoder. */
/* Palette mode on the start screen: the terminal's own colours, as it
   reported them, scaled by how far the display palette stands below the
   palette it started with, so that a fade darkens what was there. */
void TerminalMachine::SendStartScreenColours(const console::Display &display) {
    long now = 0, start = 0;
    for (int colour = 0; colour < 16; ++colour)
        for (int k = 0; k < 3; ++k) {
            const int at = 3 * console::kPaletteEntryOfColour[colour] + k;
            now += display.palette[at];
            start += startPalette_[at];
        }
    if (start == 0) start = now = 1;
    ColourValue slots[16];
    for (int slot = 0; slot < 16; ++slot) {
        if (reported_.slot[slot].known) {
            slots[slot] = ScaleColour(reported_.slot[slot].rgb, now, start);
        } else {
            // A colour the terminal did not report is left as it is.
            slots[slot] = shown_.colours.slot[slot];
            shown_.colours.known[slot] = true;
        }
    }
    EncodeColours(slots, shown_.colours, out_);
    const ReportedColours::Entry *defaults[2] = {&reported_.foreground, &reported_.background};
    for (int k = 0; k < 2; ++k) {
        if (!defaults[k]->known) continue;
        const ColourValue scaled = ScaleColour(defaults[k]->rgb, now, start);
        if (defaultKnown_[k] && shownDefault_[k] == scaled) continue;
        out_.Append(k == 0 ? "\x1b]10;" : "\x1b]11;");
        AppendColourValue(scaled, out_);
        out_.Append("\x1b\\");
        shownDefault_[k] = scaled;
        defaultKnown_[k] = true;
    }
}

/* The console shows something of its own: the terminal's default colours
   back as reported, and the terminal is ours from here on. */
void TerminalMachine::LeaveStartScreen() {
    startScreen_ = false;
    const ReportedColours::Entry *defaults[2] = {&reported_.foreground, &reported_.background};
    for (int k = 0; k < 2; ++k) {
        if (!defaultKnown_[k]) continue;
        out_.Append(k == 0 ? "\x1b]10;" : "\x1b]11;");
        out_.Append(defaults[k]->text);
        out_.Append("\x1b\\");
        defaultKnown_[k] = false;
    }
    if (gone_) return;
    TakeOverScreen();
}

void TerminalMachine::DrainSignals() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(pipeRead_, bytes, sizeof bytes);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k)
            if (bytes[k] >= 1 && bytes[k] <= 64) pendingSignals_ |= Bit(bytes[k]);
    }
    // Ending the program cannot wait for the rest of a write.
    if (dying_) return;
    for (int sig = 1; sig <= 64; ++sig)
        if ((pendingSignals_ & Bit(sig)) && IsEndingSignal(sig)) DieOf(sig);
}

void TerminalMachine::HandleSignals() {
    DrainSignals();
    const SignalSet pending = pendingSignals_;
    pendingSignals_ = 0;
    if (pending & Bit(SIGINT)) keys_.NoteBreak();
    bool redraw = false;
    if (pending & Bit(SIGTSTP)) {
        Suspend();
        // The SIGCONT that woke it is handled here, not once more later.
        DrainSignals();
        pendingSignals_ &= ~Bit(SIGCONT);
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
    if (redraw) Repaint();
}

void TerminalMachine::Suspend() {
    Flush(Blocking::Yes);
    RestoreTerminal();
    speaker::SpeakerTone(0);
    RaiseWithDefaultAction(SIGTSTP);
    // Going on here after SIGCONT.
    Install(SIGTSTP, OnSignal, SA_RESTART);
    tcsetattr(tty_, TCSANOW, &raw_);
    out_.Append(ModesOn(setup_)); // sent before the repaint that follows
    speaker::SpeakerTone(toneHz_);
}

/* Bytes from the terminal into keys. Keys typed while the notice hides the
   screen are dropped: nobody can see what they would type into. Ctrl+Z
   stops the program as the stop signal does, at the next wait. */
void TerminalMachine::Decode(const std::uint8_t *bytes, std::size_t count) {
    const std::size_t before = keys_.decoder.QueuedKeys();
    keys_.Feed(bytes, count);
    if (tooSmall_) keys_.decoder.DropKeysAfter(before);
    if (keys_.decoder.TakeSuspend()) raise(SIGTSTP);
}

void TerminalMachine::ReadInput() {
    if (!gone_ && !ReadAvailable(
                      tty_, [this] { return keys_.decoder.FreeBytes(); },
                      [this](const std::uint8_t *bytes, std::size_t n) { Decode(bytes, n); }))
        gone_ = true; // end of file or EIO: the terminal went away
    // The terminal went away (a closed window, a dropped connection): the
    // program ends as a hang-up ends it, at a wait, so never half-way
    // through writing a file.
    if (gone_) Finish(kGoneExitCode);
}

void TerminalMachine::ExpireEscape() {
    if (!keys_.EscapeDue()) return;
    const std::size_t before = keys_.decoder.QueuedKeys();
    keys_.decoder.Expire();
    if (tooSmall_) keys_.decoder.DropKeysAfter(before);
}

/* Signals first, then every byte the terminal has sent, then the end of a
   lone Esc's wait: what each wait does before it looks for keys. */
void TerminalMachine::TakeInput() {
    HandleSignals();
    ReadInput();
    ExpireEscape();
}

void TerminalMachine::Show(const console::Display &display) {
    HandleSignals();
    Flush(Blocking::Yes);
    SendChanges(display, Blocking::Yes);
}

bool TerminalMachine::KeyAvailable() {
    TakeInput();
    return keys_.Available();
}

std::uint8_t TerminalMachine::ReadKey() {
    for (;;) {
        TakeInput();
        std::uint8_t key;
        if (keys_.Next(key)) return key;
        pollfd fds[2] = {{tty_, POLLIN, 0}, {pipeRead_, POLLIN, 0}};
        poll(fds, 2, keys_.EscapeLeftMs());
    }
}

bool TerminalMachine::TakeBreak() { return keys_.TakeBreak(); }

void TerminalMachine::Sleep(int ms) {
    const Nanos deadline = Now() + Nanos{ms} * 1'000'000;
    for (;;) {
        TakeInput();
        const Nanos now = Now();
        if (now >= deadline) return;
        // Typed keys are taken in while sleeping, so Ctrl+C is noted at once.
        pollfd fds[2] = {{tty_, static_cast<short>(keys_.decoder.FreeBytes() > 0 ? POLLIN : 0), 0},
                         {pipeRead_, POLLIN, 0}};
        const Nanos until = keys_.WaitUntil(deadline);
        const timespec timeout = ToTimespec(until > now ? until - now : 0);
        ppoll(fds, 2, &timeout, nullptr);
    }
}

void TerminalMachine::WaitFrame() {
    HandleSignals();
    // Frame ticks stand at fixed times; the next one strictly after now.
    const Nanos sinceBase = Now() - frameBase_;
    const timespec at =
        ToTimespec(frameBase_ + console::FrameTickTime(console::FirstTickAfter(sinceBase, kSecond), kSecond));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
        HandleSignals();
    ReadInput();
}

void TerminalMachine::ShowPaletteFrame(const console::Display &display) {
    HandleSignals();
    // A terminal still busy with the last frame misses this one: the next
    // update brings it all, so frames are dropped, never delayed.
    if (!Flush(Blocking::No)) {
        last_.Take(display);
        return;
    }
    SendChanges(display, Blocking::No);
}

void TerminalMachine::Tone(int hz) {
    toneHz_ = hz;
    speaker::SpeakerTone(hz);
}

void TerminalMachine::Beep() {
    Flush(Blocking::Yes);
    out_.Append('\a');
    Flush(Blocking::Yes);
}

void TerminalMachine::RestoreTerminal() {
    PrepareRestore();
    out_.Append(signals.restore[signals.current.load()].View());
    Flush(Blocking::Yes);
    tcsetattr(tty_, TCSADRAIN, &signals.saved);
}

/* Reads and drops whatever the terminal has sent and the program has not
   read, so no typed-ahead or pasted text runs as shell commands after the
   end; bounded, for a paste that is still arriving. */
void TerminalMachine::DiscardInput() {
    std::uint8_t bytes[4096];
    for (int reads = 0; reads < 256; ++reads) {
        const ssize_t n = read(tty_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    tcflush(tty_, TCIFLUSH);
}

void TerminalMachine::Finish(int exitCode) {
    Flush(Blocking::Yes);
    RestoreTerminal();
    DiscardInput();
    speaker::CloseSpeaker();
    std::exit(exitCode);
}

void TerminalMachine::DieOf(int sig) {
    dying_ = true;
    // Whatever the write in progress left half-sent, the restoring sequence
    // starts with ESC, which ends any sequence the terminal was inside. It
    // is written without waiting: a terminal that reads nothing must not
    // keep the program from ending.
    out_.Clear();
    sent_ = 0;
    PrepareRestore();
    RestoreFromHandler();
    DiscardInput();
    speaker::CloseSpeaker();
    RaiseWithDefaultAction(sig);
    _exit(128 + sig);
}

void TerminalMachine::End(const console::Display &display, int exitCode) {
    HandleSignals();
    Flush(Blocking::Yes);
    SendChanges(display, Blocking::Yes);
    Finish(exitCode);
}

} // namespace

void StartTerminal(const options::Options &options) { machine.Start(options); }

} // namespace terminal
