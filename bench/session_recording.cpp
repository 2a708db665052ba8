// Sessions of the real programs recorded in a pseudo-terminal, and their
// frames read back by libvterm.

#include "bench/session_recording.h"

#include <vterm.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string_view>

#include "tests/e2e/side_by_side.h"
#include "tests/support/colour_terminal.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_keys.h"

namespace bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

/* A program waiting for a key writes nothing: this long without output ends a step. */
constexpr int kQuietMs = 60;
/* Room for a step on a loaded machine. */
constexpr int kStepTimeoutMs = 30000;

// Fractional milliseconds, so chunks less than a millisecond apart still get distinct times.
double MsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

} // namespace

// Finds the VmHWM line, the kernel's high-water mark of resident memory, in the process's status.
// Past the six characters of the label, stol skips the padding and stops at the unit. The result
// is 0 when the file cannot be opened or has no such line, as for a process that has already
// ended.
long PeakKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The default text and background colours are set apart from the 16 slots: black on white here,
// though slot 0 is black and slot 7 a light grey.
ptytest::ColourTerminal XtermColours() {
    static constexpr std::uint32_t kXterm[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                                 0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                                 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    ptytest::ColourTerminal colours;
    colours.answersQueries = true;
    for (int slot = 0; slot < 16; ++slot)
        colours.palette[slot] = kXterm[slot];
    colours.foreground = 0x000000;
    colours.background = 0xffffff;
    return colours;
}

// Splits a script into one step for each key: "a<Up>b" gives "a", "<Up>" and "b". For "<Up>" at 1
// the '>' is at 4, so the length is 4 + 1 - 1 = 4. Every '<' must have a '>' after it. Anything
// else is taken a byte at a time, and a watch time of 0 lets each step end on quiet.
std::vector<SessionStep> KeyByKey(std::string_view script) {
    std::vector<SessionStep> steps;
    for (std::size_t at = 0; at < script.size();) {
        const std::size_t length = script[at] == '<' ? script.find('>', at) + 1 - at : 1;
        steps.push_back({std::string(script.substr(at, length)), 0});
        at += length;
    }
    return steps;
}

Recording RecordSession(const std::string &program, const std::vector<std::string> &args,
                        const std::vector<SessionStep> &steps) {
    Recording recording;
    testsupport::ScratchDir folder("bench-session");
    ptytest::SessionOptions options = e2e::ProgramOptions(program, folder.Path());
    options.args = args;
    options.answers = ptytest::Answers::Xterm;
    options.colours = XtermColours();
    const SteadyClock::time_point start = SteadyClock::now();
    ptytest::Session session(options);
    double lastChange = 0;
    // Called after every read: each growth of the output is a chunk.
    auto note = [&](const ptytest::Session &s) {
        const std::size_t size = s.Output().size();
        // Only growth makes a chunk, so the chunks' ends rise strictly and each chunk holds at
        // least one byte.
        if (size == (recording.chunks.empty() ? 0 : recording.chunks.back().end)) return;
        lastChange = MsSince(start);
        recording.chunks.push_back({size, lastChange});
    };
    for (std::size_t k = 0; k < steps.size() && recording.failure.empty(); ++k) {
        const SessionStep &step = steps[k];
        // Read before the last step's keys go out, because those may end the program and its
        // memory figures go with it.
        if (k + 1 == steps.size()) recording.peakKb = PeakKb(session.ProgramPid());
        if (!step.keys.empty())
            session.Send(testsupport::TerminalKeyBytes(step.keys, testsupport::KeyDialect::Xterm));
        // The quiet is counted from the keys, not from the last output: otherwise the silence
        // before them could end the step before the program had answered.
        lastChange = MsSince(start);
        // Fixed once for the step, while note moves lastChange on with each chunk. A step with a
        // watch time of 500 therefore lasts 500 ms whether or not the program writes; one with 0
        // ends after kQuietMs without output.
        const double until = lastChange + step.watchMs;
        const bool done = session.WaitFor(
            [&](const ptytest::Session &s) {
                note(s);
                if (step.watchMs > 0) return MsSince(start) >= until;
                return MsSince(start) - lastChange >= kQuietMs;
            },
            "a quiet program", kStepTimeoutMs + step.watchMs);
        if (!done) recording.failure = "no end to the step \"" + step.keys + "\"";
    }
    // Reached after a failed step too, so the output up to the end is still collected; the checks
    // below keep the first failure.
    const bool ended = session.WaitFor(
        [&](const ptytest::Session &s) {
            note(s);
            return s.Status().kind != ptytest::ProgramStatus::Running;
        },
        "the program's end", kStepTimeoutMs);
    // What it wrote last, after its end.
    (void)session.WaitQuiet(50, 1000);
    // Takes in what came during the quiet wait, which does not call note. Without it the last
    // chunk could end short of recording.bytes, and Frames would never replay the rest.
    note(session);
    if (!ended && recording.failure.empty()) recording.failure = "the program did not end";
    if (recording.failure.empty() &&
        session.Status() != ptytest::ProgramStatus{ptytest::ProgramStatus::Exited, 0})
        recording.failure = "the program ended " + ptytest::Describe(session.Status());
    recording.bytes = session.Output();
    return recording;
}

namespace {

// The default is tested first, because libvterm marks it with a flag beside the colour's type, so
// a default colour also passes as indexed or RGB. kDirectColour keeps RGB 000005 apart from index
// 5.
int ColourOf(const VTermColor &colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return kDirectColour | colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
}

/* libvterm as the terminal of a replay, with the cursor's visibility kept. */
class Replay {
  public:
    Replay() : vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        state_ = vterm_obtain_state(vt_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue *value, void *user) {
            if (prop == VTERM_PROP_CURSORVISIBLE)
                static_cast<Replay *>(user)->cursorVisible_ = value->boolean;
            return 1;
        };
        // libvterm keeps the pointers to callbacks_ and to this object, so a Replay must stay
        // where it was built; hence no copies. Set before the reset, so that properties the reset
        // announces reach the callback.
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
        colours_ = std::make_unique<testsupport::ColourEmulation>(vt_, testsupport::ColourTerminal{},
                                                                  [](std::string_view) {});
    }
    ~Replay() {
        // The emulation was built on vt_, so it goes first; left to the member's own destruction,
        // it would outlive the terminal.
        colours_.reset();
        vterm_free(vt_);
    }
    Replay(const Replay &) = delete;
    Replay &operator=(const Replay &) = delete;

    void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    Frame Snapshot(std::size_t bytes) const {
        Frame frame{};
        frame.cells.resize(25 * 80);
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
                // An empty cell has 0 as its first character and is held as a space. Only the
                // first character is kept, so combining marks are dropped.
                frame.cells[static_cast<std::size_t>(row * 80 + column)] = {
                    cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ', ColourOf(cell.fg, true),
                    ColourOf(cell.bg, false), cell.attrs.blink != 0};
            }
        }
        // The palette is copied with each frame because a cell may hold just an index, whose
        // colour the program can redefine later.
        for (int slot = 0; slot < 16; ++slot) {
            VTermColor colour;
            vterm_state_get_palette_color(state_, slot, &colour);
            vterm_state_convert_color_to_rgb(state_, &colour);
            frame.palette[slot] =
                static_cast<std::uint32_t>(colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
        }
        VTermPos cursor;
        vterm_state_get_cursorpos(state_, &cursor);
        frame.cursorRow = cursor.row + 1;
        frame.cursorColumn = cursor.col + 1;
        frame.cursorVisible = cursorVisible_;
        frame.bytes = bytes;
        return frame;
    }

  private:
    VTerm *vt_;
    VTermScreen *screen_ = nullptr;
    VTermState *state_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    std::unique_ptr<testsupport::ColourEmulation> colours_;
    bool cursorVisible_ = true;
};

} // namespace

