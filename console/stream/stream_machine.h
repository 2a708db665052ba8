#pragma once
// The stream machine: the console on a terminal at the far end of a byte
// stream. It implements the Machine methods once: the output buffer and
// the screen the terminal shows, palette frames dropped while the terminal
// is busy, the Esc wait, frame pacing, the start-up exchange and the
// restore. What differs between the places a stream runs to (a terminal's
// /dev/tty, a BBS caller's connection) is a Line: its descriptors, how
// bytes are framed on it, its signals, its limits and how the program
// leaves it. A new kind of line is one more Line. The line answers what
// the machine asks with a verdict; only the machine ends the program.
//
// Signals are turned into bytes on a pipe that every wait watches beside
// the line, so waits stay blocking and everything is handled on the
// program's own thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/machine.h"
#include "console/stream/framing.h"
#include "console/vt/capabilities.h"
#include "console/vt/key_input.h"
#include "console/vt/probe.h"
#include "console/vt/screen_encoder.h"

namespace stream {

using console::Nanos;

/* A set of signals 1-64 as bits. */
using SignalSet = std::uint64_t;
constexpr SignalSet Bit(int sig) { return SignalSet{1} << (sig - 1); }

/* The signal pipe, opened once at start: its write end is for the line's
   signal handlers, its read end for the machine (SetSignalPipe). False
   when it cannot be made. */
bool OpenSignalPipe(int &readEnd);
/* Async-signal-safe: notes sig on the pipe. */
void NoteSignal(int sig);

/* Whether a write may wait for the line to take it. */
enum class Blocking { Yes, No };

/* A time that never comes. */
constexpr Nanos kNever = INT64_MAX;

/* What a line tells the machine to do after it was asked: go on, or end
   the program now, without waiting for the other side. */
struct Verdict {
    bool ends = false;
    int exitCode = 0;
    /* Ended by this signal: the line ends the process by the signal's own
       action where it can, so its parent sees how it ended. */
    int signal = 0;
    /* Shown to the other side first, as far as the line takes it now. */
    const char *notice = nullptr;
    /* In palette mode the terminal's own colours are set back first, as
       far as the line takes them now. */
    bool coloursBack = false;
};
inline constexpr Verdict kGoOn{};
/* The program ends with exitCode; the other fields as the line sets them. */
constexpr Verdict EndWith(int exitCode) {
    Verdict verdict;
    verdict.ends = true;
    verdict.exitCode = exitCode;
    return verdict;
}

/* Where a stream runs to, and the policy of that place: its descriptors,
   the framing, what its signals do, its limits, and how it is handed back.
   The line owns its machine, opens its descriptors, runs the start-up
   exchange on the machine and begins it (StreamMachine::Begin); from then
   on the machine asks and the line answers. */
class Line {
  public:
    virtual ~Line() = default;
    /* The descriptors the other side's bytes come in on and ours go out on
       (one for a socket); both non-blocking. */
    virtual int InputFd() const = 0;
    virtual int OutputFd() const = 0;
    /* How bytes are framed on this line, chosen when it opened. */
    virtual Framing &WireFraming() = 0;
    /* Signals taken from the pipe, at once (also while a write waits):
       those that end the program say so. */
    virtual Verdict Ending(SignalSet &pending) = 0;
    /* Signals taken from the pipe, at the waits of the program. */
    virtual void AtWait(SignalSet &pending) = 0;
    /* After bytes became keys. */
    virtual void AfterKeys() = 0;
    /* After the input was taken, at each wait: limits. */
    virtual Verdict AfterInput() = 0;
    /* Whether reads can bunch keys together (a BBS board's relay, a
       network): then ESC at the end of a read waits for what may follow.
       Where each read holds what the terminal wrote at once, a lone ESC
       ending a read is the Esc key unless a letter follows at once (VTE
       writes Alt with a letter in two writes). */
    virtual bool ReadsMayBunch() const { return true; }
    /* When the next wait must end at the latest; kNever: no limit. */
    virtual Nanos Deadline() const { return kNever; }
    /* The most bytes a second the machine takes from the line (after a
       burst of one read block); 0: as fast as they come. What comes faster
       waits in the line, so a flood of keys costs no more than a line of
       that speed, and no key is lost. */
    virtual std::int64_t InputBytesPerSecond() const { return 0; }
    /* The other side went away: true when the program ends at once, false
       when it ends at its next wait. */
    virtual bool LeavesAtOnceWhenGone() const = 0;
    /* The restoring sequence changed. */
    virtual void RestoreChanged(const vt::RestoreSequence &) {}
    /* The screen that was there gives way to the console's own: it is
       cleared and drawn whole from here on. */
    virtual void TakingOver() {}
    /* Speaker at hz, or silent for 0. */
    virtual void Tone(int hz) = 0;
    /* The program stored an application file under name. */
    virtual void Saved(std::string_view name) { (void)name; }
    /* The restore was sent, the program is leaving: hands the line back. */
    virtual void Close() = 0;
    /* The program leaves at once as the verdict says, its notice and
       colours already on their way: hands the line back without waiting. */
    virtual void Leave(const Verdict &verdict) = 0;
};

/* How a line begins the console's run once the start-up exchange is over,
   each in its one right order (StreamMachine::Begin). */
struct StreamSetup {
    vt::EncoderSettings encoder;
    /* The colours the terminal reported, set back at the end in palette mode. */
    vt::ReportedColours reported{};
    vt::KeyDecoder decoder;
    /* Bytes typed while the answers came, taken as typed now. */
    std::string typed;
    /* The modes switched on for the run, and the bytes that hand them back
       (part of every restore). */
    std::string modesOn, modesOff;
    /* In palette mode the screen that was there stays until the console
       shows something of its own. */
    bool keepStartScreen = false;
    /* The terminal answered the exchange's closing question: the end asks
       it once more after the restore and waits for the answer, which it
       sends only after showing everything written before it. So the last
       screen and the restore have reached it before the program leaves,
       even where whoever holds the other end closes the line as soon as
       the program has gone (telnetd does). */
    bool answers = false;
};

class StreamMachine final : public console::Machine {
  public:
    explicit StreamMachine(Line &line) : line_(line) {}

