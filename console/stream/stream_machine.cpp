// The stream machine.

#include "console/stream/stream_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/exit_code.h"
#include "console/stream/descriptor_io.h"
#include "console/vt/colour_query.h"
#include "console/vt/probe.h"
#include "console/vt/sequences.h"

namespace stream {

namespace {

int signalPipeWrite = -1;
/* Set by a handler once it has written to the pipe: until then a read of
   the pipe would find nothing, and is not tried. */
volatile sig_atomic_t signalNoted = 0;

/* The smallest read the line's speed waits for: a flood is read in blocks
   of this size, a few dozen times a second. */
constexpr std::size_t kMinPacedRead = 512;

/* Whether a display shows anything but blanks on black: until it does, the
   terminal can keep showing what was there at start. */
bool ShowsSomething(const console::Display &display) {
    for (int cell = 0; cell < console::kCellCount; ++cell) {
        const std::uint8_t code = display.cells[2 * cell], attribute = display.cells[2 * cell + 1];
        if ((code != ' ' && code != 0) || (attribute & 0x70) != 0) return true;
    }
    return false;
}

} // namespace

bool OpenSignalPipe(int &readEnd) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    readEnd = ends[0];
    signalPipeWrite = ends[1];
    return true;
}

void NoteSignal(int sig) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signalPipeWrite, &byte, 1);
    (void)ignored;
    signalNoted = 1;
    errno = savedErrno;
}

std::size_t RawFraming::Unframe(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) {
    std::memcpy(data, bytes, count);
    return count;
}

void StreamMachine::UseSettings(const vt::EncoderSettings &settings, const vt::ReportedColours &reported) {
    settings_ = settings;
    reported_ = reported;
    settings_.reported = &reported_;
    encoding_ = vt::Resolve(settings_);
    encoding_.boundedErase = columns_ > console::kScreenColumns || rows_ > console::kScreenRows;
}

bool StreamMachine::Flush(Blocking blocking) {
    if (gone_) {
        out_.Clear();
        wire_.clear();
        sent_ = 0;
        return true;
    }
    Framing &framing = line_.WireFraming();
    if (wire_.empty() && (out_.Size() > 0 || framing.HasOwnBytes())) {
        framing.Frame(out_.View(), wire_);
        out_.Clear();
    }
    // A signal that ends the program stops the write; a line that takes
    // nothing until a limit is up ends there like any wait.
    const auto ending = [this] { return NoteSignals(); };
    WriteOutcome outcome = WritePending(line_.OutputFd(), wire_, sent_, blocking == Blocking::Yes, pipeRead_,
                                        ending, line_.Deadline());
    if (outcome == WriteOutcome::Late) {
        Act(line_.AfterInput());
        outcome = WritePending(line_.OutputFd(), wire_, sent_, true, pipeRead_, ending);
    }
    if (outcome == WriteOutcome::Stopped) Act(ending_);
    if (outcome == WriteOutcome::Busy) return false;
    wire_.clear();
    sent_ = 0;
    if (outcome == WriteOutcome::Gone) {
        GoneAway();
        return Flush(blocking);
    }
    // Encoded while an earlier write was still under way.
    if (out_.Size() > 0) return Flush(blocking);
    return true;
}

void StreamMachine::GoneAway() {
    gone_ = true;
    // Nothing more is sent: whatever was under way stays unfinished on a
    // line that is gone. Keys that came before it went are still handled:
    // read now, and the program ends once they are.
    if (line_.LeavesAtOnceWhenGone()) ReadInput();
}

bool StreamMachine::NothingLeft() const {
    return heldAt_ == heldEnd_ && typedLeft_.empty() && !keys_.Available();
}

void StreamMachine::DropPending() {
    out_.Clear();
    wire_.clear();
    sent_ = 0;
}

void StreamMachine::SendWithoutWaiting(std::string_view bytes) {
    if (gone_) return;
    std::string wire = wire_.substr(sent_);
    out_.Clear(); // encoded but not begun: not needed on the way out
    line_.WireFraming().Frame(bytes, wire);
    std::size_t sent = 0;
    WritePending(line_.OutputFd(), wire, sent, false, -1, [] { return false; });
}

