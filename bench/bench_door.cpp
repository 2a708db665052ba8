// A board under load: many callers at once over loopback TCP, each reaching
// its own crewapp door through the board-like launcher (the caller's socket
// handed down, DOOR32 comm type 2), each answering the modder questionnaire
// and leaving. Once typed at a person's speed (a key, its echo, a pause),
// once flooded (every answer in one burst), and once typed by the callers
// of boards that reach a door server over rlogin (systemd-socket-activate
// starting a door per connection). Every caller's file must be complete and
// byte for byte the headless run's, in the caller's own folder. Prints
// key-to-screen latency, the time a flood takes, CPU and memory per door
// process; then a few callers' megabyte floods, and a sustained flood's
// CPU while the caller reads everything and nothing.
//
//   bench_door [CALLERS]           (200 by default)
//   bench_door --flood             only the sustained floods
//   bench_door --rlogin [CALLERS]  only the rlogin round

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/door/drop_file.h"
#include "crewapp/crewapp.h"
#include "crewapp/questionnaire.h"
#include "tests/door/bbs_screen.h"
#include "tests/door/telnet_client.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_keys.h"

#ifndef CREWAPP_PROGRAM
#error "CREWAPP_PROGRAM comes from the build"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHumanKeyGapMs = 120; /* A quick typist: about eight keys a second. */
constexpr int kWaitMs = 120000;     /* For one step of one caller on a loaded machine. */

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/* The answers a caller gives, each its own so that no file can pass for another's. */
std::vector<std::string> AnswersOf(int caller) {
    char id[16];
    std::snprintf(id, sizeof id, "c%03d", caller);
    const std::string c = id;
    return {c + " handle", c + " name",           c + " xm it s3m",      "yes", c + " bbs",
            c + " Mystic", "555-0" + c.substr(1), "555-1" + c.substr(1), "yes", c + "@example.org",
            "zm",          c + " comment"};
}

/* The key script of the whole questionnaire from the menu, and the file the headless run writes. */
std::string ScriptOf(const std::vector<std::string> &answers) {
    std::string script = "<down><down><enter>";
    for (const std::string &answer : answers)
        script += answer + "<enter>";
    return script + "bq<enter>";
}

std::string ExpectedFile(int caller) {
    testsupport::ScratchDir folder("bench-door-headless");
    const std::string script = ScriptOf(AnswersOf(caller)) + "<down><enter> ";
    const e2e::HeadlessRun run = e2e::RunHeadless([] { console::EndProgram(crewapp::RunCrewapp()); },
                                                  testsupport::KeyCodes(script), {}, folder.Path());
    return folder.File("bq-modd.app");
}

/* One caller's line: a TCP connection, the caller's ANSI-BBS terminal fed
   what comes back (telnet taken out, on a telnet line), and waits on it. */
