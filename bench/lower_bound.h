#pragma once
// The fewest bytes that could bring a terminal through the frames of a
// recorded session: a yardstick no painter can beat by much, counted from
// the frames alone, with no painter's code.
//
// For each frame, against the frame before it (a blank terminal in the
// terminal's default colours before the first):
//   - the cells that show something else (another glyph, background, or the
//     text colour or blink of a glyph; a blank's text colour shows nothing);
//   - their glyph bytes in UTF-8, a run of one glyph in one pen as the glyph
//     and REP (CSI n b) where the terminal repeats and that is shorter, a
//     run of blanks as ECH or, at the row's end, EL where that is shorter;
//   - one cursor move into each run of changed cells on a row, taken left to
//     right and top to bottom, the cheapest of CUP, CHA, VPA, the relative
//     moves, CR, LF, BS and RI and a vertical and a horizontal one together,
//     or the unchanged cells between two runs written again where their glyph
//     bytes are fewer; the frame's cursor placed and shown or hidden;
//   - the fewest SGR bytes for the pens of those cells in that order (a
//     dynamic programme over the pens the terminal could hold: every change
//     the shorter of the changed parameters alone or a reset and the
//     parameters that differ from the defaults; each colour in its shortest
//     spelling, an index where the terminal's colour at that index is the
//     colour exactly);
//   - in palette mode, the colours that changed in one OSC 4 ended by BEL,
//     each as #RGB where that is exact, else #RRGGBB.
//
// Where it is a true bound: the glyphs, the palette and, for the cells in
// that order, the SGR changes (a blank's pen is free, a rewritten cell needs
// none). Where it is an estimate: the moves and the pens assume the cells
// are painted in reading order; a painter that paints in another order (one
// pen at a time) can spend fewer SGR bytes and more moves, or, rarely, fewer
// of both. Erasing is counted as leaving the cursor at the run's end, which
// it does not. The start-up questions are not a frame's work: the caller
// counts them as the program sent them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/painter.h"
#include "bench/session_recording.h"

namespace bench {

struct BoundTerminal {
    PainterColours colours; /* Which colours a cell may take and how they are spelt. */
    bool repeat;            /* The terminal repeats a glyph (REP). */
};

/* The bound for each frame in turn, from the frame before it. */
class LowerBound {
  public:
    explicit LowerBound(BoundTerminal terminal);
    /* The fewest bytes that bring the terminal from the last frame to this one. */
    std::size_t Next(const Frame &frame);

  private:
    BoundTerminal terminal_;
    Frame last_;
    /* The pen the terminal holds between frames, as resolved colours. */
    int penFg_ = -1, penBg_ = -1;
    bool penBlink_ = false;
};

} // namespace bench