// Replays the chunks through one terminal and takes a frame wherever the next chunk comes at least
// gapMs later, and after the last. With a gap of 20, chunks at 0, 5 and 40 ms ending at bytes 100,
// 150 and 400 give two frames, of 150 and 250 bytes. No chunks give no frames.
std::vector<Frame> Frames(const Recording &recording, double gapMs) {
    Replay replay;
    std::vector<Frame> frames;
    std::size_t frameStart = 0;
    for (std::size_t k = 0; k < recording.chunks.size(); ++k) {
        const Chunk &chunk = recording.chunks[k];
        const std::size_t from = k == 0 ? 0 : recording.chunks[k - 1].end;
        replay.Feed(std::string_view(recording.bytes).substr(from, chunk.end - from));
        const bool last = k + 1 == recording.chunks.size();
        // Testing last first keeps chunks[k + 1] in range.
        if (last || recording.chunks[k + 1].ms - chunk.ms >= gapMs) {
            frames.push_back(replay.Snapshot(chunk.end - frameStart));
            frameStart = chunk.end;
        }
    }
    return frames;
}

// One frame for each piece, the terminal's state carried from piece to piece; a piece of 0 bytes
// repeats the screen before it. The pieces are lengths, not offsets, and should add up to no more
// than bytes holds, as substr throws once the start is past the end.
std::vector<Frame> ReadBack(std::string_view bytes, const std::vector<std::size_t> &pieces) {
    Replay replay;
    std::vector<Frame> frames;
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        replay.Feed(bytes.substr(at, piece));
        at += piece;
        frames.push_back(replay.Snapshot(piece));
    }
    return frames;
}

// Colours, blink and cursor are not compared. The loop runs over a's cells, so b must have at
// least as many; frames from Snapshot have 2000 each.
bool SameGlyphs(const Frame &a, const Frame &b) {
    for (std::size_t k = 0; k < a.cells.size(); ++k)
        if (a.cells[k].glyph != b.cells[k].glyph) return false;
    return true;
}

} // namespace bench