void StreamMachine::PrepareRestore() {
    // On the start screen the cursor stays where the shell left it.
    const int column = startScreen_ ? 0 : last_.cursorColumn, row = startScreen_ ? 0 : last_.cursorRow;
    restore_ =
        vt::EncodeRestore(encoding_, column, row, modesOff_, settings_.paletteMode ? &reported_ : nullptr);
    line_.RestoreChanged(restore_);
}

void StreamMachine::LastScreenInDirectColour() {
    if (!settings_.paletteMode || settings_.colours != vt::ColourMode::TrueColour || settings_.ansiBbs ||
        settings_.linuxConsole || startScreen_ || tooSmall_ || gone_)
        return;
    vt::EncoderSettings direct = settings_;
    direct.paletteMode = false;
    vt::ForgetScreen(shown_);
    vt::EncodeUpdate(last_.View(), vt::Resolve(direct), shown_, out_);
}

void StreamMachine::HandBack() {
    PrepareRestore();
    out_.Append(restore_.View());
    Flush(Blocking::Yes);
}

void StreamMachine::Begin(const StreamSetup &setup) {
    UseSettings(setup.encoder, setup.reported);
    confirmEnd_ = setup.answers;
    keys_.decoder = setup.decoder;
    FeedTyped(setup.typed);
    startScreen_ = setup.keepStartScreen && !tooSmall_;
    // The restore hands the modes and colours back before they are changed.
    modesOff_ = setup.modesOff;
    PrepareRestore();
    out_.Append(setup.modesOn);
    frameBase_ = console::Now(); // frame ticks count from here
    if (!startScreen_) TakeOverScreen();
}

void StreamMachine::Act(const Verdict &verdict) {
    if (verdict.ends) LeaveNow(verdict);
}

/* The notice and the colours go after what is under way, as far as the
   line takes them now: a line that reads nothing cannot hold the program. */
void StreamMachine::LeaveNow(const Verdict &verdict) {
    vt::Output bytes;
    if (verdict.notice) vt::EncodeBbsNotice(verdict.notice, bytes);
    if (verdict.coloursBack && settings_.paletteMode) vt::EncodeColoursBack(encoding_, reported_, bytes);
    if (bytes.Size() > 0)
        SendWithoutWaiting(bytes.View());
    else
        DropPending();
    PrepareRestore();
    line_.Leave(verdict);
    std::exit(verdict.exitCode);
}

void StreamMachine::Finish(int exitCode) {
    Flush(Blocking::Yes);
    LastScreenInDirectColour();
    HandBack();
    AwaitEndAnswer();
    line_.Close();
    std::exit(exitCode);
}

void StreamMachine::Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    tooSmall_ = columns_ < console::kScreenColumns || rows_ < console::kScreenRows;
    encoding_.boundedErase = columns_ > console::kScreenColumns || rows_ > console::kScreenRows;
}

/* Takes the display and sends what changed since the terminal last showed it. */
void StreamMachine::SendChanges(const console::Display &display, Blocking blocking) {
    last_.Take(display);
    if (!startPaletteKnown_) {
        std::memcpy(startPalette_, display.palette.data(), sizeof startPalette_);
        startPaletteKnown_ = true;
    }
    if (startScreen_ && ShowsSomething(display)) LeaveStartScreen();
    PrepareRestore();
    if (gone_ || tooSmall_) return;
    if (startScreen_)
        SendStartScreenColours(display);
    else
        vt::EncodeUpdate(display, encoding_, shown_, out_);
    Flush(blocking);
}

void StreamMachine::TakeOverScreen() {
    Flush(Blocking::Yes);
    line_.TakingOver();
    if (tooSmall_)
        vt::EncodeNotice(columns_, rows_, shown_, out_);
    else
        vt::EncodeTakeOver(encoding_, shown_, out_);
    Flush(Blocking::Yes);
}

