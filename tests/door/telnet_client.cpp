// The telnet client harness and the servers it calls.

#include "tests/door/telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/door/board.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"

#ifndef DOOR_LAUNCHER
#error "DOOR_LAUNCHER names the door_launcher program"
#endif

namespace doortest {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string Quoted(const std::string &word) { return "'" + word + "'"; }

} // namespace

TelnetServer TelnetServer::Telnetd(const std::string &folder, const std::string &program,
                                   const std::string &dropFile, const std::vector<std::string> &args) {
    // telnetd runs the wrapper on the caller's pseudo-terminal instead of login.
    const std::string wrapper = folder + "/door-wrapper.sh";
    {
        std::ofstream script(wrapper);
        script << "#!/bin/sh\n"
               << "cd " << Quoted(folder) << " || exit 126\n"
               << "exec " << Quoted(program) << " " << Quoted("--door=" + dropFile);
        for (const std::string &arg : args)
            script << " " << Quoted(arg);
        script << " 2>>" << Quoted(folder + "/board.log") << "\n";
    }
    chmod(wrapper.c_str(), 0755);
    const std::string log = folder + "/board.log";
    return TelnetServer(Listener(SocatWords("EXEC:/usr/sbin/telnetd -h -E " + wrapper + ",nofork"), "/", log),
                        log);
}

TelnetServer TelnetServer::Socat(const std::string &folder, const std::string &program,
                                 const std::vector<std::string> &args) {
    std::string exec = "EXEC:" + program + " --door";
    for (const std::string &arg : args)
        exec += " " + arg;
    const std::string log = folder + "/board.log";
    return TelnetServer(Listener(SocatWords(exec), folder, log), log);
}

TelnetServer TelnetServer::SocketActivated(const std::string &folder, const std::string &program,
                                           const std::vector<std::string> &args) {
    // systemd-socket-activate takes no port 0: a port the kernel picks is
    // handed on, free a moment before (the kernel does not pick it again at
    // once), and the listener waits for its notice of listening there.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("socket activation: no port");
    close(probe);
    std::vector<std::string> words{"systemd-socket-activate", "--inetd", "--accept",
                                   "--listen=127.0.0.1:" + std::to_string(ntohs(address.sin_port)), program};
    words.insert(words.end(), args.begin(), args.end());
    const std::string log = folder + "/board.log";
    return TelnetServer(Listener(words, folder, log), log);
}

TelnetServer TelnetServer::Launcher(const std::string &folder, const std::string &program,
                                    const std::vector<std::string> &args) {
    std::vector<std::string> words{DOOR_LAUNCHER, folder, program};
    words.insert(words.end(), args.begin(), args.end());
    const std::string log = folder + "/board.log";
    return TelnetServer(Listener(words, "/", log), log);
}

std::string TelnetServer::Log() const {
    std::ifstream file(log_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool TelnetServer::WaitForLog(std::string_view text, int timeoutMs) const {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Log().find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        poll(nullptr, 0, 20);
    }
    return true;
}

TelnetClient::TelnetClient(int port, bool utf8)
    : TelnetClient(std::vector<std::string>{"inetutils-telnet", "127.0.0.1", std::to_string(port)}, utf8) {}

TelnetClient::TelnetClient(const std::vector<std::string> &command, bool utf8) : screen_(utf8), utf8_(utf8) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    std::vector<std::string> words = command;
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("telnet client: no pty");
    if (pid_ == 0) {
        setenv("TERM", "xterm", 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK | O_CLOEXEC);
}

TelnetClient::~TelnetClient() {
    if (exitCode_ == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void TelnetClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            Pump(10);
            continue;
        }
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TelnetClient::Pump(int timeoutMs) {
    pollfd line{master_, POLLIN, 0};
    const int ready = poll(&line, 1, timeoutMs);
    bool came = false;
    if (ready > 0) {
        char bytes[4096];
        for (;;) {
            const ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) break;
            came = true;
            shown_.append(bytes, static_cast<std::size_t>(n));
            screen_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        }
        const std::string replies = screen_.TakeReplies();
        if (!replies.empty()) Send(replies);
    }
    int status = 0;
    if (exitCode_ == -1 && waitpid(pid_, &status, WNOHANG) == pid_)
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return came;
}

bool TelnetClient::WaitFor(const std::function<bool(const TelnetClient &)> &predicate, std::string_view what,
                           int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (predicate(*this)) return true;
        if (Clock::now() >= deadline) break;
        Pump(std::min(RemainingMs(deadline), 20));
    }
    lastFailure_ = "waited " + std::to_string(timeoutMs) + " ms for " + std::string(what) +
                   "; the terminal shows:\n" + screen_.ScreenText();
    return false;
}

std::unique_ptr<BbsScreen> TelnetClient::ScreenBeforeClose() const {
    auto screen = std::make_unique<BbsScreen>(utf8_);
    screen->Feed(std::string_view(shown_).substr(0, shown_.rfind("Connection closed by foreign host.")));
    return screen;
}

int TelnetClient::WaitExit(int timeoutMs) {
    WaitFor([](const TelnetClient &client) { return client.exitCode_ != -1; }, "the client's end", timeoutMs);
    return exitCode_;
}

::testing::AssertionResult TelnetRun::WaitForScreen(const testsupport::Screen &screen,
                                                    std::string_view expected) {
    if (client_.WaitFor(
            [&](const TelnetClient &client) { return client.Screen().Difference(screen).empty(); }, expected,
            e2e::kStepTimeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the caller never saw " << expected << " (keys"
                                         << Describe(codes_) << "); against the headless run:\n"
                                         << client_.Screen().Difference(screen);
}

::testing::AssertionResult TelnetRun::Press(std::string_view script, std::string_view expected) {
    const std::vector<std::uint8_t> codes = testsupport::KeyCodes(script);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    testsupport::ScratchDir scratch("telnet-twin");
    const e2e::HeadlessRun run = e2e::RunHeadless(program_, codes_, {}, scratch.Path());
    if (run.failure.empty())
        return ::testing::AssertionFailure()
               << "the headless run did not wait for a key after" << Describe(codes_) << " (" << expected
               << "): it ended with code " << run.exitCode;
    client_.Send(CallerBytes(Caller::Xterm, client_.Utf8(), script));
    return WaitForScreen(run.screen, expected);
}

void TelnetRun::Send(std::string_view script) {
    const std::vector<std::uint8_t> codes = testsupport::KeyCodes(script);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    client_.Send(CallerBytes(Caller::Xterm, client_.Utf8(), script));
}

} // namespace doortest
