// The door line: the stream machine on a BBS caller's connection. Its
// policy is the drop file or the rlogin handshake, the caller's folder,
// telnet or rlogin on a socket, the caller's encoding, the idle and time
// limits, the speed keys are taken at, and the ways a caller leaves. A hang-up ends the
// program between two calls of the console, never in the middle of writing
// an application file.

#include "console/door/door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/app_file.h"
#include "console/door/drop_file.h"
#include "console/door/rlogin.h"
#include "console/door/rlogin_framing.h"
#include "console/door/telnet.h"
#include "console/door/telnet_framing.h"
#include "console/exit_code.h"
#include "console/stream/line_setup.h"
#include "console/stream/stream_machine.h"
#include "console/vt/colour_query.h"
#include "console/vt/key_decoder.h"
#include "console/vt/screen_encoder.h"
#include "console/vt/sequences.h"

namespace door {

namespace {

using console::Nanos;
using stream::Bit;
using stream::SignalSet;
using stream::StreamMachine;
using stream::Verdict;

/* Signals that mean the caller is gone (SIGHUP), or that the board (or
   whoever else may signal the door) ends it: each ends the door with the
   log line and the connection handed back, and 128 + its number. */
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGTERM};
constexpr char kNeedsAnsi[] = "This door needs an ANSI terminal: please call again with ANSI on.\r\n";
constexpr char kIdleNotice[] = "No key for too long: the door closes now.";
constexpr char kTimeNotice[] = "Your time on the board is up: the door closes now.";
/* Keys are taken no faster than a fast line delivers them; a flood beyond
   that waits in the connection. */
constexpr std::int64_t kCallerBytesPerSecond = 64 * 1024;

/* Where no --allow names them: callers from this host alone (127.0.0.0/8, ::1). */
const options::AddressRange kThisHost[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 0}, 104},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},
};

void OnSignal(int sig) { stream::NoteSignal(sig); }

/* The board's log: standard error, or the system log where standard error
   is the caller's own connection (inetd hands a server the socket as all
   three), which must not get the log's lines. */
bool logToSyslog = false;

