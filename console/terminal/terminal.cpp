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

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "console/console.h"
#include "console/machine.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/screen_encoder.h"

#include "console/speaker/speaker.h"

namespace terminal {

namespace {

using Nanos = std::int64_t;
constexpr Nanos kSecond = 1'000'000'000;
constexpr int kFramesPerSecond = 70;

/* Signals that end the program after the terminal is restored. */
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
/* Signals of a crash: restored from the handler itself. */
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
/* Signals handled on the program's thread at its next wait. */
constexpr int kPipedSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGINT, SIGTSTP, SIGCONT, SIGWINCH};

Nanos Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanos{now.tv_sec} * kSecond + now.tv_nsec;
}

timespec ToTimespec(Nanos t) {
    timespec time;
    time.tv_sec = static_cast<time_t>(t / kSecond);
    time.tv_nsec = static_cast<long>(t % kSecond);
    return time;
}

bool IsEndingSignal(int sig) {
    for (int ending : kEndingSignals)
        if (sig == ending) return true;
    return false;
}

/* What the signal handlers may touch: plain data, written before they are
   installed or swapped atomically. */
struct SignalRecord {
    int tty = -1;             /* The terminal's descriptor. */
    int pipeWrite = -1;       /* Where signals become bytes. */
    termios saved{};          /* The modes snapshot taken at start. */
    char restore[2][64] = {}; /* The restoring sequence, double-buffered... */
    int restoreLength[2] = {};
    std::atomic<int> current{0};             /* ...and which buffer is complete. */
    volatile sig_atomic_t endingPending = 0; /* An ending signal waits for the program's thread. */
};
SignalRecord signals;

