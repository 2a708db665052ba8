// The board harness.

#include "tests/door/board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_keys.h"

extern char **environ;

namespace doortest {

namespace {

constexpr unsigned char kIac = 255;

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

/* Negotiations a client sends now and then, mixed into what is typed. */
const std::string kTelnetNoise[] = {
    std::string("\xff\xf1", 2),                             // NOP
    std::string("\xff\xfb\x1f", 3),                         // WILL NAWS
    std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9), // SB NAWS 80x25 SE
    std::string("\xff\xfa\x18\x00syncterm\xff\xf0", 14),    // SB TTYPE IS syncterm SE
    std::string("\xff\xfd\x01", 3),                         // DO ECHO
};

constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";

std::size_t CountOf(const std::string &text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

/* The cursor position reports (CSI row ; column R) among a terminal's replies. */
std::string CursorReports(const std::string &replies) {
    std::string reports;
    for (std::size_t at = replies.find("\x1b["); at != std::string::npos;
         at = replies.find("\x1b[", at + 1)) {
        const std::size_t end = replies.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && replies[end] == 'R') reports += replies.substr(at, end + 1 - at);
    }
    return reports;
}

} // namespace

std::string Door32(int commType, int commHandle, std::string_view handle, int minutesLeft, int emulation,
                   int node) {
    std::ostringstream text;
    text << commType << "\r\n"
         << commHandle << "\r\n"
         << "38400\r\n"
         << "Test Board 1.0\r\n"
         << "7\r\n"
         << "Real Name\r\n"
         << handle << "\r\n"
         << "20\r\n"
         << minutesLeft << "\r\n"
         << emulation << "\r\n"
         << node << "\r\n";
    return text.str();
}