void StreamMachine::Repaint(bool coloursMayHaveChanged) {
    if (coloursMayHaveChanged) {
        vt::ForgetColours(shown_.colours);
        defaultKnown_[0] = defaultKnown_[1] = false;
    }
    if (startScreen_ && tooSmall_) LeaveStartScreen();
    if (!startScreen_) TakeOverScreen();
    SendChanges(last_.View(), Blocking::Yes);
}

/* Palette mode on the start screen: the terminal's own colours, as it
   reported them, scaled by how far the display palette stands below the
   palette it started with, so that a fade darkens what was there. */
void StreamMachine::SendStartScreenColours(const console::Display &display) {
    long now = 0, start = 0;
    for (int colour = 0; colour < 16; ++colour)
        for (int k = 0; k < 3; ++k) {
            const int at = 3 * console::kPaletteEntryOfColour[colour] + k;
            now += display.palette[at];
            start += startPalette_[at];
        }
    if (start == 0) start = now = 1;
    vt::ColourValue slots[16];
    for (int slot = 0; slot < 16; ++slot) {
        if (reported_.slot[slot].known) {
            slots[slot] = vt::ScaleColour(reported_.slot[slot].rgb, now, start);
        } else {
            // A colour the terminal did not report is left as it is.
            slots[slot] = shown_.colours.slot[slot];
            shown_.colours.known[slot] = true;
        }
    }
    const bool changed = vt::EncodeColours(slots, encoding_, shown_.colours, out_);
    const std::size_t afterColours = out_.Size();
    const vt::ReportedColours::Entry *defaults[2] = {&reported_.foreground, &reported_.background};
    for (int k = 0; k < 2; ++k) {
        if (!defaults[k]->known) continue;
        const vt::ColourValue scaled = vt::ScaleColour(defaults[k]->rgb, now, start);
        if (defaultKnown_[k] && shownDefault_[k] == scaled) continue;
        vt::EncodeDefaultColour(k == 0 ? vt::DefaultColour::Foreground : vt::DefaultColour::Background,
                                scaled, encoding_, out_);
        shownDefault_[k] = scaled;
        defaultKnown_[k] = true;
    }
    if (changed && out_.Size() == afterColours) vt::EndColourChange(encoding_, out_);
}

/* The console shows something of its own: the terminal's default colours
   back as reported, and the terminal is ours from here on. */
void StreamMachine::LeaveStartScreen() {
    startScreen_ = false;
    const vt::ReportedColours::Entry *defaults[2] = {&reported_.foreground, &reported_.background};
    for (int k = 0; k < 2; ++k) {
        if (!defaultKnown_[k]) continue;
        vt::EncodeDefaultColour(k == 0 ? vt::DefaultColour::Foreground : vt::DefaultColour::Background,
                                defaults[k]->text, out_);
        defaultKnown_[k] = false;
    }
    if (gone_) return;
    TakeOverScreen();
}

vt::TerminalCapabilities StreamMachine::Exchange(std::string_view questions, bool ctermCloses,
                                                 std::string &typed, int waitMs) {
    vt::AnswerReader reader(ctermCloses);
    out_.Append(questions);
    Flush(Blocking::Yes);
    const Nanos deadline = std::min(console::Now() + Nanos{waitMs} * console::kNanosPerMs, line_.Deadline());
    while (!reader.Done() && !gone_) {
        DrainSignals();
        const Nanos left = deadline - console::Now();
        if (left <= 0) break;
        Wait(POLLIN, deadline);
        if (gone_) break;
        answers_ = &reader;
        ReadInput();
        answers_ = nullptr;
    }
    reader.Finish();
    typed = reader.Typed();
    return reader.Capabilities();
}

/* Keys typed meanwhile are dropped: the program has ended. A terminal that
   answered at start but not now (a link that stalls) holds the end for the
   wait at most, and never past the line's limits. */
