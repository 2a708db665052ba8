// The pseudo-terminal harness: the program runs under a job-control parent
// in a new session on the pty's slave side; everything it writes is read
// from the master side into libvterm.

#include "tests/support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "console/console.h"
#include "console/cp437.h"

extern char **environ;

namespace ptytest {

namespace {

/* What the job-control parent reports about the program, one record each. */
struct StatusEvent {
    enum Kind : int { Pid, Stopped, Continued, Exited, Signalled } kind;
    int value;
};

using Clock = std::chrono::steady_clock;

/* How often a wait looks at its predicate when no output comes. */
constexpr int kPredicatePollMs = 20;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string NameOf(const std::string &entry) { return entry.substr(0, entry.find('=')); }

bool LocaleIsUtf8(const std::vector<std::string> &environment) {
    std::string value;
    for (const char *name : {"LANG", "LC_CTYPE", "LC_ALL"}) // later ones take precedence
        for (const std::string &entry : environment)
            if (NameOf(entry) == name && entry.size() > std::strlen(name) + 1)
                value = entry.substr(std::strlen(name) + 1);
    for (char &c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
}

std::string ValueOf(const std::vector<std::string> &environment, const char *name) {
    for (const std::string &entry : environment)
        if (NameOf(entry) == name) return entry.substr(entry.find('=') + 1);
    return "";
}

std::vector<std::string> BuildEnvironment(const std::vector<std::string> &extra) {
    static const char *const kNotInherited[] = {"TERM",     "COLORTERM", "LANG",   "LC_ALL",
                                                "LC_CTYPE", "LINES",     "COLUMNS"};
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool inherited = true;
        for (const char *name : kNotInherited)
            if (NameOf(text) == name) inherited = false;
        if (inherited) environment.push_back(text);
    }
    auto set = [&](const std::string &entry) {
        const std::string name = NameOf(entry);
        std::erase_if(environment, [&](const std::string &e) { return NameOf(e) == name; });
        if (entry.find('=') != std::string::npos) environment.push_back(entry);
    };
    for (const char *entry : {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"})
        set(entry);
    for (const std::string &entry : extra)
        set(entry);
    return environment;
}

void WriteAll(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Report(int fd, StatusEvent::Kind kind, int value) {
    const StatusEvent event{kind, value};
    WriteAll(fd, &event, sizeof event);
}

/* The job-control parent: a session leader whose controlling terminal is
   the pty; it starts the program as the foreground process group (as a
   shell does) and reports every change of its state. Never returns. */
[[noreturn]] void RunJob(const char *slaveName, int statusFd, char *const argv[], char *const envp[],
                         const char *workingDirectory) {
    setsid();
    const int tty = open(slaveName, O_RDWR);
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    dup2(statusFd, 3);
    fcntl(3, F_SETFD, FD_CLOEXEC);
    close_range(4, ~0U, 0);
    // The terminal going away must reach the program, not end its parent.
    signal(SIGHUP, SIG_IGN);

    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTTOU);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        tcsetpgrp(0, getpid());
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (workingDirectory[0] && chdir(workingDirectory) != 0) _exit(126);
        execve(argv[0], argv, envp);
        const char message[] = "ptytest: cannot start the program\r\n";
        WriteAll(2, message, sizeof message - 1);
        _exit(127);
    }
    setpgid(program, program);
    Report(3, StatusEvent::Pid, program);
    for (;;) {
        int status = 0;
        if (waitpid(program, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) continue;
            _exit(0);
        }
        if (WIFSTOPPED(status)) {
            Report(3, StatusEvent::Stopped, WSTOPSIG(status));
        } else if (WIFCONTINUED(status)) {
            Report(3, StatusEvent::Continued, 0);
        } else if (WIFEXITED(status)) {
            Report(3, StatusEvent::Exited, WEXITSTATUS(status));
            _exit(0);
        } else if (WIFSIGNALED(status)) {
            Report(3, StatusEvent::Signalled, WTERMSIG(status));
            _exit(0);
        }
    }
}

std::string Hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFF);
    return text;
}

std::string CodePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

} // namespace

struct Session::Impl {
    explicit Impl(Session *owner)
        : session(owner),
          terminal(owner->rows_, owner->columns_, owner->utf8_,
                   {[this](const char *bytes, std::size_t length) { Output(bytes, length, this); },
                    [this](VTermProp prop, const VTermValue &value) { SetTermProp(prop, value); },
                    [this] { ++session->bells_; }, true, false}) {}

    Session *session;
    testsupport::VtermScreen terminal;
    bool capturing = false; /* Replies go to capture instead of the program. */
    std::string capture;

