// The door machine. Like the terminal machine it turns signals into bytes on
// a pipe that every wait watches, so everything is handled on the program's
// own thread: a hang-up ends the program between two calls of the console,
// never in the middle of writing an application file.

#include "console/door/door.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/door/drop_file.h"
#include "console/door/telnet.h"
#include "console/machine.h"
#include "console/terminal/colour_query.h"
#include "console/terminal/descriptor_io.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/probe.h"
#include "console/terminal/screen_encoder.h"

namespace door {

namespace {

using terminal::kNanosPerSecond;
using terminal::Nanos;
using terminal::Now;

/* Signals that mean the caller is gone (SIGHUP), or that the board ends the door. */
constexpr int kEndingSignals[] = {SIGHUP, SIGTERM};
constexpr char kNeedsAnsi[] = "This door needs an ANSI terminal: please call again with ANSI on.\r\n";
constexpr char kIdleNotice[] = "No key for too long: the door closes now.";
constexpr char kTimeNotice[] = "Your time on the board is up: the door closes now.";

int signalPipeWrite = -1;

void OnSignal(int sig) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signalPipeWrite, &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

[[noreturn]] void Fail(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}

bool IsDirectory(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

/* The drop file named, or found in the folder named: DOOR32.SYS or door32.sys. */
std::string FindDropFile(const std::string &given) {
    std::string folder, name;
    if (IsDirectory(given)) {
        folder = given + "/";
        name = "DOOR32.SYS";
    } else {
        if (Exists(given)) return given;
        const std::size_t slash = given.rfind('/');
        folder = slash == std::string::npos ? "" : given.substr(0, slash + 1);
        name = given.substr(folder.size());
    }
    std::string upper = name, lower = name;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (upper != "DOOR32.SYS") return given;
    for (const std::string &candidate : {folder + upper, folder + lower})
        if (Exists(candidate)) return candidate;
    return folder + name;
}

/* A regular file of the caller's folder as it stood. */
struct FileStamp {
    std::string name;
    ino_t inode;
    off_t size;
    timespec modified;
    bool SameAs(const FileStamp &other) const {
        return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::vector<FileStamp> ListFiles() {
    std::vector<FileStamp> files;
    DIR *folder = opendir(".");
    if (!folder) return files;
    while (const dirent *entry = readdir(folder)) {
        struct stat status {};
        if (lstat(entry->d_name, &status) != 0 || !S_ISREG(status.st_mode)) continue;
        files.push_back({entry->d_name, status.st_ino, status.st_size, status.st_mtim});
    }
    closedir(folder);
    std::sort(files.begin(), files.end(),
              [](const FileStamp &a, const FileStamp &b) { return a.name < b.name; });
    return files;
}

enum class Blocking { Yes, No };

class DoorMachine final : public console::Machine {
  public:
    void Start(const DoorSettings &settings);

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
    void OpenConnection(const DropFile *drop);
    void EnterCallerFolder(const DropFile &drop);
    void DrainSignals();
    void TakeInput();
    void ReadInput();
    void ReadInto(const std::function<void(const std::uint8_t *, std::size_t)> &take);
    void AskColours();
    void ColoursBackWithoutWaiting();
    void Feed(const std::uint8_t *bytes, std::size_t count);
    Nanos LimitAt() const;
    void CheckLimits();
    void Wait(pollfd input, const timespec &timeout);
    bool Flush(Blocking blocking);
    void SendChanges(const console::Display &display, Blocking blocking);
    [[noreturn]] void HangUp();
    [[noreturn]] void EndWithNotice(const char *notice);
    [[noreturn]] void Leave(int exitCode);
    void LogSavedFiles() const;
    void HandBackConnection() const;
    /* A start that cannot go on: the connection handed back, one line, exit code 1. */
    [[noreturn]] void Refuse(const std::string &message) const {
        HandBackConnection();
        Fail(message);
    }

    int input_ = 0, output_ = 1;   /* The caller's connection: standard input and output, or one socket. */
    int savedFlags_[2] = {-1, -1}; /* Their file status flags before the door made them non-blocking. */
    bool telnet_ = false;          /* The socket speaks telnet. */
    int pipeRead_ = -1;
    terminal::EncoderSettings settings_;
    terminal::KeyInput keys_; /* Decoder, Ctrl+C and the Esc wait. */
    TelnetReader telnetReader_;
    terminal::ShownScreen shown_{};
    console::DisplaySnapshot last_;
    terminal::Output out_; /* Encoded, not yet on the wire. */
    std::string wire_;     /* On its way to the caller, telnet marked up... */
    std::size_t sent_ = 0; /* ...and how much of it is written. */
    Nanos frameBase_ = 0;
    Nanos lastKey_ = 0; /* When the last key came. */
    Nanos idleLimit_ = 0;
    Nanos timeEnd_ = -1; /* When the caller's time on the board runs out; -1: never. */
    std::string node_ = "-", handle_ = "-", folder_;
    std::vector<FileStamp> filesAtStart_;
    terminal::ReportedColours reported_{}; /* Palette mode: the caller's colours at start. */
};

DoorMachine machine;

void DoorMachine::Start(const DoorSettings &settings) {
    DropFile drop;
    const bool haveDrop = !settings.dropFile.empty();
    if (haveDrop) {
        const std::string path = FindDropFile(settings.dropFile);
        std::ifstream file(path, std::ios::binary);
        if (!file) Fail("cannot read the drop file " + path + ": " + std::strerror(errno));
        std::ostringstream text;
        text << file.rdbuf();
        const DropFileReading reading = ReadDoor32(text.str());
        if (!reading.file) Fail("the drop file " + path + " " + reading.error);
        drop = *reading.file;
        node_ = std::to_string(drop.node);
        handle_ = drop.handle;
    }
    OpenConnection(haveDrop ? &drop : nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        Refuse(std::string("cannot start: ") + std::strerror(errno));
    pipeRead_ = pipeEnds[0];
    signalPipeWrite = pipeEnds[1];
    // A write to a caller who is gone fails with EPIPE instead of ending the program unseen.
    signal(SIGPIPE, SIG_IGN);
    for (int sig : kEndingSignals) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }

    if (haveDrop && drop.emulation == Emulation::Ascii) {
        out_.Append(kNeedsAnsi);
        Flush(Blocking::Yes);
        HandBackConnection();
        std::exit(0);
    }
    if (haveDrop) EnterCallerFolder(drop);
    filesAtStart_ = ListFiles();

    settings_.ansiBbs = true;
    settings_.colours = terminal::ColourMode::Ansi16;
    settings_.utf8 = settings.utf8;
    keys_.decoder = terminal::KeyDecoder(settings.utf8);
    // The caller has no job control here: Ctrl+Z is a key, as on the PC.
    keys_.decoder.SetCtrlZ(terminal::KeyDecoder::CtrlZ::Key);
    frameBase_ = lastKey_ = Now();
    idleLimit_ = Nanos{settings.idleMinutes} * settings.nanosPerMinute;
    if (haveDrop) timeEnd_ = frameBase_ + Nanos{drop.minutesLeft} * settings.nanosPerMinute;

    terminal::EncodeBbsTakeOver(shown_, out_);
    // Device attributes: SyncTERM answers as CTerm, and then sends Del as
    // byte 127. The answer also closes the colour query.
    if (settings.palette == options::Palette::Off) {
        out_.Append("\x1b[c");
        Flush(Blocking::Yes);
    } else {
        AskColours();
    }
    settings_.paletteMode = settings.palette == options::Palette::On ||
                            (settings.palette == options::Palette::Auto && reported_.AnyAnswered());
    // After the 16 colours changed, xterm shows them at once only when its
    // default colour is set again.
    if (settings_.paletteMode) settings_.redrawWith = &reported_;
    console::UseMachine(*this);
    console::StartConsole();
}

void DoorMachine::OpenConnection(const DropFile *drop) {
    if (drop && drop->comm == CommType::Telnet) {
        struct stat status {};
        if (fstat(drop->commHandle, &status) != 0 || !S_ISSOCK(status.st_mode))
            Fail("the drop file's comm handle " + std::to_string(drop->commHandle) + " is no open socket");
        input_ = output_ = drop->commHandle;
        telnet_ = true;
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

void DoorMachine::EnterCallerFolder(const DropFile &drop) {
    folder_ = CallerFolderName(drop.handle);
    if (mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST)
        Refuse("cannot make the caller's folder " + folder_ + ": " + std::strerror(errno));
    if (chdir(folder_.c_str()) != 0)
        Refuse("cannot enter the caller's folder " + folder_ + ": " + std::strerror(errno));
}

/* Sends what is pending; false when the caller's side takes no more now. */
bool DoorMachine::Flush(Blocking blocking) {
    if (wire_.empty() && out_.Size() > 0) {
        if (telnet_)
            TelnetEscape(out_.View(), wire_);
        else
            wire_.assign(out_.View());
        out_.Clear();
    }
    const terminal::WriteOutcome outcome = terminal::WritePending(
        output_, wire_, sent_, blocking == Blocking::Yes, pipeRead_, [this] { DrainSignals(); });
    if (outcome == terminal::WriteOutcome::Gone) HangUp();
    if (outcome == terminal::WriteOutcome::Busy) return false;
    wire_.clear();
    sent_ = 0;
    // Encoded while an earlier write was still under way.
    if (out_.Size() > 0) return Flush(blocking);
    return true;
}

void DoorMachine::SendChanges(const console::Display &display, Blocking blocking) {
    last_.Take(display);
    terminal::EncodeUpdate(display, settings_, shown_, out_);
    Flush(blocking);
}

/* The caller's colours back, as far as the line takes them now: after what
   is under way, so never inside a sequence; nothing waits. */
void DoorMachine::ColoursBackWithoutWaiting() {
    if (!settings_.paletteMode) return;
    std::string wire = wire_.substr(sent_);
    out_.Clear(); // encoded but not begun: not needed on the way out
    terminal::EncodeBbsColoursBack(reported_, out_);
    if (telnet_)
        TelnetEscape(out_.View(), wire);
    else
        wire.append(out_.View());
    std::size_t sent = 0;
    terminal::WritePending(output_, wire, sent, false, -1, [] {});
}

void DoorMachine::DrainSignals() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(pipeRead_, bytes, sizeof bytes);
        if (n <= 0) return;
        // Either way the door ends as after a hang-up, with 128 + the signal;
        // a board that ends the door may still have the caller on the line.
        for (ssize_t k = 0; k < n; ++k)
            for (int sig : kEndingSignals)
                if (bytes[k] == sig) {
                    if (sig == SIGTERM) ColoursBackWithoutWaiting();
                    Leave(128 + sig);
                }
    }
}

void DoorMachine::Feed(const std::uint8_t *bytes, std::size_t count) {
    keys_.Feed(bytes, count);
    if (keys_.Available()) lastKey_ = Now();
    if (keys_.decoder.AnsweredAsCterm()) keys_.decoder.SetByte127(terminal::KeyDecoder::Byte127::Delete);
}

void DoorMachine::ReadInput() {
    ReadInto([this](const std::uint8_t *bytes, std::size_t count) { Feed(bytes, count); });
}

/* Every byte the caller has sent (its data, on a telnet line) to take. */
void DoorMachine::ReadInto(const std::function<void(const std::uint8_t *, std::size_t)> &take) {
    const bool open = terminal::ReadAvailable(
        input_, [this] { return keys_.decoder.FreeBytes(); },
        [&](const std::uint8_t *bytes, std::size_t count) {
            if (!telnet_) return take(bytes, count);
            std::uint8_t data[256];
            for (std::size_t at = 0; at < count; at += sizeof data) {
                const std::size_t part = std::min(count - at, sizeof data);
                take(data, telnetReader_.Take(bytes + at, part, data));
            }
        });
    if (!open) HangUp(); // end of file, or the connection reset
}

/* The colour query and the device attributes after it, and the answers
   read until the device attributes come (in either form: a CTerm answer
   goes to the key decoder as the keys typed meanwhile do) or the wait is
   over, once. The colours the caller's terminal reported are kept, to be
   set back at the end. */
void DoorMachine::AskColours() {
    terminal::AnswerReader reader;
    out_.Append(terminal::kColourQueries);
    out_.Append("\x1b[c");
    Flush(Blocking::Yes);
    std::size_t passed = 0; // of the reader's bytes that were no answer
    const auto passOn = [&] {
        const std::string &typed = reader.Typed();
        const std::size_t n = std::min(typed.size() - passed, keys_.decoder.FreeBytes());
        Feed(reinterpret_cast<const std::uint8_t *>(typed.data() + passed), n);
        // More than there is room for is dropped, as a full PC keyboard buffer drops it.
        passed = typed.size();
    };
    const Nanos deadline = Now() + Nanos{terminal::kProbeWaitMs} * terminal::kNanosPerMs;
    while (!reader.Done() && !keys_.decoder.AnsweredAsCterm()) {
        DrainSignals();
        const Nanos left = deadline - Now();
        if (left <= 0) break;
        Wait({input_, POLLIN, 0}, terminal::ToTimespec(left));
        ReadInto([&](const std::uint8_t *bytes, std::size_t count) { reader.Feed(bytes, count); });
        passOn();
    }
    reader.Finish();
    passOn();
    reported_ = reader.Capabilities().reportedColours;
}

Nanos DoorMachine::LimitAt() const {
    const Nanos idleEnd = lastKey_ + idleLimit_;
    return timeEnd_ >= 0 && timeEnd_ < idleEnd ? timeEnd_ : idleEnd;
}

void DoorMachine::CheckLimits() {
    const Nanos now = Now();
    if (timeEnd_ >= 0 && now >= timeEnd_) EndWithNotice(kTimeNotice);
    if (now >= lastKey_ + idleLimit_) EndWithNotice(kIdleNotice);
}

/* Signals first, then every byte the caller has sent, then the end of a
   lone Esc's wait and the limits: what each wait does before it looks for keys. */
void DoorMachine::TakeInput() {
    DrainSignals();
    ReadInput();
    if (output_ != input_) {
        pollfd line{output_, 0, 0};
        if (poll(&line, 1, 0) > 0 && (line.revents & (POLLERR | POLLHUP))) HangUp();
    }
    if (keys_.EscapeDue()) keys_.decoder.Expire();
    CheckLimits();
}

void DoorMachine::Show(const console::Display &display) {
    DrainSignals();
    Flush(Blocking::Yes);
    SendChanges(display, Blocking::Yes);
}

void DoorMachine::ShowPaletteFrame(const console::Display &display) {
    DrainSignals();
    // A caller still busy with the last frame misses this one: frames are dropped, never delayed.
    if (!Flush(Blocking::No)) {
        last_.Take(display);
        return;
    }
    SendChanges(display, Blocking::No);
}

bool DoorMachine::KeyAvailable() {
    TakeInput();
    return keys_.Available();
}

std::uint8_t DoorMachine::ReadKey() {
    for (;;) {
        TakeInput();
        std::uint8_t key;
        if (keys_.Next(key)) return key;
        const Nanos until = keys_.WaitUntil(LimitAt());
        const timespec timeout = terminal::ToTimespec(std::max<Nanos>(until - Now(), 0));
        Wait({input_, POLLIN, 0}, timeout);
    }
}

/* Waits for the caller's input, a signal or the timeout. A line whose
   reading end the board closed is a hang-up too, noticed here while the
   program waits with nothing to send. */
void DoorMachine::Wait(pollfd input, const timespec &timeout) {
    pollfd fds[3] = {input, {pipeRead_, POLLIN, 0}, {output_, 0, 0}};
    const nfds_t count = output_ != input_ ? 3 : 2;
    ppoll(fds, count, &timeout, nullptr);
    if (count == 3 && (fds[2].revents & (POLLERR | POLLHUP))) HangUp();
}

bool DoorMachine::TakeBreak() { return keys_.TakeBreak(); }

void DoorMachine::Sleep(int ms) {
    const Nanos deadline = Now() + Nanos{ms} * terminal::kNanosPerMs;
    for (;;) {
        TakeInput();
        const Nanos now = Now();
        if (now >= deadline) return;
        // Keys are taken in while sleeping, so a Ctrl+C or a hang-up is noted at once.
        const Nanos until = keys_.WaitUntil(std::min(deadline, LimitAt()));
        Wait({input_, static_cast<short>(keys_.decoder.FreeBytes() > 0 ? POLLIN : 0), 0},
             terminal::ToTimespec(until > now ? until - now : 0));
    }
}

void DoorMachine::WaitFrame() {
    DrainSignals();
    const Nanos sinceBase = Now() - frameBase_;
    const timespec at = terminal::ToTimespec(
        frameBase_ +
        console::FrameTickTime(console::FirstTickAfter(sinceBase, kNanosPerSecond), kNanosPerSecond));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
        DrainSignals();
    TakeInput();
}

void DoorMachine::Tone(int) {
    // The caller's terminal has no speaker the door can drive: silent.
}

void DoorMachine::Beep() {
    Flush(Blocking::Yes);
    out_.Append('\a');
    Flush(Blocking::Yes);
}

void DoorMachine::End(const console::Display &display, int exitCode) {
    DrainSignals();
    Flush(Blocking::Yes);
    SendChanges(display, Blocking::Yes);
    out_.Append(terminal::EncodeBbsRestore(last_.cursorColumn, last_.cursorRow,
                                           settings_.paletteMode ? &reported_ : nullptr)
                    .View());
    Flush(Blocking::Yes);
    Leave(exitCode);
}

void DoorMachine::EndWithNotice(const char *notice) {
    Flush(Blocking::Yes);
    out_.Append("\x1b[0m\x1b[25H\x1b[K");
    out_.Append(notice);
    out_.Append("\x1b[?25h");
    if (settings_.paletteMode) terminal::EncodeBbsColoursBack(reported_, out_);
    Flush(Blocking::Yes);
    Leave(kHangUpExitCode);
}

void DoorMachine::HangUp() {
    // Nothing more is sent: whatever was under way stays unfinished on a line that is gone.
    Leave(kHangUpExitCode);
}

void DoorMachine::Leave(int exitCode) {
    LogSavedFiles();
    HandBackConnection();
    std::exit(exitCode);
}

// Output first: on a socket both are one description, and the flags saved for
// input are the ones from before the door touched it.
void DoorMachine::HandBackConnection() const {
    if (savedFlags_[1] >= 0) fcntl(output_, F_SETFL, savedFlags_[1]);
    if (savedFlags_[0] >= 0) fcntl(input_, F_SETFL, savedFlags_[0]);
}

void DoorMachine::LogSavedFiles() const {
    for (const FileStamp &now : ListFiles()) {
        const auto before = std::find_if(filesAtStart_.begin(), filesAtStart_.end(),
                                         [&](const FileStamp &was) { return was.name == now.name; });
        if (before != filesAtStart_.end() && before->SameAs(now)) continue;
        const std::string path = folder_.empty() ? now.name : folder_ + "/" + now.name;
        std::fprintf(stderr, "%s: node %s, handle %s: saved %s\n", program_invocation_short_name,
                     node_.c_str(), handle_.c_str(), path.c_str());
    }
}

} // namespace

void StartDoor(const DoorSettings &settings) { machine.Start(settings); }

DoorSettings SettingsOf(const options::Options &chosen) {
    DoorSettings settings;
    settings.dropFile = chosen.dropFile;
    settings.idleMinutes = chosen.idleMinutes;
    // Boards expect code page 437 unless told that they pass UTF-8 through.
    settings.utf8 = chosen.charset == options::Charset::Utf8;
    settings.palette = chosen.palette;
    return settings;
}

} // namespace door