/* Async-signal-safe: hands the terminal back as it was. */
void RestoreFromHandler() {
    const int which = signals.current.load();
    ssize_t ignored =
        write(signals.tty, signals.restore[which], static_cast<std::size_t>(signals.restoreLength[which]));
    (void)ignored;
    tcsetattr(signals.tty, TCSANOW, &signals.saved);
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

/* Standard output written through the console, as on the PC. */
ssize_t WriteToConsole(void *, const char *bytes, std::size_t size) {
    console::WriteText(std::string_view(bytes, size));
    return static_cast<ssize_t>(size);
}

class ConsoleStreamBuffer final : public std::streambuf {
  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char byte = traits_type::to_char_type(c);
            console::WriteText(std::string_view(&byte, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *bytes, std::streamsize size) override {
        console::WriteText(std::string_view(bytes, static_cast<std::size_t>(size)));
        return size;
    }
};

/* The command line's choices over what the terminal and locale suggest. */
void ApplyOptions(const options::Options &options, EncoderSettings &settings) {
    if (options.charset != options::Charset::Auto) settings.utf8 = options.charset == options::Charset::Utf8;
    if (options.colours == options::Colours::Ansi16) settings.colours = ColourMode::Ansi16;
    if (options.colours == options::Colours::Indexed256) settings.colours = ColourMode::Indexed256;
    if (options.colours == options::Colours::TrueColour) settings.colours = ColourMode::TrueColour;
    if (!options.sound) speaker::DisableSpeaker();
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

class TerminalMachine final : public console::Machine {
  public:
    void Start(const options::Options &options);

    void Present() override;
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    void Sleep(int ms) override;
    void WaitFrame() override;
    void PaletteWritten() override;
    void Tone(int hz) override;
    void Beep() override;
    [[noreturn]] void End(int exitCode) override;

  private:
    void Service();
    void DrainSignals();
    void ReadInput();
    void ExpireEscape();
    int EscapeWaitLeftMs() const;
    bool WritePending(bool block);
    void Update(bool block);
    void Redraw();
    void QuerySize();
    void PrepareRestore();
    void RestoreTerminal();
    void Suspend();
    void SpeakerTone(int hz);
    [[noreturn]] void Finish(int exitCode);
    [[noreturn]] void DieOf(int sig);

    int tty_ = -1;
    int pipeRead_ = -1;
    termios raw_{};
    EncoderSettings settings_;
    KeyDecoder decoder_{true};
    ShownScreen shown_{};
    Output out_;
    Output restoreOut_;    /* The restoring sequence being built. */
    std::size_t sent_ = 0; /* Bytes of out_ already written. */
    int columns_ = console::kScreenColumns, rows_ = console::kScreenRows;
    bool tooSmall_ = false;       /* The notice shows instead of the screen. */
    bool gone_ = false;           /* The terminal went away. */
    bool breakKey_ = false;       /* A SIGINT waits to end a key read. */
    unsigned pendingSignals_ = 0; /* Bit per piped signal, taken at the next service. */
    Nanos escapeSince_ = 0;       /* When the pending sequence's last byte came. */
    Nanos frameBase_ = 0;         /* Frame ticks count from here. */
    int toneHz_ = 0;
    bool dying_ = false; /* On the way out after an ending signal. */
    FILE *originalStdout_ = nullptr;
    std::streambuf *originalCout_ = nullptr;
    ConsoleStreamBuffer coutBuffer_;
};

TerminalMachine machine;

void TerminalMachine::Start(const options::Options &options) {
    const char *program = program_invocation_short_name;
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
    for (int sig : kPipedSignals)
        Install(sig, OnSignal, SA_RESTART);
    for (int sig : kCrashSignals)
        Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER);

    raw_ = RawModes(saved);
    const int flags = fcntl(tty_, F_GETFL);
    if (flags < 0 || fcntl(tty_, F_SETFL, flags | O_NONBLOCK) != 0 || tcsetattr(tty_, TCSANOW, &raw_) != 0) {
        const int error = errno;
        tcsetattr(tty_, TCSANOW, &saved);
        std::fprintf(stderr, "%s: cannot set up the terminal: %s\n", program, std::strerror(error));
        std::exit(1);
    }

    settings_.colours = ColourModeFor(std::getenv("TERM"), std::getenv("COLORTERM"));
    settings_.utf8 = LocaleIsUtf8();
    ApplyOptions(options, settings_);
    decoder_ = KeyDecoder(settings_.utf8);
    frameBase_ = Now();
    QuerySize();

    console::UseMachine(*this);
    console::StartConsole();
    originalStdout_ = stdout;
    if (FILE *toConsole = fopencookie(nullptr, "w", {nullptr, WriteToConsole, nullptr, nullptr})) {
        setvbuf(toConsole, nullptr, _IONBF, 0);
        stdout = toConsole;
    }
    originalCout_ = std::cout.rdbuf(&coutBuffer_);
    Redraw();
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
    Output &restore = restoreOut_;
    restore.Clear();
    EncodeRestore(console::Console.cursorColumn > 0 ? console::Console.cursorColumn : 1,
                  console::Console.cursorRow > 0 ? console::Console.cursorRow : 1, restore);
    const int next = 1 - signals.current.load();
    std::memcpy(signals.restore[next], restore.Data(), restore.Size());
    signals.restoreLength[next] = static_cast<int>(restore.Size());
    signals.current.store(next);
}

/* Writes what is left of out_; false when the terminal cannot take it now. */
bool TerminalMachine::WritePending(bool block) {
    while (sent_ < out_.Size()) {
        if (gone_) {
            sent_ = out_.Size();
            break;
        }
        const ssize_t n = write(tty_, out_.Data() + sent_, out_.Size() - sent_);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!block) return false;
            pollfd fds[2] = {{tty_, POLLOUT, 0}, {pipeRead_, POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) DrainSignals();
        } else {
            gone_ = true; // EIO: the terminal is no more
        }
    }
    out_.Clear();
    sent_ = 0;
    return true;
}

void TerminalMachine::Update(bool block) {
    if (gone_ || tooSmall_) return;
    EncodeUpdate(console::Console, settings_, shown_, out_);
    PrepareRestore();
    WritePending(block);
}

void TerminalMachine::Redraw() {
    WritePending(true);
    if (tooSmall_) {
        EncodeNotice(columns_, rows_, shown_, out_);
        WritePending(true);
        return;
    }
    EncodeTakeOver(shown_, out_);
    Update(true);
}

void TerminalMachine::DrainSignals() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(pipeRead_, bytes, sizeof bytes);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k)
            pendingSignals_ |= 1u << (bytes[k] & 31);
    }
    // Ending the program cannot wait for the rest of a write.
    if (dying_) return;
    for (int sig : kEndingSignals)
        if (pendingSignals_ & (1u << sig)) DieOf(sig);
}

void TerminalMachine::Service() {
    DrainSignals();
    const unsigned pending = pendingSignals_;
    pendingSignals_ = 0;
    if (pending & (1u << SIGINT)) {
        console::RequestBreak();
        breakKey_ = true;
    }
    bool redraw = false;
    if (pending & (1u << SIGTSTP)) {
        Suspend();
        // The SIGCONT that woke it is handled here, not once more later.
        DrainSignals();
        pendingSignals_ &= ~(1u << SIGCONT);
        redraw = true;
    }
    if (pending & (1u << SIGCONT)) {
        tcsetattr(tty_, TCSANOW, &raw_);
        redraw = true;
    }
    if (pending & ((1u << SIGWINCH) | (1u << SIGCONT) | (1u << SIGTSTP))) {
        QuerySize();
        redraw = true; // every resize: terminals reflow or clear what they showed
    }
    if (redraw) Redraw();
}

void TerminalMachine::Suspend() {
    WritePending(true);
    RestoreTerminal();
    const int hz = toneHz_;
    SpeakerTone(0);
    RaiseWithDefaultAction(SIGTSTP);
    // Going on here after SIGCONT.
    Install(SIGTSTP, OnSignal, SA_RESTART);
    tcsetattr(tty_, TCSANOW, &raw_);
    SpeakerTone(hz);
}