    std::string held; /* The start of a UTF-8 character or control sequence that the last read cut. */

    /* What the terminal does with a control sequence of the program's
       (body: between CSI and the final byte): the answer it sends, and
       whether libvterm is to see the sequence too. */
    struct Action {
        std::string answer;
        bool pass = true;
    };
    Action Act(std::string_view body, char final) {
        KeyboardModes &modes = session->keyboard_;
        const Answers answers = session->answers_;
        if (final == 'u' && !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<')) {
            // The kitty keyboard protocol: query, push, pop.
            if (body[0] == '>') ++modes.kittyFlagsPushed;
            if (body[0] == '<')
                modes.kittyFlagsPushed -= body.size() > 1 ? std::stoi(std::string(body.substr(1))) : 1;
            if (body[0] == '?' && answers == Answers::Kitty) return {"[?0u", false};
            return {"", false};
        }
        if (final == 'm' && body == "?4") return {answers == Answers::Xterm ? "[>4;0m" : "", false};
        if (final == 'm' && body.rfind(">4", 0) == 0) {
            modes.modifyOtherKeys = body.size() > 3 ? std::stoi(std::string(body.substr(3))) : 0;
            return {"", false};
        }
        if (body == "?1036" && (final == 'h' || final == 'l')) modes.metaSendsEscape = final == 'h';
        if (body == "?1036$" && final == 'p' && answers == Answers::Xterm)
            return {modes.metaSendsEscape ? "[?1036;1$y" : "[?1036;2$y", false};
        return {};
    }

    /* Where the text stops being whole: a control sequence without its
       final byte yet, or (libvterm turns a UTF-8 character split across
       two writes into U+FFFD) a character that the end of a read cut. */
    static std::size_t WholeLength(const std::string &text, bool utf8) {
        const std::size_t escape = text.rfind('\x1b');
        if (escape != std::string::npos && text.size() - escape < 64) {
            if (escape + 1 == text.size()) return escape;
            if (text[escape + 1] == '[') {
                std::size_t k = escape + 2;
                while (k < text.size() && !(text[k] >= 0x40 && text[k] <= 0x7E))
                    ++k;
                if (k == text.size()) return escape;
            }
        }
        if (!utf8) return text.size();
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
            if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
            if (c >= 0xC0) {
                const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                if (back < length) return text.size() - back;
            }
            break;
        }
        return text.size();
    }

    void Feed(std::string_view bytes, bool utf8) {
        std::string text = held + std::string(bytes);
        const std::size_t whole = WholeLength(text, utf8);
        held = text.substr(whole);
        text.resize(whole);
        // Up to each sequence the terminal acts on, libvterm reads the text;
        // an answer goes back after the sequence, in order with libvterm's own.
        std::size_t given = 0;
        for (std::size_t at = 0; at + 1 < text.size(); ++at) {
            if (text[at] != '\x1b' || text[at + 1] != '[') continue;
            std::size_t end = at + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
                ++end;
            if (end == text.size()) break;
            const Action action = Act(std::string_view(text).substr(at + 2, end - at - 2), text[end]);
            if (!action.pass || !action.answer.empty()) {
                terminal.Write(std::string_view(text).substr(given, (action.pass ? end + 1 : at) - given));
                given = end + 1;
                if (!action.answer.empty() && session->answers_ != Answers::Nothing)
                    Output(action.answer.data(), action.answer.size(), this);
            }
            at = end;
        }
        terminal.Write(std::string_view(text).substr(given));
    }

    static void Output(const char *bytes, std::size_t length, void *user) {
        Impl *impl = static_cast<Impl *>(user);
        if (impl->capturing) {
            impl->capture.append(bytes, length);
        } else if (impl->session->answers_ == Answers::Nothing) {
            // A terminal that never answers.
        } else if (impl->session->master_ >= 0) {
            WriteAll(impl->session->master_, bytes, length);
        }
    }
    void SetTermProp(VTermProp prop, const VTermValue &value) {
        switch (prop) {
        case VTERM_PROP_CURSORBLINK:
            session->cursorBlink_ = value.boolean;
            break;
        case VTERM_PROP_CURSORSHAPE:
            session->cursorShape_ = value.number;
            break;
        case VTERM_PROP_ALTSCREEN:
            if (value.boolean) session->alternateScreenUsed_ = true;
            break;
        default:
            break;
        }
    }

    std::unique_ptr<testsupport::ColourEmulation> colours;
};