    void Show(const console::Display &display) override;
    void ShowPaletteFrame(const console::Display &display) override;
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    bool TakeBreak() override;
    void Sleep(int ms) override;
    void WaitFrame() override;
    void Tone(int hz) override;
    void Beep() override;
    void Saved(std::string_view name) override { line_.Saved(name); }
    [[noreturn]] void End(const console::Display &display, int exitCode) override;

    // What a line does while it opens, before Begin.
    /* The signal pipe's read end. */
    void SetSignalPipe(int readEnd) { pipeRead_ = readEnd; }
    /* The line's size in cells; smaller than the screen shows the notice. */
    void Resize(int columns, int rows);
    bool TooSmall() const { return tooSmall_; }
    /* The start-up exchange: writes the questions and reads the answers
       until the closing one comes (ctermCloses: a CTerm device-attributes
       answer closes it too) or the wait is over, once. Bytes that were no
       answer go to typed. */
    vt::TerminalCapabilities Exchange(std::string_view questions, bool ctermCloses, std::string &typed,
                                      int waitMs = vt::kProbeWaitMs);
    /* Bytes to send at the next flush. */
    vt::Output &Out() { return out_; }
    /* Sends what is pending; false when the line takes no more now. */
    bool Flush(Blocking blocking);
    /* The restoring sequence for the display last shown, kept ready. */
    void PrepareRestore();
    /* The run begins as set up: settings, colours, keys, modes, then the
       screen taken over (or the start screen kept). */
    void Begin(const StreamSetup &setup);

    // What a line uses while the program runs.
    vt::KeyInput &Keys() { return keys_; }
    /* The whole screen drawn again: after a resize or a return from a stop.
       coloursMayHaveChanged: the terminal's colours were handed back or
       touched meanwhile (a stop), so they are set again; a resize keeps
       them, and a terminal that already holds them is not sent them again. */
    void Repaint(bool coloursMayHaveChanged);
    /* Sends the restore, waiting for the line to take it. */
    void HandBack();
    /* In palette mode on a terminal with direct colour: the last screen
       written again in 24-bit colour, so that it keeps the PC's colours once
       the terminal's own palette is given back. */
    void LastScreenInDirectColour();
    /* Reads the signal pipe; ending signals end the program here. */
    void DrainSignals();
    /* The other side went away. */
    bool Gone() const { return gone_; }
    /* The end's question was answered: everything sent reached the terminal. */
    bool EndConfirmed() const { return endConfirmed_; }

