// A board in miniature for tests and benchmarks: it accepts callers on
// 127.0.0.1, negotiates character mode with each as a telnet board does,
// asks for a handle, writes a DOOR32.SYS with comm type 2 naming the
// caller's socket, and starts the door with that socket inherited, one door
// process per caller. Every caller is served at once (one poll loop).
//
//   door_launcher FOLDER PROGRAM [ARG...]
//
// The door runs in FOLDER with --door=FOLDER/nodeN/DOOR32.SYS and the ARGs.
// The port is the kernel's pick, so that launchers side by side never meet:
// standard output gets "listening on 127.0.0.1:PORT" once callers can
// connect there. Standard error is the board's log: what the doors write
// there, and one line per door that ended: "node N: exit CODE, cpu
// MICROSECONDS us, rss KIB KiB".

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/door/telnet.h"
#include "tests/support/exec_words.h"

namespace {

/* The descriptor a door gets its caller's socket as. */
constexpr int kDoorSocket = 5;
constexpr char kPrompt[] = "\r\nHandle: ";
constexpr std::size_t kMaxHandle = 40;

/* A caller still answering the board's handle prompt. */
struct Caller {
    int node;
    door::TelnetReader reader{door::TelnetOptions::Start::Straight};
    std::string handle;
};

struct Launcher {
    std::string folder;
    std::vector<std::string> door; /* The program and its arguments. */
    std::map<int, Caller> callers; /* By socket. */
    std::map<pid_t, int> doors;    /* Running doors by process, with their node. */
    int nextNode = 1;
};

void Send(int socket, const std::string &bytes) {
    // The board's few bytes fit any socket buffer; a caller who is gone just loses them.
    ssize_t ignored = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)ignored;
}

void Accept(Launcher &launcher, int listener) {
    const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket < 0) return;
    Caller &caller = launcher.callers[socket];
    caller.node = launcher.nextNode++;
    std::string hello;
    caller.reader.Options().Begin(hello); // WILL ECHO, WILL SGA, DO SGA
    Send(socket, hello + kPrompt);
}

void StartDoor(Launcher &launcher, int socket, const Caller &caller) {
    const std::string node = launcher.folder + "/node" + std::to_string(caller.node);
    mkdir(node.c_str(), 0777);
    const std::string drop = node + "/DOOR32.SYS";
    std::ofstream(drop, std::ios::binary) << "2\r\n"
                                          << kDoorSocket << "\r\n38400\r\nLauncher 1.0\r\n"
                                          << caller.node << "\r\n"
                                          << caller.handle << "\r\n"
                                          << caller.handle << "\r\n100\r\n60\r\n1\r\n"
                                          << caller.node << "\r\n";
    std::vector<std::string> args = launcher.door;
    args.insert(args.begin() + 1, "--door=" + drop);
    const pid_t pid = fork();
    if (pid == 0) {
        // The socket, blocking as a board hands it over, at its number; the rest closes on exec.
        fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK);
        if (socket == kDoorSocket)
            fcntl(socket, F_SETFD, 0);
        else
            dup2(socket, kDoorSocket);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        if (chdir(launcher.folder.c_str()) != 0) _exit(126);
        testsupport::ExecWords(args);
    }
    if (pid > 0) launcher.doors[pid] = caller.node;
}

/* What a caller typed at the handle prompt; true when the caller is done with the board. */
bool TakeTyped(Launcher &launcher, int socket, Caller &caller) {
    std::uint8_t bytes[512], data[512];
    const ssize_t n = recv(socket, bytes, sizeof bytes, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    if (n < 0) return false;
    std::string replies, echo;
    const std::size_t count = caller.reader.Take(bytes, static_cast<std::size_t>(n), data, replies);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t c = data[k];
        if (c == '\r' && !caller.handle.empty()) {
            Send(socket, replies + echo + "\r\n");
            StartDoor(launcher, socket, caller);
            return true;
        }
        if ((c == 8 || c == 127) && !caller.handle.empty()) {
            caller.handle.pop_back();
            echo += "\b \b";
        } else if (c >= 0x20 && c < 0x7F && caller.handle.size() < kMaxHandle) {
            caller.handle += static_cast<char>(c);
            echo += static_cast<char>(c);
        }
    }
    Send(socket, replies + echo);
    return false;
}

void ReapDoors(Launcher &launcher) {
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
        if (pid <= 0) return;
        const auto door = launcher.doors.find(pid);
        if (door == launcher.doors.end()) continue;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                              usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        std::fprintf(stderr, "node %d: exit %d, cpu %lld us, rss %ld KiB\n", door->second, code, cpu,
                     usage.ru_maxrss);
        launcher.doors.erase(door);
    }
}

/* A listener on 127.0.0.1 at a port the kernel picks; port := that port. */
int Listen(int &port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 512) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("door_launcher: cannot listen");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return listener;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: door_launcher FOLDER PROGRAM [ARG...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    Launcher launcher;
    launcher.folder = argv[1];
    launcher.door.assign(argv + 2, argv + argc);
    int port = 0;
    const int listener = Listen(port);
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto &entry : launcher.callers)
            fds.push_back({entry.first, POLLIN, 0});
        poll(fds.data(), fds.size(), 50);
        if (fds[0].revents & POLLIN) Accept(launcher, listener);
        for (std::size_t k = 1; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const int socket = fds[k].fd;
            if (TakeTyped(launcher, socket, launcher.callers[socket])) {
                close(socket); // the door has its own copy, or the caller is gone
                launcher.callers.erase(socket);
            }
        }
        ReapDoors(launcher);
    }
}