std::string Describe(const ProgramStatus &status) {
    switch (status.kind) {
    case ProgramStatus::Running:
        return "running";
    case ProgramStatus::Stopped:
        return "stopped by signal " + std::to_string(status.value) + " (" + strsignal(status.value) + ")";
    case ProgramStatus::Exited:
        return "exited with code " + std::to_string(status.value);
    case ProgramStatus::Signalled:
        return "killed by signal " + std::to_string(status.value) + " (" + strsignal(status.value) + ")";
    }
    return "?";
}

Session::Session(const SessionOptions &options) : columns_(options.columns), rows_(options.rows) {
    const std::vector<std::string> environment = BuildEnvironment(options.environment);
    utf8_ = options.terminalUtf8.value_or(LocaleIsUtf8(environment));
    answers_ = options.answers;
    // libvterm reports its pen back with the 24-bit colour the start set:
    // the environment decides only where nothing answers.
    colourMode_ = answers_ != Answers::Nothing ? vt::ColourMode::TrueColour
                                               : vt::ColourModeFor(ValueOf(environment, "TERM").c_str(),
                                                                   ValueOf(environment, "COLORTERM").c_str());

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error(std::string("ptytest: no pseudo-terminal: ") + std::strerror(errno));
    char slaveName[128];
    if (ptsname_r(master_, slaveName, sizeof slaveName) != 0)
        throw std::runtime_error("ptytest: no slave name");
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0 || tcgetattr(slave_, &initialTermios_) != 0)
        throw std::runtime_error("ptytest: cannot open the slave side");

    // Everything the child needs is prepared before the fork.
    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv, envp;
    for (std::string &arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = environment;
    for (std::string &entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) throw std::runtime_error("ptytest: no pipe");
    jobPid_ = fork();
    if (jobPid_ < 0) throw std::runtime_error("ptytest: cannot fork");
    if (jobPid_ == 0)
        RunJob(slaveName, status[1], argv.data(), envp.data(), options.workingDirectory.c_str());
    close(status[1]);
    statusPipe_ = status[0];

    impl_ = new Impl(this);
    Impl *impl = impl_;
    impl_->colours = std::make_unique<testsupport::ColourEmulation>(
        impl_->terminal.Vt(), options.colours,
        [impl](std::string_view reply) { Impl::Output(reply.data(), reply.size(), impl); });

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (programPid_ < 0 && RemainingMs(deadline) > 0)
        Pump(RemainingMs(deadline));
    if (programPid_ < 0) throw std::runtime_error("ptytest: the program did not start");
}

Session::~Session() {
    if (programPid_ > 0 && (status_.kind == ProgramStatus::Running || status_.kind == ProgramStatus::Stopped))
        kill(programPid_, SIGKILL);
    if (jobPid_ > 0) {
        // Keep reading so that a program blocked on output can die.
        int status = 0;
        while (waitpid(jobPid_, &status, WNOHANG) == 0)
            Pump(20);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (statusPipe_ >= 0) close(statusPipe_);
    delete impl_;
}

void Session::ReadStatusEvents() {
    StatusEvent event{};
    const ssize_t n = read(statusPipe_, &event, sizeof event);
    if (n != static_cast<ssize_t>(sizeof event)) {
        if (n == 0) {
            close(statusPipe_);
            statusPipe_ = -1;
        }
        return;
    }
    switch (event.kind) {
    case StatusEvent::Pid:
        programPid_ = event.value;
        break;
    case StatusEvent::Stopped:
        status_ = {ProgramStatus::Stopped, event.value};
        break;
    case StatusEvent::Continued:
        status_ = {ProgramStatus::Running, 0};
        break;
    case StatusEvent::Exited:
        status_ = {ProgramStatus::Exited, event.value};
        break;
    case StatusEvent::Signalled:
        status_ = {ProgramStatus::Signalled, event.value};
        break;
    }
}

bool Session::Pump(int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    int masterIndex = -1, statusIndex = -1;
    if (master_ >= 0 && !holdOutput_) {
        masterIndex = static_cast<int>(count);
        fds[count++] = {master_, POLLIN, 0};
    }
    if (statusPipe_ >= 0) {
        statusIndex = static_cast<int>(count);
        fds[count++] = {statusPipe_, POLLIN, 0};
    }
    if (count == 0) {
        if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
        return false;
    }
    const int ready = poll(fds, count, timeoutMs);
    if (ready <= 0) return false;
    bool any = false;
    if (masterIndex >= 0 && (fds[masterIndex].revents & POLLIN)) {
        char buffer[65536];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<std::size_t>(n));
            impl_->Feed(std::string_view(buffer, static_cast<std::size_t>(n)), utf8_);
            any = true;
        }
    }
    if (statusIndex >= 0 && (fds[statusIndex].revents & (POLLIN | POLLHUP))) {
        ReadStatusEvents();
        any = true;
    }
    return any;
}