void StreamMachine::AwaitEndAnswer() {
    if (!confirmEnd_ || gone_) return;
    confirmEnd_ = false; // once, even when the wait itself ends the program
    std::string typed;
    const vt::TerminalCapabilities answered =
        Exchange(vt::seq::kDeviceAttributesQuery, true, typed, vt::kEndAnswerWaitMs);
    endConfirmed_ = answered.answered || answered.ctermAnswered;
}

void StreamMachine::FeedTyped(const std::string &typed) {
    typedLeft_ += typed;
    std::size_t at = 0;
    while (at < typedLeft_.size() && keys_.decoder.FreeBytes() > 0) {
        const std::size_t n = std::min(typedLeft_.size() - at, keys_.decoder.FreeBytes());
        Decode(reinterpret_cast<const std::uint8_t *>(typedLeft_.data() + at), n);
        at += n;
    }
    typedLeft_.erase(0, at);
}

bool StreamMachine::NoteSignals() {
    // The program's one thread runs the handlers, so a signal that comes
    // after the flag is cleared sets it again.
    while (signalNoted) {
        signalNoted = 0;
        unsigned char bytes[64];
        for (;;) {
            const ssize_t n = read(pipeRead_, bytes, sizeof bytes);
            if (n <= 0) break;
            for (ssize_t k = 0; k < n; ++k)
                if (bytes[k] >= 1 && bytes[k] <= 64) pendingSignals_ |= Bit(bytes[k]);
        }
    }
    if (!ending_.ends) ending_ = line_.Ending(pendingSignals_);
    return ending_.ends;
}

void StreamMachine::DrainSignals() {
    if (NoteSignals()) LeaveNow(ending_);
}

void StreamMachine::HandleSignals() {
    DrainSignals();
    line_.AtWait(pendingSignals_);
}

/* Bytes from the line into keys. Keys typed while the notice hides the
   screen are dropped: nobody can see what they would type into. */
void StreamMachine::Decode(const std::uint8_t *bytes, std::size_t count) {
    if (answers_) {
        answers_->Feed(bytes, count);
        return;
    }
    // Where reads come apart, a lone Esc whose short wait is over is the Esc key before this
    // read's bytes are looked at, though the program came late to the read: a letter typed after
    // it stays a key of its own on a busy machine.
    if (!line_.ReadsMayBunch()) ExpireEscape();
    const std::size_t before = keys_.decoder.QueuedKeys();
    keys_.Feed(bytes, count, !line_.ReadsMayBunch());
    if (tooSmall_) keys_.decoder.DropKeysAfter(before);
    line_.AfterKeys();
}

std::size_t StreamMachine::Room() const { return answers_ ? sizeof held_ : keys_.decoder.FreeBytes(); }

void StreamMachine::FeedHeld() {
    if (!typedLeft_.empty() && !answers_) FeedTyped({});
    if (!typedLeft_.empty()) return;
    while (heldAt_ < heldEnd_ && Room() > 0) {
        const std::size_t n = std::min(heldEnd_ - heldAt_, Room());
        heldAt_ += n;
        Decode(unframed_, line_.WireFraming().Unframe(held_ + heldAt_ - n, n, unframed_));
    }
}

std::size_t StreamMachine::ReadAllowance(Nanos now) const {
    const std::int64_t rate = line_.InputBytesPerSecond();
    if (rate <= 0) return sizeof held_;
    const Nanos elapsed = std::clamp<Nanos>(now - readPaidUntil_, 0, BlockTime(rate));
    return static_cast<std::size_t>(
        std::min<std::int64_t>(elapsed * rate / console::kNanosPerSecond, sizeof held_));
}

Nanos StreamMachine::NextReadTime() const {
    const std::int64_t rate = line_.InputBytesPerSecond();
    if (rate <= 0) return console::Now();
    return readPaidUntil_ + (static_cast<Nanos>(kMinPacedRead) * console::kNanosPerSecond + rate - 1) / rate;
}