class Line {
  public:
    explicit Line(int port, bool telnet = true) : telnetLine_(telnet), screen_(false) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~Line() { close(fd_); }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    bool Ok() const { return ok_; }
    void Send(const std::string &bytes) {
        std::string marked; // telnet: CR as CR NUL
        for (char c : bytes) {
            marked += c;
            if (c == '\r' && telnetLine_) marked += '\0';
        }
        if (send(fd_, marked.data(), marked.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(marked.size()))
            ok_ = false;
    }
    /* Bytes as they are, blocking until the line took them all. */
    void SendRaw(const std::string &bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    /* Sends what the line takes now, without waiting; how much it took. */
    std::size_t SendSome(const char *bytes, std::size_t count) {
        const ssize_t n = send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    /* Sends every byte, reading what comes meanwhile (a door that waits for
       its output to be read takes no more keys). */
    void SendReading(std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size() && !closed_;) {
            at += SendSome(bytes.data() + at, bytes.size() - at);
            pollfd p{fd_, static_cast<short>(POLLIN | (at < bytes.size() ? POLLOUT : 0)), 0};
            poll(&p, 1, 100);
            if (p.revents & POLLIN) Read(Clock::now() + std::chrono::milliseconds(1));
        }
    }
    /* Reads what has come, without waiting. */
    void Drain() {
        while (Read(Clock::now() + std::chrono::milliseconds(1))) {
        }
    }
    /* The caller sends no more (and reads on). */
    void ShutDown() { shutdown(fd_, SHUT_WR); }
    /* Reads until the terminal shows text; false after timeoutMs or when the line closes. */
    bool WaitShown(const std::string &text, int timeoutMs) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (screen_.ScreenText().find(text) == std::string::npos)
            if (!Read(deadline)) return false;
        return true;
    }
    /* Reads until more than size bytes came. */
    bool WaitMore(std::size_t size, int timeoutMs) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (size_ <= size)
            if (!Read(deadline)) return false;
        return true;
    }
    bool WaitClosed(int timeoutMs) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Read(deadline)) {
        }
        return closed_;
    }
    std::size_t Size() const { return size_; }

  private:
    bool Read(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (closed_ || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char bytes[8192];
        const ssize_t n = recv(fd_, bytes, sizeof bytes, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        size_ += static_cast<std::size_t>(n);
        const std::size_t count = static_cast<std::size_t>(n);
        screen_.Feed(telnetLine_ ? TakeTelnet(bytes, count) : std::string(bytes, count));
        // The door's device-attributes query: answered by the terminal, so it need not wait.
        if (const std::string replies = screen_.TakeReplies(); !replies.empty()) Send(replies);
        return true;
    }
    /* The data of what the door and the board sent: commands out, 255 undoubled, CR NUL a CR. */
    std::string TakeTelnet(const char *bytes, std::size_t count) {
        std::string data;
        for (std::size_t k = 0; k < count; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[k]);
            if (telnet_ == 1) { // after IAC
                telnet_ = byte == 255 ? 0 : byte >= 251 ? 2 : 0;
                if (byte == 255) data += static_cast<char>(byte);
            } else if (telnet_ == 2) { // the option byte
                telnet_ = 0;
            } else if (byte == 255) {
                telnet_ = 1;
            } else if (!(afterCr_ && byte == 0)) {
                data += static_cast<char>(byte);
            }
            afterCr_ = telnet_ == 0 && byte == '\r';
        }
        return data;
    }
    int fd_ = -1;
    bool telnetLine_; /* Telnet on the line; otherwise bytes as they are (rlogin). */
    bool ok_ = false, closed_ = false, afterCr_ = false;
    int telnet_ = 0;
    std::size_t size_ = 0;
    doortest::BbsScreen screen_;
};