void Session::Send(std::string_view bytes) {
    if (master_ >= 0) WriteAll(master_, bytes.data(), bytes.size());
}

void Session::WriteFromOtherProgram(std::string_view bytes) { WriteAll(slave_, bytes.data(), bytes.size()); }

bool Session::WaitQuiet(int quietMs, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto lastOutput = Clock::now();
    for (;;) {
        const auto quietUntil = lastOutput + std::chrono::milliseconds(quietMs);
        if (Clock::now() >= quietUntil) return true;
        if (Clock::now() >= deadline) {
            lastFailure_ = "output did not stop for " + std::to_string(quietMs) + " ms within " +
                           std::to_string(timeoutMs) + " ms";
            return false;
        }
        const std::size_t before = output_.size();
        Pump(std::min(RemainingMs(quietUntil), RemainingMs(deadline)) + 1);
        if (output_.size() != before) lastOutput = Clock::now();
    }
}

bool Session::WaitFor(const std::function<bool(const Session &)> &predicate, std::string_view what,
                      int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate(*this)) {
        if (RemainingMs(deadline) == 0) {
            lastFailure_ = "timed out after " + std::to_string(timeoutMs) + " ms waiting for " +
                           std::string(what) + "; the program is " + Describe(status_) +
                           "; the screen shows:\n" + ScreenText();
            return false;
        }
        Pump(std::min(RemainingMs(deadline), kPredicatePollMs));
    }
    return true;
}

bool Session::WaitStopped(int timeoutMs) {
    return WaitFor([](const Session &s) { return s.status_.kind != ProgramStatus::Running; },
                   "the program to stop", timeoutMs) &&
           status_.kind == ProgramStatus::Stopped;
}

ProgramStatus Session::WaitExit(int timeoutMs) {
    const bool ended = WaitFor(
        [](const Session &s) {
            return s.status_.kind == ProgramStatus::Exited || s.status_.kind == ProgramStatus::Signalled;
        },
        "the program to end", timeoutMs);
    if (!ended) return {ProgramStatus::Running, 0};
    // Output written just before the end may still wait in the pty.
    while (Pump(0)) {
    }
    return status_;
}

void Session::Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    impl_->terminal.Resize(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void Session::Signal(int signalNumber) {
    if (programPid_ > 0) kill(programPid_, signalNumber);
}

void Session::CloseMaster() {
    while (Pump(0)) {
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
}

Cell Session::CellAt(int column, int row) const { return impl_->terminal.CellAt(column, row); }
std::string Session::RowText(int row) const { return impl_->terminal.RowText(row); }
std::string Session::ScreenText() const { return impl_->terminal.ScreenText(); }
int Session::CursorColumn() const { return impl_->terminal.CursorColumn(); }
int Session::CursorRow() const { return impl_->terminal.CursorRow(); }
bool Session::CursorVisible() const { return impl_->terminal.CursorVisible(); }
int Session::ScrolledLines() const { return impl_->terminal.ScrolledLines(); }

bool Session::PenIsDefault() const {
    VTermValue fg{}, bg{}, blink{};
    VTermState *state = impl_->terminal.State();
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    return VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color) && !blink.boolean;
}

bool Session::AutowrapOn() const {
    // A DECRQM query answered by the emulator itself, not by the program.
    impl_->capturing = true;
    impl_->capture.clear();
    const char query[] = "\x1b[?7$p";
    impl_->terminal.Write(std::string_view(query, sizeof query - 1));
    impl_->capturing = false;
    return impl_->capture.find("?7;1$y") != std::string::npos;
}

std::uint32_t Session::IndexedColour(int index) const { return impl_->terminal.IndexedColour(index); }

std::uint32_t Session::DefaultForeground() const { return impl_->colours->DefaultForeground(); }
std::uint32_t Session::DefaultBackground() const { return impl_->colours->DefaultBackground(); }
const std::vector<std::string> &Session::ColourCommands() const { return impl_->colours->Commands(); }

int Session::UnreadInput() const {
    int count = 0;
    return ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
}

termios Session::Termios() const {
    termios modes{};
    if (tcgetattr(slave_, &modes) != 0) throw std::runtime_error("ptytest: the pty's modes cannot be read");
    return modes;
}

void Session::SetTermios(const termios &modes) {
    if (tcsetattr(slave_, TCSANOW, &modes) != 0)
        throw std::runtime_error("ptytest: the pty's modes cannot be set");
}

std::string DescribeTermiosDifference(const termios &expected, const termios &actual) {
    std::string difference;
    auto flags = [&](const char *name, tcflag_t e, tcflag_t a) {
        if (e != a) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %#o instead of %#o; ", name, static_cast<unsigned>(a),
                          static_cast<unsigned>(e));
            difference += text;
        }
    };
    flags("c_iflag", expected.c_iflag, actual.c_iflag);
    flags("c_oflag", expected.c_oflag, actual.c_oflag);
    flags("c_cflag", expected.c_cflag, actual.c_cflag);
    flags("c_lflag", expected.c_lflag, actual.c_lflag);
    for (int k = 0; k < NCCS; ++k)
        if (expected.c_cc[k] != actual.c_cc[k])
            difference += "c_cc[" + std::to_string(k) + "] " + std::to_string(actual.c_cc[k]) +
                          " instead of " + std::to_string(expected.c_cc[k]) + "; ";
    if (cfgetispeed(&expected) != cfgetispeed(&actual) || cfgetospeed(&expected) != cfgetospeed(&actual))
        difference += "speed differs; ";
    return difference;
}