  private:
    void UseSettings(const vt::EncoderSettings &settings, const vt::ReportedColours &reported);
    /* Reads the signal pipe and asks the line; true when the program is to end. */
    bool NoteSignals();
    void HandleSignals();
    /* Ends the program if the verdict says so. */
    void Act(const Verdict &verdict);
    [[noreturn]] void LeaveNow(const Verdict &verdict);
    /* Sends the restore, closes the line and leaves with the exit code. */
    [[noreturn]] void Finish(int exitCode);
    void GoneAway();
    void FeedTyped(const std::string &typed);
    /* Decodes bytes that came on the line into keys. */
    void Decode(const std::uint8_t *bytes, std::size_t count);
    /* Pending bytes dropped: on the way out after a signal. */
    void DropPending();
    /* After what is under way (so never inside a sequence), bytes written
       as far as the line takes them now; nothing waits. */
    void SendWithoutWaiting(std::string_view bytes);
    /* The terminal cleared for our screen (or the notice when it is too
       small), every cell to be sent again. */
    void TakeOverScreen();
    /* The palette frame held back, sent now (or dropped while the line is busy). */
    void SendHeldFrame();
    void TakeInput();
    void ReadInput();
    /* Decodes held bytes while the key queue has room for them. */
    void FeedHeld();
    std::size_t Room() const;
    /* How many bytes the line's speed lets the machine read now. */
    std::size_t ReadAllowance(Nanos now) const;
    /* When the line's speed lets the machine read again. */
    Nanos NextReadTime() const;
    /* The line's speed lets no read be made now. */
    bool ReadsWait(Nanos now) const;
    /* How long a read block takes at rate bytes a second. */
    static Nanos BlockTime(std::int64_t rate) {
        return static_cast<Nanos>(sizeof held_) * console::kNanosPerSecond / rate;
    }
    /* Nothing read is left to handle: no byte held, no key queued. */
    bool NothingLeft() const;
    /* The rest of a pending sequence may be among bytes that wait for room
       in the key queue: its Esc wait does not end meanwhile. */
    bool RestMayWait() const;
    /* The sooner of until and the end of a pending sequence's wait, where it can end. */
    Nanos KeyWaitUntil(Nanos until) const;
    void ExpireEscape();
    void Wait(short inputEvents, Nanos until);
    void SendChanges(const console::Display &display, Blocking blocking);
    /* Sends the display a Show kept back while keys were queued. */
    void SendDeferred();
    void SendStartScreenColours(const console::Display &display);
    void LeaveStartScreen();
    /* After the restore: the round trip that shows the terminal took it all. */
    void AwaitEndAnswer();

    Line &line_;
    int pipeRead_ = -1;
    SignalSet pendingSignals_ = 0; /* Signals piped, taken at the next wait. */
    Verdict ending_{};             /* What an ending signal said, acted on once the write in hand returns. */
    vt::EncoderSettings settings_;
    vt::Encoding encoding_ = vt::Resolve({}); /* The settings resolved. */
    vt::ReportedColours reported_{};          /* Palette mode: the colours the terminal had at start. */
    std::string modesOff_;
    vt::KeyInput keys_;                   /* Decoder, Ctrl+C and the Esc wait. */
    vt::AnswerReader *answers_ = nullptr; /* During the exchange: where the bytes that come go. */
    vt::ShownScreen shown_{};
    console::DisplaySnapshot last_; /* The display last handed down. */
    /* A palette frame not sent yet: it goes out at the machine's next call,
       or a display that a Show or End brings overtakes it, so a frame that
       stood for no time at all (a fade's last step just before the screen
       is cleared) costs nothing. */
    console::DisplaySnapshot heldFrame_;
    bool frameHeld_ = false;
    vt::RestoreSequence restore_{};
    vt::Output out_;       /* Encoded, not yet on the wire. */
    std::string wire_;     /* On its way, framed for the line... */
    std::size_t sent_ = 0; /* ...and how much of it is written. */
    int columns_ = console::kScreenColumns, rows_ = console::kScreenRows;
    bool tooSmall_ = false; /* The notice shows instead of the screen. */
    bool gone_ = false;     /* The other side went away. */
    /* Read from the line in large blocks, decoded while the key queue has
       room; while bytes are held nothing more is read, so a flood waits in
       the line rather than costing a read for every key. */
    std::uint8_t held_[4096] = {};
    std::uint8_t unframed_[4096] = {}; /* The data among them, for the decoder. */
    std::size_t heldAt_ = 0, heldEnd_ = 0;
    /* Bytes typed during the start-up exchange that the key queue had no
       room for: decoded before anything more is read. */
    std::string typedLeft_;
    /* The line's speed as a clock: the bytes read so far are paid for up
       to here, and the time since then allows more (a block at most). */
    Nanos readPaidUntil_ = 0;
    bool hungUp_ = false;       /* The line reported a hang-up while nothing was to be read. */
    bool inputEnded_ = false;   /* Its input reached its end: nothing more to read. */
    bool deferred_ = false;     /* The display last shown is not sent yet: keys were queued. */
    Nanos frameBase_ = 0;       /* Frame ticks count from here. */
    bool confirmEnd_ = false;   /* The end waits for the terminal's answer... */
    bool endConfirmed_ = false; /* ...and it came. */

    /* Palette mode: the terminal still shows what was there at start (until
       the console's cells first show something), so palette frames scale
       the terminal's own colours instead of ours. */
    bool startScreen_ = false;
    bool startPaletteKnown_ = false;
    std::uint8_t startPalette_[console::kPaletteSize] = {}; /* The display palette first handed down. */
    vt::ColourValue shownDefault_[2] = {};                  /* The default colours last set... */
    bool defaultKnown_[2] = {};                             /* ...when set. */
};

} // namespace stream