/* The rest of a sequence begun is read at once, paid for later. */
bool StreamMachine::ReadsWait(Nanos now) const {
    return line_.InputBytesPerSecond() > 0 && !keys_.decoder.Pending() &&
           ReadAllowance(now) < std::min(kMinPacedRead, sizeof held_);
}

void StreamMachine::ReadInput() {
    FeedHeld();
    while (!inputEnded_ && heldAt_ == heldEnd_ && typedLeft_.empty() && Room() > 0) {
        const std::int64_t rate = line_.InputBytesPerSecond();
        const Nanos now = rate > 0 ? console::Now() : 0;
        if (ReadsWait(now)) break;
        std::size_t got = 0;
        const std::size_t size = std::max(ReadAllowance(now), std::min(kMinPacedRead, sizeof held_));
        const ReadOutcome outcome = ReadSome(line_.InputFd(), held_, size, got);
        if (outcome == ReadOutcome::Nothing) break;
        if (outcome == ReadOutcome::Gone) {
            // End of file, or the connection reset: the other side is gone.
            inputEnded_ = gone_ = true;
            break;
        }
        heldAt_ = 0;
        heldEnd_ = got;
        if (rate > 0)
            readPaidUntil_ = std::max(readPaidUntil_, now - BlockTime(rate)) +
                             static_cast<Nanos>(got) * console::kNanosPerSecond / rate;
        FeedHeld();
    }
    // The other side went away (a closed window, a dropped connection): the
    // program ends as a hang-up ends it, at a wait, so never half-way
    // through writing a file; first every key that came before is handled,
    // a lone Esc at the very end included.
    if (gone_ && !answers_ && heldAt_ == heldEnd_) keys_.decoder.Expire();
    if (gone_ && !answers_ && NothingLeft()) Finish(console::kExitGone);
}

bool StreamMachine::RestMayWait() const {
    return heldAt_ < heldEnd_ || !typedLeft_.empty() || keys_.decoder.FreeBytes() == 0;
}

Nanos StreamMachine::KeyWaitUntil(Nanos until) const {
    return RestMayWait() ? until : keys_.WaitUntil(until);
}

void StreamMachine::ExpireEscape() {
    if (!keys_.EscapeDue() || RestMayWait()) return;
    const std::size_t before = keys_.decoder.QueuedKeys();
    keys_.decoder.Expire();
    if (tooSmall_) keys_.decoder.DropKeysAfter(before);
}

/* Signals first, then every byte the line has sent, then a line whose
   other end closed, the end of a lone Esc's wait and the line's limits:
   what each wait does before it looks for keys. */
void StreamMachine::TakeInput() {
    HandleSignals();
    ReadInput();
    // While keys wait to be handled the program does not wait: the look at
    // the output is for when it may.
    if (line_.OutputFd() != line_.InputFd() && NothingLeft()) {
        pollfd output{line_.OutputFd(), 0, 0};
        if (poll(&output, 1, 0) > 0 && (output.revents & (POLLERR | POLLHUP))) GoneAway();
    }
    ExpireEscape();
    if (line_.WireFraming().HasOwnBytes()) Flush(Blocking::No);
    Act(line_.AfterInput());
}

/* Waits for input (inputEvents), a signal or until. An output whose
   reading end was closed is the other side gone too, noticed here while
   the program waits with nothing to send. */
void StreamMachine::Wait(short inputEvents, Nanos until) {
    const int input = line_.InputFd(), output = line_.OutputFd();
    // Nothing is read while bytes are held or the line is gone; a line that
    // hung up meanwhile is not watched again (it would wake every wait at
    // once), but read when there is room, up to its end. Where the line's
    // speed allows no read yet, the wait ends when it does.
    if (heldAt_ < heldEnd_ || !typedLeft_.empty() || gone_) inputEvents = 0;
    if ((inputEvents & POLLIN) && ReadsWait(console::Now())) {
        inputEvents = 0;
        until = std::min(until, NextReadTime());
    }
    pollfd fds[3] = {
        {hungUp_ || inputEnded_ ? -1 : input, inputEvents, 0}, {pipeRead_, POLLIN, 0}, {output, 0, 0}};
    const nfds_t count = output != input ? 3 : 2;
    if (until == kNever) {
        ppoll(fds, count, nullptr, nullptr);
    } else {
        const timespec timeout = console::ToTimespec(std::max<Nanos>(until - console::Now(), 0));
        ppoll(fds, count, &timeout, nullptr);
    }
    if (fds[0].revents & (POLLERR | POLLHUP) && !(inputEvents & POLLIN)) hungUp_ = true;
    if (count == 3 && (fds[2].revents & (POLLERR | POLLHUP))) GoneAway();
}

