#pragma once
// The fewest bytes that could bring a terminal through the frames of a
// recorded session: a yardstick no painter can beat by much, counted from
// the frames alone, with no painter's code.
//
// For each frame, against the frame before it (a blank terminal in the
// terminal's default colours before the first), painted on what the
// terminal holds or on the screen erased first (cursor home, the background
// of one of the frame's blanks, ED), the fewer bytes:
//   - the cells that show something else (another glyph, background, or the
//     text colour or blink of a glyph; a blank's text colour shows nothing);
//   - their glyph bytes in UTF-8, a stretch of one glyph in one pen as the
//     glyph and REP (CSI n b) where the terminal repeats and that is
//     shorter, a stretch of blanks as ECH where that is shorter, and the
//     blanks in one background to the row's end as EL (the cursor left where
//     it starts);
//   - one cursor move into each stretch of cells written on a row, the
//     stretches taken in reading order, the cheapest of CUP, CHA, VPA, the
//     relative moves, CR, LF, BS and RI and a vertical and a horizontal one
//     together; unchanged cells between two changed ones written again
//     where their glyph bytes are no more than a move over them (or a REP
//     runs on over them); the frame's cursor placed and shown or hidden;
//   - the fewest SGR bytes for the pens of those cells in any order: every
//     text colour, background and blink the cells need and the terminal does
//     not hold set once in its shortest spelling (an index where the
//     terminal's colour at that index is the colour exactly), as few
//     commands as the most of one kind needs, a colour back to the default
//     free (a reset may carry it);
//   - in palette mode, the colours that changed in one OSC 4 ended by BEL,
//     each as #RGB where that is exact, else #RRGGBB.
//
// Where it is a true bound: the glyph bytes (no painter writes a changed
// cell in fewer, given the terminal's REP, ECH and EL) and the SGR count
// (it holds for any order of painting). Where it is an estimate: the moves
// are the fewest for painting in reading order, and a painter that takes
// another order may need fewer (and then, usually, more SGR than counted);
// the screen is erased only from the top left; ECH is counted as leaving
// the cursor at the stretch's end, which it does not; and a frame is what
// libvterm held after a pause in the output, so an update cut by a pause
// costs its moves twice. The start-up questions and the modes the programs
// set and give back are no frame's work: the caller counts the questions as
// the program sent them.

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
    /* A pen as resolved colours. */
    struct Pen {
        int fg = -1, bg = -1;
        bool blink = false;
    };
    std::size_t Paint(const Frame &before, const Frame &frame, Pen &pen, int &row, int &column) const;

    BoundTerminal terminal_;
    Frame last_; /* What the terminal holds, the cursor where the last frame left it. */
    Pen pen_;    /* The pen the terminal holds between frames. */
};

} // namespace bench