void TerminalMachine::ReadInput() {
    std::uint8_t bytes[256];
    while (!gone_ && decoder_.FreeBytes() > 0) {
        std::size_t room = decoder_.FreeBytes();
        if (room > sizeof bytes) room = sizeof bytes;
        const ssize_t n = read(tty_, bytes, room);
        if (n > 0) {
            decoder_.Feed(bytes, static_cast<std::size_t>(n));
            if (decoder_.Pending()) escapeSince_ = Now();
            if (decoder_.TakeBreak()) console::RequestBreak();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            gone_ = true; // end of file or EIO: the terminal went away
        }
    }
    if (gone_) Finish(0);
}

int TerminalMachine::EscapeWaitLeftMs() const {
    const Nanos left = escapeSince_ + Nanos{kEscapeWaitMs} * 1'000'000 - Now();
    return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

void TerminalMachine::ExpireEscape() {
    if (decoder_.Pending() && EscapeWaitLeftMs() == 0) decoder_.Expire();
}

void TerminalMachine::Present() {
    Service();
    WritePending(true);
    Update(true);
}

bool TerminalMachine::KeyAvailable() {
    Service();
    ReadInput();
    ExpireEscape();
    return breakKey_ || decoder_.HasKey();
}

std::uint8_t TerminalMachine::ReadKey() {
    for (;;) {
        Service();
        ReadInput();
        ExpireEscape();
        if (breakKey_) {
            breakKey_ = false;
            return 3;
        }
        if (decoder_.HasKey()) return decoder_.PopKey();
        pollfd fds[2] = {{tty_, POLLIN, 0}, {pipeRead_, POLLIN, 0}};
        poll(fds, 2, decoder_.Pending() ? EscapeWaitLeftMs() : -1);
    }
}

void TerminalMachine::Sleep(int ms) {
    const Nanos deadline = Now() + Nanos{ms} * 1'000'000;
    for (;;) {
        Service();
        ReadInput();
        ExpireEscape();
        const Nanos now = Now();
        if (now >= deadline) return;
        // Typed keys are taken in while sleeping, so Ctrl+C is noted at once.
        pollfd fds[2] = {{tty_, static_cast<short>(decoder_.FreeBytes() > 0 ? POLLIN : 0), 0},
                         {pipeRead_, POLLIN, 0}};
        Nanos until = deadline;
        if (decoder_.Pending()) {
            const Nanos escapeEnd = escapeSince_ + Nanos{kEscapeWaitMs} * 1'000'000;
            if (escapeEnd < until) until = escapeEnd;
        }
        const timespec timeout = ToTimespec(until > now ? until - now : 0);
        ppoll(fds, 2, &timeout, nullptr);
    }
}

void TerminalMachine::WaitFrame() {
    Service();
    // Frame ticks stand at fixed times; the next one strictly after now.
    const Nanos now = Now();
    const std::int64_t tick = (now - frameBase_) * kFramesPerSecond / kSecond + 1;
    const timespec at = ToTimespec(frameBase_ + tick * kSecond / kFramesPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
        Service();
    ReadInput();
}

void TerminalMachine::PaletteWritten() {
    Service();
    // A terminal still busy with the last frame misses this one: the next
    // update brings it all, so frames are dropped, never delayed.
    if (!WritePending(false)) return;
    Update(false);
}

void TerminalMachine::SpeakerTone(int hz) {
    speaker::SpeakerTone(hz);
}

void TerminalMachine::Tone(int hz) {
    toneHz_ = hz;
    SpeakerTone(hz);
}

void TerminalMachine::Beep() {
    WritePending(true);
    out_.Append('\a');
    WritePending(true);
}

void TerminalMachine::RestoreTerminal() {
    Output &restore = restoreOut_;
    restore.Clear();
    EncodeRestore(console::Console.cursorColumn, console::Console.cursorRow, restore);
    out_.Append(restore.View());
    WritePending(true);
    tcsetattr(tty_, TCSADRAIN, &signals.saved);
}

void TerminalMachine::Finish(int exitCode) {
    WritePending(true);
    RestoreTerminal();
    speaker::CloseSpeaker();
    std::cout.flush();
    std::cout.rdbuf(originalCout_);
    stdout = originalStdout_;
    std::exit(exitCode);
}

void TerminalMachine::DieOf(int sig) {
    dying_ = true;
    // Whatever the write in progress left half-sent, the restoring sequence
    // starts with ESC, which ends any sequence the terminal was inside.
    out_.Clear();
    sent_ = 0;
    RestoreTerminal();
    speaker::CloseSpeaker();
    RaiseWithDefaultAction(sig);
    _exit(128 + sig);
}

void TerminalMachine::End(int exitCode) { Finish(exitCode); }

} // namespace

void StartTerminal(const options::Options &options) { machine.Start(options); }

} // namespace terminal