std::string ReadAll(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Outcome {
    bool done = false;
    std::string failure;
    std::vector<double> keyMs; /* Key to its echo. */
    double floodMs = 0;        /* The burst to the menu back. */
};

std::string Keys(std::string_view script) {
    return testsupport::TerminalKeyBytes(script, testsupport::KeyDialect::Xterm, false);
}

/* How the callers reach their doors. */
enum class Way {
    Board,  /* The board-like launcher asks for the handle and hands each door its telnet socket. */
    Rlogin, /* A door server of its own port, a door per connection, the handle in the rlogin handshake. */
};

/* One caller's whole visit: handle, menu, the questionnaire typed or flooded, exit. */
Outcome Visit(int port, int caller, bool flood, Way way, const std::string &file,
              const std::string &expected) {
    Outcome outcome;
    Line line(port, way == Way::Board);
    const auto fail = [&](const std::string &why) {
        outcome.failure = "caller " + std::to_string(caller) + ": " + why;
        return outcome;
    };
    if (!line.Ok()) return fail("no connection");
    char handle[24];
    std::snprintf(handle, sizeof handle, "caller %03d", caller);
    if (way == Way::Rlogin) {
        line.SendRaw(std::string("\0board\0", 7) + handle + std::string("\0ansi-bbs/38400\0", 16));
    } else {
        if (!line.WaitShown("Handle: ", kWaitMs)) return fail("no handle prompt");
        line.Send(std::string(handle) + "\r");
    }
    if (!line.WaitShown("modder", kWaitMs)) return fail("no menu");
    const std::vector<std::string> answers = AnswersOf(caller);
    if (flood) {
        const Clock::time_point start = Clock::now();
        line.Send(Keys(ScriptOf(answers)));
        // Renamed into place whole: there, it is complete.
        while (ReadAll(file) != expected) {
            if (Ms(Clock::now() - start) > kWaitMs) return fail("the flooded questionnaire wrote no file");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        outcome.floodMs = Ms(Clock::now() - start);
    } else {
        line.Send(Keys("<down><down><enter>"));
        for (std::size_t k = 0; k <= answers.size(); ++k) {
            const std::string_view prompt =
                k < answers.size() ? crewapp::ModderQuestions[k].text : std::string_view("abbreviation");
            if (!line.WaitShown(std::string(prompt), kWaitMs))
                return fail("no prompt " + std::string(prompt));
            // Whatever else the prompt brings has come once the line is quiet a moment.
            line.WaitMore(line.Size(), 30);
            const std::string typed = k < answers.size() ? answers[k] : "bq";
            for (char c : typed) {
                const std::size_t before = line.Size();
                const Clock::time_point sent = Clock::now();
                line.Send(std::string(1, c));
                if (!line.WaitMore(before, kWaitMs)) return fail("no echo");
                outcome.keyMs.push_back(Ms(Clock::now() - sent));
                std::this_thread::sleep_for(std::chrono::milliseconds(kHumanKeyGapMs));
            }
            line.Send("\r");
        }
    }
    if (!line.WaitShown("artist", kWaitMs)) return fail("the questionnaire did not end");
    line.Send(Keys("<down><enter>"));
    if (!line.WaitShown("press a key", kWaitMs)) return fail("no closing screen");
    line.Send(" ");
    if (!line.WaitClosed(kWaitMs)) return fail("the door did not close the line");
    outcome.done = true;
    return outcome;
}

/* A caller who pastes a megabyte of keys into the first answer (NULs, 255s,
   bare line feeds, arrows and letters), then hangs up: every key is handled
   before the door ends. Returns the seconds from the first byte to the
   door's end, or a negative number. */
double FloodKeys(int port, int caller, std::size_t bytes) {
    Line line(port);
    char handle[24];
    std::snprintf(handle, sizeof handle, "flood %03d", caller);
    if (!line.WaitShown("Handle: ", kWaitMs)) return -1;
    line.Send(std::string(handle) + "\r");
    if (!line.WaitShown("modder", kWaitMs)) return -1;
    line.Send(Keys("<down><down><enter>"));
    if (!line.WaitShown("handle", kWaitMs)) return -1;
    static const std::string kPieces[] = {std::string(1, '\0'), "\xff\xff", "\n", "\x1b[A", "\x1b[D", "a"};
    std::string flood;
    for (std::size_t k = 0; flood.size() < bytes; ++k)
        flood += kPieces[k % std::size(kPieces)];
    const Clock::time_point start = Clock::now();
    line.SendRaw(flood);
    line.ShutDown();
    if (!line.WaitClosed(kWaitMs)) return -1;
    return Ms(Clock::now() - start) / 1000;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

/* One round: every caller at once; false when any file is wrong or missing. */
bool Round(int callers, bool flood, Way way, const std::vector<std::string> &expected) {
    testsupport::ScratchDir folder(way == Way::Rlogin ? "bench-door-rlogin"
                                   : flood            ? "bench-door-flood"
                                                      : "bench-door-human");
    // The board or the door server, listening once this returns; its log is board.log in the folder.
    std::optional<doortest::TelnetServer> board(
        way == Way::Rlogin
            ? doortest::TelnetServer::SocketActivated(folder.Path(), CREWAPP_PROGRAM, {"--rlogin"})
            : doortest::TelnetServer::Launcher(folder.Path(), CREWAPP_PROGRAM, {}));
    const int port = board->Port();
    std::vector<Outcome> outcomes(static_cast<std::size_t>(callers));
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    const auto fileOf = [&](int k) {
        char handle[24];
        std::snprintf(handle, sizeof handle, "caller %03d", k);
        return folder.Path() + "/" + door::CallerFolderName(handle) + "/bq-modd.app";
    };
    for (int k = 0; k < callers; ++k)
        threads.emplace_back([&, k] {
            outcomes[static_cast<std::size_t>(k)] =
                Visit(port, k, flood, way, fileOf(k), expected[static_cast<std::size_t>(k)]);
        });
    for (std::thread &thread : threads)
        thread.join();
    const double wallMs = Ms(Clock::now() - start);
    // The launcher logs each door's end once it has reaped it, with its
    // CPU and memory; systemd-socket-activate each door's end alone.
    const auto exitsIn = [](const std::string &log) {
        int count = 0;
        for (std::size_t at = log.find(" died with code "); at != std::string::npos;
             at = log.find(" died with code ", at + 1))
            ++count;
        return count;
    };
    std::string boardLog;
    for (int k = 0; k < 200; ++k) {
        boardLog = board->Log();
        if (way == Way::Board
                ? static_cast<int>(std::count(boardLog.begin(), boardLog.end(), '\n')) >= 2 * callers + 1
                : exitsIn(boardLog) >= callers)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    board.reset();

    int done = 0, right = 0;
    std::vector<double> keys, floods, cpu, rss;
    std::string firstFailure;
    for (int k = 0; k < callers; ++k) {
        const Outcome &outcome = outcomes[static_cast<std::size_t>(k)];
        if (outcome.done) ++done;
        if (!outcome.failure.empty() && firstFailure.empty()) firstFailure = outcome.failure;
        keys.insert(keys.end(), outcome.keyMs.begin(), outcome.keyMs.end());
        if (flood && outcome.done) floods.push_back(outcome.floodMs);
        const std::string file = fileOf(k);
        if (ReadAll(file) == expected[static_cast<std::size_t>(k)])
            ++right;
        else if (firstFailure.empty())
            firstFailure = file + " is not the headless run's file";
    }
    std::istringstream lines(boardLog);
    int exits = 0, cleanExits = 0;
    for (std::string entry; std::getline(lines, entry);) {
        int node = 0, code = 0;
        long long us = 0;
        long kib = 0;
        const std::size_t died = entry.find(" died with code ");
        if (died != std::string::npos &&
            std::sscanf(entry.c_str() + died, " died with code %d", &code) == 1) {
            ++exits;
            if (code == 0) ++cleanExits;
            continue;
        }
        if (std::sscanf(entry.c_str(), "node %d: exit %d, cpu %lld us, rss %ld KiB", &node, &code, &us,
                        &kib) != 4)
            continue;
        ++exits;
        if (code == 0) ++cleanExits;
        cpu.push_back(static_cast<double>(us) / 1000.0);
        rss.push_back(static_cast<double>(kib));
    }
    std::printf("  %s%s: %d callers at once, %.1f s in all\n",
                flood ? "flood (every answer in one burst)" : "typed (a key every 120 ms after its echo)",
                way == Way::Rlogin ? ", over rlogin to a door server (systemd-socket-activate)" : "", callers,
                wallMs / 1000);
    std::printf(
        "    sessions through: %d of %d; files byte for byte the headless run's, each in its caller's "
        "folder: %d of %d; doors ended with 0: %d of %d\n",
        done, callers, right, callers, cleanExits, exits);
    if (!flood)
        std::printf("    key to screen: p50 %.2f ms, p99 %.2f ms, worst %.2f ms (%zu keys)\n",
                    Percentile(keys, 0.5), Percentile(keys, 0.99), Percentile(keys, 1.0), keys.size());
    else
        std::printf(
            "    burst to the file saved: p50 %.0f ms, p99 %.0f ms (the menu's own pauses included)\n",
            Percentile(floods, 0.5), Percentile(floods, 0.99));
    if (!cpu.empty())
        std::printf(
            "    CPU per door: p50 %.1f ms, p99 %.1f ms; peak memory per door (RSS): p50 %.0f KiB, max "
            "%.0f KiB\n",
            Percentile(cpu, 0.5), Percentile(cpu, 0.99), Percentile(rss, 0.5), Percentile(rss, 1.0));
    if (!firstFailure.empty()) std::printf("    first fault: %s\n", firstFailure.c_str());
    return done == callers && right == callers && cleanExits == callers;
}

} // namespace

/* A few callers flooding keys at once: CPU per megabyte handled. */
void FloodRound(int callers) {
    testsupport::ScratchDir folder("bench-door-keys");
    // The board, listening once this returns; its log is board.log in the folder.
    std::optional<doortest::TelnetServer> board(
        doortest::TelnetServer::Launcher(folder.Path(), CREWAPP_PROGRAM, {}));
    const int port = board->Port();
    constexpr std::size_t kBytes = 1 << 20;
    std::vector<double> seconds(static_cast<std::size_t>(callers));
    std::vector<std::thread> threads;
    for (int k = 0; k < callers; ++k)
        threads.emplace_back([&, k] { seconds[static_cast<std::size_t>(k)] = FloodKeys(port, k, kBytes); });
    for (std::thread &thread : threads)
        thread.join();
    std::string boardLog;
    for (int k = 0; k < 200; ++k) {
        boardLog = board->Log();
        if (static_cast<int>(std::count(boardLog.begin(), boardLog.end(), '\n')) >= callers) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    board.reset();
    std::vector<double> cpu;
    int hangUps = 0;
    std::istringstream lines(boardLog);
    for (std::string entry; std::getline(lines, entry);) {
        int node = 0, code = 0;
        long long us = 0;
        long kib = 0;
        if (std::sscanf(entry.c_str(), "node %d: exit %d, cpu %lld us, rss %ld KiB", &node, &code, &us,
                        &kib) != 4)
            continue;
        if (code == 129) ++hangUps;
        cpu.push_back(static_cast<double>(us) / 1000.0);
    }
    std::printf(
        "  key flood: %d callers at once, each a megabyte of keys (NUL, 255, LF, arrows, letters) into an "
        "answer, then the hang-up\n",
        callers);
    std::printf(
        "    every key handled, then exit 129: %d of %d; seconds to handle the megabyte: p50 %.2f, worst "
        "%.2f\n",
        hangUps, callers, Percentile(seconds, 0.5), Percentile(seconds, 1.0));
    std::printf("    door CPU per megabyte: p50 %.0f ms, worst %.0f ms\n", Percentile(cpu, 0.5),
                Percentile(cpu, 1.0));
}

/* The door process that serves a caller: the one whose working directory is the caller's folder. */
int DoorProcess(const std::string &folder) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path() / "cwd", error) == folder) return std::stoi(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

/* The user and system CPU time of a process so far, in seconds. */
double CpuSeconds(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k == 14 || k == 15) ticks += std::stoll(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/* A caller who keeps flooding an answer with keys (letters, Left, Right
   and Backspace) at an even 200 KB a second for ten seconds, reading all
   the door sends or nothing at all; then the rest of the questionnaire.
   The door's CPU in those ten seconds as a share of one core; the file it
   saves must be the headless run's of every key. */
bool SustainedFlood(bool reads) {
    constexpr std::size_t kBytes = 2'000'000;
    constexpr int kTicks = 1000; /* Of 10 ms: ten seconds. */
    static const char *const kPieces[] = {"a", "<left>", "<bs>", "b", "<right>", "c"};
    std::string floodScript;
    std::size_t floodBytes = 0;
    for (std::size_t k = 0; floodBytes < kBytes; ++k) {
        floodScript += kPieces[k % std::size(kPieces)];
        floodBytes += Keys(kPieces[k % std::size(kPieces)]).size();
    }
    const std::vector<std::string> answers = AnswersOf(0);
    std::string rest = "<enter>";
    for (std::size_t k = 1; k < answers.size(); ++k)
        rest += answers[k] + "<enter>";
    rest += "bq<enter>";
    // The same keys each time: the headless run once.
    static const std::string expected = [&] {
        testsupport::ScratchDir headless("bench-door-sustained-headless");
        e2e::RunHeadless([] { console::EndProgram(crewapp::RunCrewapp()); },
                         testsupport::KeyCodes("<down><down><enter>" + floodScript + rest + "<down><enter> "),
                         {}, headless.Path());
        return headless.File("bq-modd.app");
    }();

    testsupport::ScratchDir folder(reads ? "bench-door-sustained" : "bench-door-sustained-unread");
    std::optional<doortest::TelnetServer> board(
        doortest::TelnetServer::Launcher(folder.Path(), CREWAPP_PROGRAM, {}));
    Line line(board->Port());
    const std::string handle = "sustained";
    bool ok = line.WaitShown("Handle: ", kWaitMs);
    line.Send(handle + "\r");
    ok = ok && line.WaitShown("modder", kWaitMs);
    line.Send(Keys("<down><down><enter>"));
    ok = ok && line.WaitShown("handle", kWaitMs);
    const std::string callerFolder = folder.Path() + "/" + door::CallerFolderName(handle);
    const int door = ok ? DoorProcess(callerFolder) : -1;
    if (door < 0) {
        std::printf("  sustained flood: no door to measure\n");
        return false;
    }
    const std::string flood = Keys(floodScript);
    const double cpuBefore = CpuSeconds(door);
    const Clock::time_point start = Clock::now();
    std::size_t sent = 0;
    for (int tick = 1; tick <= kTicks; ++tick) {
        const std::size_t due = flood.size() * static_cast<std::size_t>(tick) / kTicks;
        if (due > sent) sent += line.SendSome(flood.data() + sent, due - sent);
        if (reads) line.Drain();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * tick));
    }
    const double share = (CpuSeconds(door) - cpuBefore) / Ms(Clock::now() - start) * 1000;
    const std::size_t sentInTime = sent;
    line.SendReading(std::string_view(flood).substr(sent));
    line.SendReading(Keys(rest));
    const bool back = line.WaitShown("artist", 600000);
    const double allMs = Ms(Clock::now() - start);
    const bool right = back && ReadAll(callerFolder + "/bq-modd.app") == expected && !expected.empty();
    line.Send(Keys("<down><enter>"));
    line.WaitShown("press a key", kWaitMs);
    line.Send(" ");
    line.WaitClosed(kWaitMs);
    board.reset();
    std::printf(
        "  sustained flood into an answer (letters, Left, Right, Backspace), the caller reading %s:\n",
        reads ? "everything" : "nothing");
    std::printf(
        "    door CPU over the ten seconds: %.1f %% of one core (%.2f MB offered, %.2f MB taken by the "
        "line in time)\n",
        share * 100, static_cast<double>(flood.size()) / 1e6, static_cast<double>(sentInTime) / 1e6);
    std::printf(
        "    every key handled, the file the headless run's: %s; %.1f s until the questionnaire ended\n",
        right ? "yes" : "NO", allMs / 1000);
    return right;
}

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (argc > 1 && std::string_view(argv[1]) == "--flood") {
        const bool read = SustainedFlood(true), unread = SustainedFlood(false);
        return read && unread ? 0 : 1;
    }
    if (argc > 1 && std::string_view(argv[1]) == "--rlogin") {
        const int callers = argc > 2 ? std::atoi(argv[2]) : 200;
        std::vector<std::string> expected;
        for (int k = 0; k < callers; ++k)
            expected.push_back(ExpectedFile(k));
        return Round(callers, false, Way::Rlogin, expected) ? 0 : 1;
    }
    const int callers = argc > 1 ? std::atoi(argv[1]) : 200;
    std::printf("bench_door: %d callers at once, each its own crewapp door behind a board on 127.0.0.1 "
                "(%u cores)\n",
                callers, std::thread::hardware_concurrency());
    std::vector<std::string> expected;
    for (int k = 0; k < callers; ++k)
        expected.push_back(ExpectedFile(k));
    const bool typed = Round(callers, false, Way::Board, expected);
    const bool flooded = Round(callers, true, Way::Board, expected);
    const bool overRlogin = Round(callers, false, Way::Rlogin, expected);
    FloodRound(4);
    const bool sustainedRead = SustainedFlood(true), sustainedUnread = SustainedFlood(false);
    return typed && flooded && overRlogin && sustainedRead && sustainedUnread ? 0 : 1;
}