namespace {

/* A text colour as the terminal must show it in the session's colour mode. */
std::uint32_t ExpectedColour(const Session &session, const std::uint8_t *palette, int colour) {
    static const int kEntryOfColour[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    const std::uint8_t *entry = &palette[3 * kEntryOfColour[colour]];
    auto scale = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::lround((c & 0x3F) * 255.0 / 63.0));
    };
    const vt::Rgb rgb{scale(entry[0]), scale(entry[1]), scale(entry[2])};
    int index = 0;
    switch (session.ColourMode()) {
    case vt::ColourMode::TrueColour:
        return std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue;
    case vt::ColourMode::Indexed256:
        index = vt::Nearest256(rgb);
        break;
    case vt::ColourMode::Ansi16:
        index = console::AnsiIndexOfPcColour(vt::Nearest16(rgb));
        break;
    }
    return session.IndexedColour(index);
}

} // namespace

std::string Difference(const Session &session, const testsupport::Screen &screen) {
    const std::uint8_t *displayPalette = screen.palette.data();
    const int cursorColumn = screen.cursorColumn, cursorRow = screen.cursorRow;
    const bool cursorVisible = screen.cursorShown;
    std::string report;
    int differences = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t code = screen.Char(column, row);
            const std::uint8_t attribute = screen.Attr(column, row);
            const char32_t glyph = console::kCp437Glyphs[code];
            const std::uint32_t fg = ExpectedColour(session, displayPalette, attribute & 15);
            const std::uint32_t bg = ExpectedColour(session, displayPalette, (attribute >> 4) & 7);
            const bool blink = (attribute & 0x80) != 0;
            const Cell shown = session.CellAt(column, row);
            if (shown.glyph == glyph && shown.fg == fg && shown.bg == bg && shown.blink == blink) continue;
            // A blank shows its background alone; a glyph in its own
            // background's colour may show as a blank.
            if ((glyph == U' ' || fg == bg) && shown.glyph == U' ' && shown.bg == bg) continue;
            if (++differences > 8) continue;
            report += "cell " + std::to_string(column) + "," + std::to_string(row) + ":";
            if (shown.glyph != glyph)
                report += " glyph " + CodePoint(shown.glyph) + " instead of " + CodePoint(glyph);
            if (shown.fg != fg) report += " fg " + Hex(shown.fg) + " instead of " + Hex(fg);
            if (shown.bg != bg) report += " bg " + Hex(shown.bg) + " instead of " + Hex(bg);
            if (shown.blink != blink) report += blink ? " not blinking" : " blinking";
            report += "\n";
        }
    }
    if (differences > 8) report += std::to_string(differences - 8) + " more cells differ\n";
    if (session.CursorVisible() != cursorVisible)
        report += std::string("cursor ") + (session.CursorVisible() ? "shown" : "hidden") + " instead of " +
                  (cursorVisible ? "shown" : "hidden") + "\n";
    else if (cursorVisible && (session.CursorColumn() != cursorColumn || session.CursorRow() != cursorRow))
        report += "cursor at " + std::to_string(session.CursorColumn()) + "," +
                  std::to_string(session.CursorRow()) + " instead of " + std::to_string(cursorColumn) + "," +
                  std::to_string(cursorRow) + "\n";
    if (!report.empty()) report += "the terminal shows:\n" + session.ScreenText();
    return report;
}

} // namespace ptytest