void Log(const std::string &line) {
    if (logToSyslog)
        syslog(LOG_NOTICE, "%s", line.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

[[noreturn]] void Fail(const std::string &message) {
    Log(message);
    std::exit(console::kExitCannotStart);
}

class DoorLine final : public stream::Line {
  public:
    StreamMachine &Start(const DoorSettings &settings);

    int InputFd() const override { return input_; }
    int OutputFd() const override { return output_; }
    stream::Framing &WireFraming() override { return *framing_; }
    Verdict Ending(SignalSet &pending) override;
    void AtWait(SignalSet &) override {}
    void AfterKeys() override;
    static void TakeCtermAnswer(vt::KeyDecoder &decoder, bool answeredAtStart);
    Verdict AfterInput() override;
    Nanos Deadline() const override;
    std::int64_t InputBytesPerSecond() const override { return kCallerBytesPerSecond; }
    bool LeavesAtOnceWhenGone() const override { return true; }
    void Tone(int) override {
        // The caller's terminal has no speaker the door can drive: silent.
    }
    void Saved(std::string_view name) override;
    void Close() override;
    void Leave(const Verdict &verdict) override;

  private:
    void OpenConnection(const DropFile *drop, bool rlogin);
    /* The rlogin caller let in, or refused: from an address allowed, with a
       handshake that names a handle, which it answers. */
    void AcceptRloginCaller(const DoorSettings &settings);
    /* Refuses an rlogin caller: told as rlogind tells it, then logged. */
    [[noreturn]] void RefuseRlogin(const std::string &message) const;
    void EnterCallerFolder(const std::string &handle);
    /* Gives whoever holds the other end of the line the time to take what
       was sent, where no answer showed that it did. */
    void LetOutputArrive() const;
    void LogSavedFiles() const;
    void HandBackConnection() const;
    /* A start that cannot go on: the connection handed back, one line, exit code 1. */
    [[noreturn]] void Refuse(const std::string &message) const {
        HandBackConnection();
        Fail(message);
    }

    /* How the caller's line frames its bytes, chosen when it opens. */
    stream::RawFraming raw_;
    RloginFraming rlogin_;
    stream::Framing *framing_ = &raw_;
    StreamMachine machine_{*this};
    int input_ = 0, output_ = 1;   /* The caller's connection: standard input and output, or one socket. */
    int savedFlags_[2] = {-1, -1}; /* Their file status flags before the door made them non-blocking. */
    bool ownSocket_ = false;       /* A socket the door was started on alone (inetd, socat): its to close. */
    termios savedModes_{};         /* A pseudo-terminal's modes before the door set them... */
    bool terminalModes_ = false;   /* ...when it did. */
    Nanos lastKey_ = 0;            /* When the last key came. */
    Nanos idleLimit_ = 0;
    Nanos timeEnd_ = -1; /* When the caller's time on the board runs out; -1: never. */
    std::string node_ = "-", handle_ = "-", folder_;
    std::vector<std::string> saved_; /* What this session stored, each name once, in order. */
};

StreamMachine &DoorLine::Start(const DoorSettings &settings) {
    DropFile drop;
    const bool haveDrop = !settings.dropFile.empty();
    if (haveDrop) {
        const DropFileReading reading = LoadDoor32(settings.dropFile);
        if (!reading.file) Fail(reading.error);
        drop = *reading.file;
        node_ = std::to_string(drop.node);
        handle_ = drop.handle;
    }
    OpenConnection(haveDrop ? &drop : nullptr, settings.rlogin);

    int pipeRead = -1;
    if (!stream::OpenSignalPipe(pipeRead)) Refuse(std::string("cannot start: ") + std::strerror(errno));
    machine_.SetSignalPipe(pipeRead);
    // A write to a caller who is gone fails with EPIPE instead of ending the
    // program unseen; a write past a file-size limit fails with EFBIG, so
    // the program reports it as a disk write error.
    signal(SIGPIPE, SIG_IGN);
    console::LetFileSizeLimitFailWrites();
    for (int sig : kEndingSignals)
        stream::InstallHandler(sig, OnSignal, SA_RESTART);

    if (haveDrop && drop.emulation == Emulation::Ascii) {
        machine_.Out().Append(kNeedsAnsi);
        machine_.Flush(stream::Blocking::Yes);
        HandBackConnection();
        std::exit(0);
    }
    if (settings.rlogin) AcceptRloginCaller(settings);
    if (haveDrop || settings.rlogin) EnterCallerFolder(handle_);

    lastKey_ = console::Now();
    idleLimit_ = Nanos{settings.idleMinutes} * settings.nanosPerMinute;
    // The drop file's minutes are at most a year: far inside the clock's range.
    if (haveDrop) timeEnd_ = lastKey_ + Nanos{drop.minutesLeft} * settings.nanosPerMinute;

    // The encoding as the terminal machine measures it: a two-byte UTF-8
    // character moves a UTF-8 terminal's cursor one column, a code page 437
    // terminal's two; the row is cleared of it again. Device attributes:
    // SyncTERM answers as CTerm, and then sends Del as byte 127. Whether the
    // caller answers at all tells the end whether it can wait for an answer
    // to know that the last screen arrived. The colour queries ask for the
    // caller's own colours, kept to be set back at the end.
    std::string questions(vt::seq::kMeasureUtf8);
    questions += '\r';
    questions += vt::seq::kEraseRight;
    if (settings.palette != options::Palette::Off) questions += vt::seq::kColourQueries;
    questions += vt::seq::kDeviceAttributesQuery;
    std::string typed;
    const vt::TerminalCapabilities answered = machine_.Exchange(questions, true, typed);
    const bool utf8 = settings.utf8.value_or(answered.Utf8().value_or(false));
    vt::KeyDecoder decoder(utf8);
    // The caller has no job control here: Ctrl+Z is a key, as on the PC.
    decoder.SetCtrlZ(vt::KeyDecoder::CtrlZ::Key);
    TakeCtermAnswer(decoder, answered.ctermAnswered);
    vt::EncoderSettings encoder;
    encoder.ansiBbs = true;
    encoder.colours = vt::ColourMode::Ansi16;
    encoder.utf8 = utf8;
    encoder.paletteMode =
        settings.palette == options::Palette::On ||
        (settings.palette == options::Palette::Auto && answered.reportedColours.AnyAnswered());
    stream::StreamSetup setup;
    setup.encoder = encoder;
    setup.reported = answered.reportedColours;
    setup.decoder = decoder;
    setup.typed = typed;
    setup.answers = answered.answered;
    machine_.Begin(setup);
    return machine_;
}

/* What keeps the socket fd from being a caller's connection, or "". */
std::string SocketFault(int fd) {
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return "is no stream socket";
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
        return "is a listening socket, not a caller's connection";
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return "is not connected to a caller";
    return "";
}

void DoorLine::OpenConnection(const DropFile *drop, bool rlogin) {
    struct stat status {};
    if (rlogin) {
        // Started for one connection (inetd, a systemd socket unit): the
        // caller's rlogin client, its handshake still to come.
        if (fstat(input_, &status) != 0 || !S_ISSOCK(status.st_mode))
            Fail("standard input is no socket: an rlogin caller comes from inetd or a systemd socket");
        if (const std::string fault = SocketFault(input_); !fault.empty()) Fail("standard input " + fault);
        ownSocket_ = true;
        framing_ = &rlogin_;
    } else if (drop && drop->comm == CommType::Telnet) {
        const std::string handle = "the drop file's comm handle " + std::to_string(drop->commHandle);
        if (fstat(drop->commHandle, &status) != 0 || !S_ISSOCK(status.st_mode))
            Fail(handle + " is no open socket");
        if (const std::string fault = SocketFault(drop->commHandle); !fault.empty())
            Fail(handle + " " + fault);
        input_ = output_ = drop->commHandle;
        framing_ =
            &OpenTelnetFraming(TelnetOptions::Start::Negotiated); // the board has set up character mode
    } else if (tcgetattr(input_, &savedModes_) == 0) {
        // A pseudo-terminal (telnetd or a board starting the door on one):
        // every byte as it comes, no echo, no signals from keys, our own
        // line ends; handed back as it was at the end.
        const termios raw = stream::RawModes(savedModes_);
        if (tcsetattr(input_, TCSANOW, &raw) != 0)
            Refuse("cannot use the caller's terminal: " + std::string(std::strerror(errno)));
        terminalModes_ = true;
    } else if (!drop && fstat(input_, &status) == 0 && S_ISSOCK(status.st_mode)) {
        // No board between the door and a connection (inetd, socat): the
        // caller's telnet client is asked for character mode without local echo.
        if (const std::string fault = SocketFault(input_); !fault.empty()) Fail("standard input " + fault);
        ownSocket_ = true;
        framing_ = &OpenTelnetFraming(TelnetOptions::Start::Straight);
    }
    struct stat errors {};
    if (ownSocket_ && fstat(STDERR_FILENO, &errors) == 0 && errors.st_dev == status.st_dev &&
        errors.st_ino == status.st_ino) {
        openlog(program_invocation_short_name, LOG_PID, LOG_DAEMON);
        logToSyslog = true;
    }
    // The board may share these descriptions (an inherited socket): their
    // flags are handed back at the end.
    for (int k = 0; k < 2; ++k) {
        const int fd = k == 0 ? input_ : output_;
        savedFlags_[k] = fcntl(fd, F_GETFL);
        if (savedFlags_[k] < 0 || fcntl(fd, F_SETFL, savedFlags_[k] | O_NONBLOCK) != 0)
            Refuse("cannot use the caller's connection: " + std::string(std::strerror(errno)));
    }
}

/* The caller's address as 16 bytes (IPv4 as ::ffff:a.b.c.d) and as text;
   a local socket's is this host's. */
std::array<std::uint8_t, 16> PeerAddress(int fd, std::string &shown) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    std::array<std::uint8_t, 16> address = kThisHost[1].address;
    shown = "this host";
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return address;
    if (peer.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(peer);
        address = kThisHost[0].address;
        std::memcpy(address.data() + 12, &v4.sin_addr, 4);
        shown = inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(peer);
        std::memcpy(address.data(), &v6.sin6_addr, 16);
        shown = inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    return address;
}

void DoorLine::RefuseRlogin(const std::string &message) const {
    const std::string told =
        kRloginRefusal + std::string(program_invocation_short_name) + ": " + message + "\r\n";
    ssize_t ignored = send(output_, told.data(), told.size(), MSG_NOSIGNAL);
    (void)ignored;
    Refuse(message);
}

/* An rlogin name is a claim, not a login: only the boards allowed may
   make it. Not one byte after the handshake is read here. */
void DoorLine::AcceptRloginCaller(const DoorSettings &settings) {
    std::string from;
    const std::array<std::uint8_t, 16> address = PeerAddress(input_, from);
    const auto contains = [&](const options::AddressRange &range) { return range.Contains(address); };
    const bool allowed = settings.allowed.empty()
                             ? std::any_of(std::begin(kThisHost), std::end(kThisHost), contains)
                             : std::any_of(settings.allowed.begin(), settings.allowed.end(), contains);
    if (!allowed) RefuseRlogin("rlogin callers from " + from + " are not allowed");
    RloginHandshakeReader reader;
    const Nanos until = console::Now() + Nanos{settings.handshakeMs} * console::kNanosPerMs;
    for (RloginHandshakeReader::State state = RloginHandshakeReader::State::More;
         state == RloginHandshakeReader::State::More;) {
        std::uint8_t byte = 0;
        const ssize_t n = recv(input_, &byte, 1, 0);
        if (n == 1) {
            state = reader.Take(byte);
            if (state == RloginHandshakeReader::State::Wrong)
                RefuseRlogin(reader.Fault() + " (from " + from + ")");
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            Refuse("the rlogin caller from " + from + " left during the handshake");
        const Nanos now = console::Now();
        if (now >= until)
            RefuseRlogin("no rlogin handshake from " + from + " within " +
                         std::to_string(settings.handshakeMs) + " ms");
        pollfd input{input_, POLLIN, 0};
        poll(&input, 1, static_cast<int>(console::CeilMs(until - now)));
    }
    const std::string &user = reader.Handshake().serverUser;
    if (const std::string fault = HandleFault(user); !fault.empty())
        RefuseRlogin("the rlogin handshake's user name " + fault + " (from " + from + ")");
    // The answering NUL: the client's data may flow from here on.
    const char answer = '\0';
    if (send(output_, &answer, 1, MSG_NOSIGNAL) != 1)
        Refuse("the rlogin caller from " + from + " left during the handshake");
    handle_ = user;
}

void DoorLine::EnterCallerFolder(const std::string &handle) {
    folder_ = CallerFolderName(handle);
    if (mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST)
        Refuse("cannot make the caller's folder " + folder_ + ": " + std::strerror(errno));
    // Opened without following a link: a link at the caller's name would
    // lead the caller's files out of the door's folder.
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (folder < 0 && lstat(folder_.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        Refuse("the caller's folder " + folder_ + " is a link");
    if (folder < 0 || fchdir(folder) != 0)
        Refuse("cannot enter the caller's folder " + folder_ + ": " + std::strerror(errno));
    close(folder);
}

/* Either way the door ends as after a hang-up, with 128 + the signal; a
   board that ends the door may still have the caller on the line, whose
   colours then go back. */
Verdict DoorLine::Ending(SignalSet &pending) {
    for (int sig : kEndingSignals)
        if (pending & Bit(sig)) {
            Verdict verdict = stream::EndWith(console::ExitBySignal(sig));
            verdict.coloursBack = sig != SIGHUP;
            return verdict;
        }
    pending = 0;
    return stream::kGoOn;
}

void DoorLine::AfterKeys() {
    vt::KeyInput &keys = machine_.Keys();
    if (keys.Available()) lastKey_ = console::Now();
    TakeCtermAnswer(keys.decoder, false);
}

/* SyncTERM (a CTerm answer to the device attributes, in the start-up's
   exchange or later among the keys) sends Del as byte 127. */
void DoorLine::TakeCtermAnswer(vt::KeyDecoder &decoder, bool answeredAtStart) {
    if (answeredAtStart || decoder.AnsweredAsCterm()) decoder.SetByte127(vt::KeyDecoder::Byte127::Delete);
}

Nanos DoorLine::Deadline() const {
    const Nanos idleEnd = lastKey_ + idleLimit_;
    return timeEnd_ >= 0 && timeEnd_ < idleEnd ? timeEnd_ : idleEnd;
}

/* The notice goes after what is under way, as far as the line takes it
   now: a caller who reads nothing cannot hold the door past its limit. */
Verdict DoorLine::AfterInput() {
    const Nanos now = console::Now();
    const char *notice = timeEnd_ >= 0 && now >= timeEnd_ ? kTimeNotice
                         : now >= lastKey_ + idleLimit_   ? kIdleNotice
                                                          : nullptr;
    if (!notice) return stream::kGoOn;
    Verdict verdict = stream::EndWith(console::kExitGone);
    verdict.notice = notice;
    verdict.coloursBack = true;
    return verdict;
}

void DoorLine::Close() {
    LogSavedFiles();
    HandBackConnection();
    LetOutputArrive();
}

/* After a notice the caller is still there; after a signal it may be gone. */
void DoorLine::Leave(const Verdict &verdict) {
    LogSavedFiles();
    HandBackConnection();
    if (verdict.notice) LetOutputArrive();
}

/* A pseudo-terminal's reader (telnetd) may close it as soon as the door has
   gone, with the last bytes still unread: where the caller did not answer
   the end's question, the door stays a moment. A socket of the door's own
   is ended in order: our side shut, then what the caller still sends read
   until it closes too, for a while at most, so no reset loses what is
   under way. A board's socket stays open for the board. */
void DoorLine::LetOutputArrive() const {
    constexpr int kLingerMs = 250, kSocketCloseMs = 1000;
    if (machine_.Gone()) return;
    if (terminalModes_ && !machine_.EndConfirmed()) {
        poll(nullptr, 0, kLingerMs);
    } else if (ownSocket_ && shutdown(output_, SHUT_WR) == 0) {
        const Nanos until = console::Now() + Nanos{kSocketCloseMs} * console::kNanosPerMs;
        for (Nanos now = console::Now(); now < until; now = console::Now()) {
            pollfd input{input_, POLLIN, 0};
            if (poll(&input, 1, static_cast<int>(console::CeilMs(until - now))) <= 0) break;
            char bytes[4096];
            if (read(input_, bytes, sizeof bytes) <= 0) break;
        }
    }
}

// Output first: on a socket both are one description, and the flags saved for
// input are the ones from before the door touched it.
void DoorLine::HandBackConnection() const {
    if (savedFlags_[1] >= 0) fcntl(output_, F_SETFL, savedFlags_[1]);
    if (savedFlags_[0] >= 0) fcntl(input_, F_SETFL, savedFlags_[0]);
    if (terminalModes_) tcsetattr(input_, TCSADRAIN, &savedModes_);
}

void DoorLine::Saved(std::string_view name) {
    if (std::find(saved_.begin(), saved_.end(), name) == saved_.end()) saved_.emplace_back(name);
}

/* What this session itself stored, whoever else saves in the same folder
   meanwhile (a caller on two nodes at once); a file it replaced too. */
void DoorLine::LogSavedFiles() const {
    for (const std::string &name : saved_) {
        const std::string path = folder_.empty() ? name : folder_ + "/" + name;
        Log("node " + LoggedText(node_) + ", handle " + LoggedText(handle_) + ": saved " + path);
    }
}

} // namespace

console::Machine &StartDoor(const DoorSettings &settings) {
    // Made when this machine starts: a program on another machine keeps
    // none of its buffers in memory.
    static DoorLine line;
    return line.Start(settings);
}

DoorSettings SettingsOf(const options::Options &chosen) {
    DoorSettings settings;
    settings.dropFile = chosen.dropFile;
    settings.idleMinutes = chosen.idleMinutes;
    if (chosen.charset != options::Charset::Auto) settings.utf8 = chosen.charset == options::Charset::Utf8;
    settings.palette = chosen.palette;
    settings.rlogin = chosen.rlogin;
    settings.allowed = chosen.allowed;
    return settings;
}

} // namespace door
