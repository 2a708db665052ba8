// The telnet client harness and the servers it calls.

#include "tests/door/telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

/* The ports these tests may use. */
constexpr int kFirstPort = 23000, kPorts = 1000;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

/* Whether something listens on 127.0.0.1:port, from the kernel's table
   (a probe connection would start a session). */
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

/* Keeps the calling process, and all it starts, to one processor: a server
   and the door it starts then take turns, as on a busy board, and a door
   that leaves right after its last write leaves before the server has read
   it, every time rather than by luck of timing. */
void SqueezeOntoOneProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

/* Starts argv in a process group of its own in folder, standard error to
   log, on one processor; returns once the port listens. */
int StartServer(const std::vector<std::string> &args, const std::string &log, int port,
                const std::string &folder = "/") {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("telnet server: cannot fork");
    if (pid == 0) {
        setpgid(0, 0);
        SqueezeOntoOneProcessor();
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(logFd, 2);
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<std::string> words = args;
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (!Listening(port)) {
        if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            throw std::runtime_error("telnet server: nothing listens on port " + std::to_string(port));
        }
        poll(nullptr, 0, 10);
    }
    return pid;
}

std::string Quoted(const std::string &word) { return "'" + word + "'"; }

} // namespace

int FreeTestPort() {
    static int next = static_cast<int>(getpid() % kPorts);
    for (int tries = 0; tries < kPorts; ++tries) {
        const int port = kFirstPort + next++ % kPorts;
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        close(probe);
        if (free && !Listening(port)) return port;
    }
    throw std::runtime_error("no free port from 23000 to 23999");
}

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
    const int port = FreeTestPort();
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string exec = "EXEC:/usr/sbin/telnetd -h -E " + wrapper + ",nofork";
    const std::string log = folder + "/board.log";
    return TelnetServer(StartServer({"socat", listen, exec}, log, port), port, log);
}

TelnetServer TelnetServer::Socat(const std::string &folder, const std::string &program,
                                 const std::vector<std::string> &args) {
    const int port = FreeTestPort();
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    std::string exec = "EXEC:" + program + " --door";
    for (const std::string &arg : args)
        exec += " " + arg;
    const std::string log = folder + "/board.log";
    return TelnetServer(StartServer({"socat", listen, exec}, log, port, folder), port, log);
}

TelnetServer TelnetServer::SocketActivated(const std::string &folder, const std::string &program,
                                           const std::vector<std::string> &args) {
    const int port = FreeTestPort();
    std::vector<std::string> words{"systemd-socket-activate", "--inetd", "--accept",
                                   "--listen=127.0.0.1:" + std::to_string(port), program};
    words.insert(words.end(), args.begin(), args.end());
    const std::string log = folder + "/board.log";
    return TelnetServer(StartServer(words, log, port, folder), port, log);
}

TelnetServer TelnetServer::Launcher(const std::string &folder, const std::string &program,
                                    const std::vector<std::string> &args) {
    const int port = FreeTestPort();
    std::vector<std::string> words{DOOR_LAUNCHER, std::to_string(port), folder, program};
    words.insert(words.end(), args.begin(), args.end());
    const std::string log = folder + "/board.log";
    return TelnetServer(StartServer(words, log, port), port, log);
}

TelnetServer::~TelnetServer() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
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
