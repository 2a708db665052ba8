#pragma once
// The stream machine: the console on a terminal at the far end of a byte
// stream. It implements the Machine methods once: the output buffer and
// the screen the terminal shows, palette frames dropped while the terminal
// is busy, the Esc wait, frame pacing, the start-up exchange and the
// restore. What differs between the places a stream runs to (a terminal's
// /dev/tty, a BBS caller's connection) is a Line: its descriptors, how
// bytes are framed on it, its signals, its limits and how the program
// leaves it. A new kind of line is one more Line.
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

class StreamMachine;

/* Where a stream runs to, and the policy of that place. A new line (a
   browser page's socket, say) implements these and starts a StreamMachine
   over itself: its descriptors, the framing, what its signals do, its
   limits, and how it is handed back. */
class Line {
  public:
    virtual ~Line() = default;
    /* The descriptors the other side's bytes come in on and ours go out on
       (one for a socket); both non-blocking. */
    virtual int InputFd() const = 0;
    virtual int OutputFd() const = 0;
    /* Our bytes as they go on the line (telnet marks some up), after any
       bytes of the line's own. */
    virtual void Frame(std::string_view data, std::string &wire) { wire.append(data); }
    /* The line has bytes of its own to send (telnet's answers): framed
       and sent at the next flush, at the latest at the next wait. */
    virtual bool HasOwnBytes() const { return false; }
    /* Bytes that came on the line, as data, handed to machine.Decode. */
    virtual void Unframe(const std::uint8_t *bytes, std::size_t count, StreamMachine &machine);
    /* Signals taken from the pipe, at once (also while a write waits):
       those that end the program end it here. */
    virtual void Ending(SignalSet &pending, StreamMachine &machine) = 0;
    /* Signals taken from the pipe, at the waits of the program. */
    virtual void AtWait(SignalSet &pending, StreamMachine &machine) = 0;
    /* After bytes became keys. */
    virtual void AfterKeys(StreamMachine &machine) = 0;
    /* After the input was taken, at each wait: limits. */
    virtual void AfterInput(StreamMachine &machine) = 0;
    /* Whether reads can bunch keys together (a BBS board's relay, a
       network): then ESC at the end of a read waits for what may follow.
       Where each read holds what the terminal wrote at once, a lone ESC
       ending a read is the Esc key. */
    virtual bool ReadsMayBunch() const { return true; }
    /* When the next wait must end at the latest; kNever: no limit. */
    virtual Nanos Deadline() const { return kNever; }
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

    // What a line sets up at start.
    /* The signal pipe's read end. */
    void SetSignalPipe(int readEnd) { pipeRead_ = readEnd; }
    /* The encoder's settings, and the colours the terminal reported (set
       back at the end in palette mode). */
    void UseSettings(const vt::EncoderSettings &settings, const vt::ReportedColours &reported);
    /* The bytes that hand back the modes switched on at start, part of every restore. */
    void SetModesOff(std::string modesOff) { modesOff_ = std::move(modesOff); }
    /* In palette mode, the screen that was there stays until the console
       shows something of its own. */
    void KeepStartScreen() { startScreen_ = true; }
    /* Frame ticks count from now. */
    void StartFrames() { frameBase_ = console::Now(); }
    vt::KeyInput &Keys() { return keys_; }
    const vt::EncoderSettings &Settings() const { return settings_; }
    const vt::Encoding &Encoding() const { return encoding_; }
    const vt::ReportedColours &Reported() const { return reported_; }

    /* The start-up exchange: writes the questions and reads the answers
       until the closing one comes (ctermCloses: a CTerm device-attributes
       answer closes it too) or the wait is over, once. Bytes that were no
       answer go to typed. */
    vt::TerminalCapabilities Exchange(std::string_view questions, bool ctermCloses, std::string &typed,
                                      int waitMs = vt::kProbeWaitMs);
    /* The terminal answered the device-attributes query at start: the end
       asks it once more after the restore and waits for the answer, which
       it sends only after showing everything written before it. So the
       last screen and the restore have reached it before the program
       leaves, even where whoever holds the other end closes the line as
       soon as the program has gone (telnetd does). */
    void ConfirmEndWithAnswer(bool answers) { confirmEnd_ = answers; }
    /* The end's question was answered: everything sent reached the terminal. */
    bool EndConfirmed() const { return endConfirmed_; }
    /* Bytes typed during the exchange, taken as typed now; more than there
       is room for are dropped, as a full PC keyboard buffer drops them. */
    void FeedTyped(const std::string &typed);

    /* Bytes to send at the next flush. */
    vt::Output &Out() { return out_; }
    /* Sends what is pending; false when the line takes no more now. */
    bool Flush(Blocking blocking);
    /* The terminal cleared for our screen (or the notice when it is too
       small), every cell to be sent again. */
    void TakeOverScreen();
    /* The whole screen drawn again: after a resize or a return from a stop. */
    void Repaint();
    /* The palette frame held back, sent now (or dropped while the line is busy). */
    void SendHeldFrame();
    /* The line's size in cells; smaller than the screen shows the notice. */
    void Resize(int columns, int rows);
    bool TooSmall() const { return tooSmall_; }
    /* Sends the restore, waiting for the line to take it. */
    void HandBack();
    /* The restoring sequence for the display last shown, kept ready. */
    void PrepareRestore();
    const vt::RestoreSequence &Restore() const { return restore_; }
    /* Pending bytes dropped: on the way out after a signal. */
    void DropPending();
    /* After what is under way (so never inside a sequence), bytes written
       as far as the line takes them now; nothing waits. */
    void SendWithoutWaiting(std::string_view bytes);
    /* The other side went away. */
    void GoneAway();
    /* Reads the signal pipe; ending signals end the program here. */
    void DrainSignals();
    /* Decodes bytes that came on the line into keys. */
    void Decode(const std::uint8_t *bytes, std::size_t count);
    /* Sends the restore, closes the line and leaves with the exit code. */
    [[noreturn]] void Finish(int exitCode);

  private:
    void HandleSignals();
    void TakeInput();
    void ReadInput();
    /* Decodes held bytes while the key queue has room for them. */
    void FeedHeld();
    std::size_t Room() const;
    /* Nothing read is left to handle: no byte held, no key queued. */
    bool NothingLeft() const;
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
    std::size_t heldAt_ = 0, heldEnd_ = 0;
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