void StreamMachine::Show(const console::Display &display) {
    frameHeld_ = false;
    HandleSignals();
    // With keys already queued the program reads the next one at once:
    // the screen goes out when it next waits in earnest, so a flood of
    // keys costs one update for what it changed, not one for each key.
    if (keys_.Available()) {
        last_.Take(display);
        deferred_ = true;
        return;
    }
    deferred_ = false;
    Flush(Blocking::Yes);
    SendChanges(display, Blocking::Yes);
}

void StreamMachine::SendDeferred() {
    if (!deferred_) return;
    deferred_ = false;
    Flush(Blocking::Yes);
    SendChanges(last_.View(), Blocking::Yes);
}

void StreamMachine::ShowPaletteFrame(const console::Display &display) {
    HandleSignals();
    deferred_ = false;
    SendHeldFrame();
    heldFrame_.Take(display);
    frameHeld_ = true;
}

void StreamMachine::SendHeldFrame() {
    if (!frameHeld_) return;
    frameHeld_ = false;
    // A terminal still busy with the last frame misses this one: the next
    // update brings it all, so frames are dropped, never delayed.
    if (!Flush(Blocking::No)) {
        last_.Take(heldFrame_.View());
        return;
    }
    SendChanges(heldFrame_.View(), Blocking::No);
}

bool StreamMachine::KeyAvailable() {
    SendHeldFrame();
    TakeInput();
    return keys_.Available();
}

std::uint8_t StreamMachine::ReadKey() {
    SendHeldFrame();
    for (;;) {
        TakeInput();
        std::uint8_t key;
        if (keys_.Next(key)) return key;
        SendDeferred();
        Wait(POLLIN, KeyWaitUntil(line_.Deadline()));
    }
}

bool StreamMachine::TakeBreak() { return keys_.TakeBreak(); }

void StreamMachine::Sleep(int ms) {
    SendHeldFrame();
    SendDeferred(); // a pause shows the screen it pauses on
    const Nanos deadline = console::Now() + Nanos{ms} * console::kNanosPerMs;
    for (;;) {
        TakeInput();
        if (console::Now() >= deadline) return;
        // Typed keys are taken in while sleeping, so a Ctrl+C or a hang-up is noted at once.
        Wait(static_cast<short>(keys_.decoder.FreeBytes() > 0 ? POLLIN : 0),
             KeyWaitUntil(std::min(deadline, line_.Deadline())));
    }
}

void StreamMachine::WaitFrame() {
    HandleSignals();
    SendHeldFrame();
    SendDeferred();
    // Frame ticks stand at fixed times; the next one strictly after now.
    const timespec at =
        console::ToTimespec(console::NextFrameTick(frameBase_, console::Now(), console::kNanosPerSecond));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
        HandleSignals();
    TakeInput();
}

void StreamMachine::Tone(int hz) {
    SendHeldFrame();
    line_.Tone(hz);
}

void StreamMachine::Beep() {
    SendHeldFrame();
    Flush(Blocking::Yes);
    out_.Append(vt::seq::kBell);
    Flush(Blocking::Yes);
}

void StreamMachine::End(const console::Display &display, int exitCode) {
    frameHeld_ = false;
    HandleSignals();
    deferred_ = false;
    Flush(Blocking::Yes);
    SendChanges(display, Blocking::Yes);
    Finish(exitCode);
}

} // namespace stream