Board::Board(const BoardOptions &options) : options_(options), screen_(options.utf8, options.colours) {
    screen_.ExpectPaletteMode(options.paletteMode);
    signal(SIGPIPE, SIG_IGN); // a door that is gone must not end the harness
    telnet_ = options.line == Line::Socket || options.line == Line::Tcp;
    if (options.line == Line::Tcp || options.line == Line::Rlogin) {
        fromDoor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(options.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = false;
        for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
            connected = connect(fromDoor_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
            if (!connected) poll(nullptr, 0, 10); // the listener is still starting
        }
        if (!connected) throw std::runtime_error("board: no listener on the port");
        toDoor_ = fromDoor_;
        if (options.line == Line::Rlogin) Write(options.handshake);
        return;
    }

    int input[2], output[2], errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("board: no pipe");
    if (options.line == Line::Pipes) {
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("board: no pipe");
    } else if (options.line == Line::Pty) {
        // In the modes a new pty has (cooked, echo), as a board leaves them.
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const char *name =
            master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
        const int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (slave < 0 || tcgetattr(slave, &ptyModesBefore_) != 0) throw std::runtime_error("board: no pty");
        input[0] = output[1] = slave;
        input[1] = output[0] = master;
    } else {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error("board: no socket");
        input[0] = output[1] = pair[1];
        input[1] = output[0] = pair[0];
    }
    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (std::string &arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // What the test has printed but not yet written (stdout is buffered when
    // ctest reads it) must not be written again by the child onto the line.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("board: cannot fork");
    if (pid_ == 0) {
        // Every end first out of the way of the numbers it is given.
        const int nothing = fcntl(open("/dev/null", O_RDWR), F_DUPFD, 100);
        const int in = fcntl(input[0], F_DUPFD, 100), out = fcntl(output[1], F_DUPFD, 100);
        const int log = fcntl(errors[1], F_DUPFD, 100);
        const bool onDoorSocket = options.line == Line::Socket || options.line == Line::RawSocket;
        if (!onDoorSocket) {
            dup2(in, 0);
            dup2(out, 1);
        } else {
            dup2(in, kDoorSocket);
            dup2(nothing, 0);
            dup2(nothing, 1);
        }
        dup2(log, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != kDoorSocket || !onDoorSocket) close(fd);
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (options.child) {
            options.child();
            _exit(125);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(errors[1]);
    errors_fd_ = errors[0];
    if (options.line == Line::Pipes) {
        if (options.shareDoorEnd) {
            sharedDoorEnd_ = input[0];
            sharedDoorOutput_ = output[1];
        } else {
            close(input[0]);
            close(output[1]);
        }
        toDoor_ = input[1];
        fromDoor_ = output[0];
    } else {
        if (options.shareDoorEnd || options.line == Line::Pty)
            sharedDoorEnd_ = input[0];
        else
            close(input[0]);
        toDoor_ = fromDoor_ = input[1];
    }
}

bool Board::DoorEndNonBlocking() const {
    for (const int end : {sharedDoorEnd_, sharedDoorOutput_})
        if (end >= 0 && (fcntl(end, F_GETFL) & O_NONBLOCK) != 0) return true;
    return false;
}

termios Board::PtyModes() const {
    termios modes{};
    if (tcgetattr(sharedDoorEnd_, &modes) != 0)
        throw std::runtime_error("board: the pty's modes cannot be read");
    return modes;
}

Board::~Board() {
    if (Running()) kill(pid_, SIGKILL);
    if (pid_ > 0 && exitCode_ == -1) waitpid(pid_, nullptr, 0);
    if (toDoor_ >= 0 && toDoor_ != fromDoor_) close(toDoor_);
    if (fromDoor_ >= 0) close(fromDoor_);
    if (errors_fd_ >= 0) close(errors_fd_);
    if (sharedDoorEnd_ >= 0) close(sharedDoorEnd_);
    if (sharedDoorOutput_ >= 0) close(sharedDoorOutput_);
}

void Board::Write(std::string_view bytes) {
    while (toDoor_ >= 0 && !bytes.empty()) {
        const ssize_t n = write(toDoor_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Board::Send(std::string_view typed) {
    if (!telnet_) return Write(typed);
    static std::size_t noise = 0;
    std::string marked = kTelnetNoise[noise++ % std::size(kTelnetNoise)];
    for (std::size_t k = 0; k < typed.size(); ++k) {
        const char byte = typed[k];
        marked += byte;
        if (static_cast<unsigned char>(byte) == kIac) marked += byte;
        if (byte == '\r' && (k + 1 == typed.size() || typed[k + 1] != '\n')) marked += '\0';
        // A negotiation inside a key's own sequence is no part of it.
        if (k == 0 && typed.size() > 1) marked += kTelnetNoise[0];
    }
    Write(marked);
}

void Board::HangUp() {
    if (fromDoor_ >= 0 && options_.line != Line::Pipes) {
        const linger reset{1, 0}; // a reset, not an orderly close
        setsockopt(fromDoor_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (toDoor_ >= 0 && toDoor_ != fromDoor_) close(toDoor_);
    if (fromDoor_ >= 0) close(fromDoor_);
    toDoor_ = fromDoor_ = -1;
}

void Board::Signal(int signalNumber) const {
    if (pid_ > 0 && exitCode_ == -1) kill(pid_, signalNumber);
}

void Board::StopReading() {
    if (options_.line != Line::Pipes) {
        shutdown(fromDoor_, SHUT_RD);
    } else {
        close(fromDoor_);
        fromDoor_ = -1;
    }
}

void Board::TakeOutput(const char *bytes, std::size_t count) {
    std::string data;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char byte = static_cast<unsigned char>(bytes[k]);
        if (!telnet_) {
            data += static_cast<char>(byte);
        } else if (telnetState_ == 1) {
            // IAC IAC is a 255; WILL, WONT, DO and DONT take an option byte (the door's answers).
            telnetState_ = byte >= 251 && byte <= 254 ? 3 : 0;
            if (byte == kIac) data += static_cast<char>(byte);
        } else if (telnetState_ == 3) {
            telnetState_ = 0;
        } else if (telnetState_ == 2 && byte == 0) {
            telnetState_ = 0;
        } else if (byte == kIac) {
            telnetState_ = 1;
        } else {
            telnetState_ = byte == '\r' ? 2 : 0;
            data += static_cast<char>(byte);
        }
    }
    const std::size_t queriesBefore = CountOf(received_, kDeviceAttributesQuery);
    received_ += data;
    screen_.Feed(data);
    std::string replies = screen_.TakeReplies();
    if (options_.caller == Caller::Silent) replies.clear();
    if (options_.caller == Caller::SyncTerm) {
        replies = CursorReports(replies);
        for (std::size_t k = queriesBefore; k < CountOf(received_, kDeviceAttributesQuery); ++k)
            replies += "\x1b[=67;84;101;114;109;1;316c";
    }
    if (!replies.empty()) Send(replies);
}

void Board::Reap(bool wait) {
    if (pid_ <= 0 || exitCode_ != -1) return;
    int status = 0;
    if (waitpid(pid_, &status, wait ? 0 : WNOHANG) == pid_)
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Board::Pump(int timeoutMs) {
    if (options_.closesWithTheDoor && fromDoor_ >= 0) {
        Reap(false);
        if (exitCode_ != -1) {
            close(fromDoor_);
            fromDoor_ = toDoor_ = -1;
        }
    }
    pollfd fds[2];
    nfds_t count = 0;
    int lineIndex = -1, errorIndex = -1;
    if (fromDoor_ >= 0 && !holdOutput_) {
        lineIndex = static_cast<int>(count);
        fds[count++] = {fromDoor_, POLLIN, 0};
    }
    if (errors_fd_ >= 0) {
        errorIndex = static_cast<int>(count);
        fds[count++] = {errors_fd_, POLLIN, 0};
    }
    // Without a line to watch, the program's end is looked for now and then.
    const int ready = poll(fds, count, count == 0 || pid_ > 0 ? std::min(timeoutMs, 20) : timeoutMs);
    bool any = false;
    char buffer[65536];
    if (ready > 0 && lineIndex >= 0 && fds[lineIndex].revents) {
        if (options_.closesWithTheDoor) {
            // A moment before each read; a door that has ended by then is not read.
            constexpr int kReadPauseMs = 5;
            poll(nullptr, 0, kReadPauseMs);
            Reap(false);
            if (exitCode_ != -1) {
                close(fromDoor_);
                fromDoor_ = toDoor_ = -1;
                return false;
            }
        }
        const ssize_t n = read(fromDoor_, buffer, sizeof buffer);
        if (n > 0) {
            TakeOutput(buffer, static_cast<std::size_t>(n));
            any = true;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            if (toDoor_ == fromDoor_) toDoor_ = -1;
            close(fromDoor_);
            fromDoor_ = -1;
        }
    }
    if (ready > 0 && errorIndex >= 0 && fds[errorIndex].revents) {
        const ssize_t n = read(errors_fd_, buffer, sizeof buffer);
        if (n > 0) {
            errors_.append(buffer, static_cast<std::size_t>(n));
            any = true;
        } else {
            close(errors_fd_);
            errors_fd_ = -1;
        }
    }
    Reap(false);
    return any;
}

bool Board::WaitFor(const std::function<bool(const Board &)> &predicate, std::string_view what,
                    int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate(*this)) {
        if (RemainingMs(deadline) == 0) {
            lastFailure_ = "timed out after " + std::to_string(timeoutMs) + " ms waiting for " +
                           std::string(what) + "; exit code " + std::to_string(exitCode_) +
                           "; log: " + errors_ + "; the screen shows:\n" + screen_.ScreenText();
            return false;
        }
        Pump(RemainingMs(deadline));
    }
    return true;
}

int Board::WaitExit(int timeoutMs) {
    if (!WaitFor([](const Board &board) { return board.exitCode_ != -1; }, "the program to end", timeoutMs))
        return -1;
    // What the program wrote just before its end.
    while (fromDoor_ >= 0 || errors_fd_ >= 0)
        if (!Pump(100)) break;
    return exitCode_;
}

bool Board::WaitClosed(int timeoutMs) {
    return WaitFor([](const Board &board) { return board.fromDoor_ < 0; }, "the line to close", timeoutMs);
}

std::string Describe(const std::vector<std::uint8_t> &codes) {
    std::ostringstream text;
    for (std::uint8_t code : codes)
        text << ' ' << int{code};
    return text.str();
}

std::string CallerBytes(Caller caller, bool utf8, std::string_view script) {
    return testsupport::TerminalKeyBytes(script,
                                         caller == Caller::SyncTerm ? testsupport::KeyDialect::SyncTerm
                                                                    : testsupport::KeyDialect::Xterm,
                                         utf8);
}

::testing::AssertionResult BoardRun::WaitForScreen(const testsupport::Screen &screen,
                                                   std::string_view expected) {
    if (board_.WaitFor([&](const Board &board) { return board.Screen().Difference(screen).empty(); },
                       expected, e2e::kStepTimeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the caller never saw " << expected << " (keys" << Describe(codes_)
           << "); log: " << board_.Errors() << "; against the headless run:\n"
           << board_.Screen().Difference(screen);
}

::testing::AssertionResult BoardRun::Press(std::string_view script, std::string_view expected) {
    const std::string sent = CallerBytes(board_.Options().caller, board_.Options().utf8, script);
    const std::vector<std::uint8_t> codes = testsupport::KeyCodes(script);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    testsupport::ScratchDir scratch("door-twin");
    const e2e::HeadlessRun run = e2e::RunHeadless(program_, codes_, {}, scratch.Path());
    if (run.failure.empty())
        return ::testing::AssertionFailure()
               << "the headless run did not wait for a key after" << Describe(codes_) << " (" << expected
               << "): it ended with code " << run.exitCode;
    board_.Send(sent);
    return WaitForScreen(run.screen, expected);
}

void BoardRun::Send(std::string_view script) {
    const std::vector<std::uint8_t> codes = testsupport::KeyCodes(script);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    board_.Send(CallerBytes(board_.Options().caller, board_.Options().utf8, script));
}

} // namespace doortest
