// Servers on ports the kernel picks, and the port each one names.

#include "tests/door/listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "tests/support/exec_words.h"

namespace doortest {

namespace {

using Clock = std::chrono::steady_clock;

/* How long a server may take to listen on a loaded machine. */
constexpr auto kListenTimeout = std::chrono::seconds(10);

/* Everything written to the file so far (read without moving its offset,
   which the server shares). */
std::string Contents(int file) {
    std::string text;
    char bytes[4096];
    for (ssize_t n; (n = pread(file, bytes, sizeof bytes, static_cast<off_t>(text.size()))) > 0;)
        text.append(bytes, static_cast<std::size_t>(n));
    return text;
}

/* The port the first "listening on ...:PORT" line names; 0 while there is
   no such whole line. */
int ReportedPort(std::string_view output) {
    // "listening on AF=2 127.0.0.1:PORT" (socat), "listening on
    // 127.0.0.1:PORT" (door_launcher), "Listening on 127.0.0.1:PORT as 3."
    // (systemd-socket-activate, on its standard error): the first word with
    // a colon after the notice, its port after the colon.
    const std::size_t notice = output.find("istening on ");
    const std::size_t end = output.find('\n', notice);
    if (notice == std::string_view::npos || end == std::string_view::npos) return 0;
    const std::string_view line = output.substr(notice, end - notice);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return 0;
    int port = 0;
    const auto [stop, error] = std::from_chars(line.data() + colon + 1, line.data() + line.size(), port);
    const bool wordEnds = stop == line.data() + line.size() || *stop == ' ';
    return error == std::errc() && wordEnds ? port : 0;
}

/* What the server has written to its log so far. */
std::string LogText(const std::string &log) {
    std::ifstream file(log, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

/* An unnamed file for the server's standard output: nothing is left behind. */
int OutputFile() {
    std::string path = (std::filesystem::temp_directory_path() / "listener-XXXXXX").string();
    const int file = mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) throw std::runtime_error("listener: cannot make " + path);
    unlink(path.c_str());
    return file;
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

} // namespace

Listener::Listener(const std::vector<std::string> &args, const std::string &folder, const std::string &log) {
    const int output = OutputFile();
    pid_ = fork();
    if (pid_ < 0) {
        close(output);
        throw std::runtime_error("listener: cannot fork");
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        SqueezeOntoOneProcessor();
        const int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(nothing, 0);
        dup2(output, 1);
        dup2(logFile, 2);
        if (chdir(folder.c_str()) != 0) _exit(126);
        testsupport::ExecWords(args);
    }
    const Clock::time_point deadline = Clock::now() + kListenTimeout;
    while ((port_ = ReportedPort(Contents(output))) == 0 && (port_ = ReportedPort(LogText(log))) == 0) {
        if (Clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_) {
            const std::string said = Contents(output);
            close(output);
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error(args.front() + " named no port it listens on; it said: " + said);
        }
        poll(nullptr, 0, 10);
    }
    close(output);
}

Listener::~Listener() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::vector<std::string> SocatWords(const std::string &exec) {
    // Port 0: the kernel's pick, which socat's first notice names.
    return {"socat", "-d", "-d", "-lf", "/dev/stdout", "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork", exec};
}

} // namespace doortest
