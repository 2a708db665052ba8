// The painting.

#include "console/vt/painting.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/vt/colour_commands.h"
#include "console/vt/cursor_moves.h"
#include "console/vt/glyphs.h"
#include "console/vt/pens.h"
#include "console/vt/sequences.h"

namespace vt {

namespace {

constexpr int kColumns = console::kScreenColumns;
constexpr int kRows = console::kScreenRows;

/* DECSCUSR styles: blinking block, blinking underline. */
constexpr int kBlockStyle = 1;
constexpr int kUnderlineStyle = 3;

/* The first storage of a row's buffer: more than the worst case of a row,
   80 cells each with a move, a whole pen and a glyph or a run's command. */
constexpr std::size_t kRowReserve = 80 * 64;
using RowBytes = InlineBytes<kRowReserve>;

/* Two blanks look the same: the same background, and the same foreground
   where the terminal's cursor shows in the foreground of the cell under it. */
bool SameBlank(const Pen &penA, const Pen &penB, bool foregroundShows) {
    return penA.bg == penB.bg && (!foregroundShows || penA.fg == penB.fg);
}

/* Whether a blank goes with the changed cell before it when a frame is
   written by pen: where it is written in that cell's pen, which has its
   foreground too where a blank is written in its own. */
bool JoinsGroup(const Pen &groupPen, const Pen &blank, const Encoding &encoding) {
    return SameBlank(groupPen, blank, encoding.blankForegroundShows || encoding.blankWrittenInItsForeground);
}

/* Whether two cells look the same: a blank shows its background alone. */
bool LookAlike(std::uint8_t codeA, const Pen &penA, std::uint8_t codeB, const Pen &penB,
               bool foregroundShows) {
    if (codeA == codeB && penA == penB) return true;
    return SameBlank(penA, penB, foregroundShows) && IsBlank(codeA) && IsBlank(codeB);
}

bool CellUpToDate(const ShownScreen &shown, int index, std::uint8_t code, const Pen &pen,
                  bool foregroundShows) {
    return shown.known[index] && LookAlike(shown.glyph[index], shown.pen[index], code, pen, foregroundShows);
}

/* The pen a cell is written with: a blank takes the current blink, and the
   current foreground too where its own is not written, so that only its
   background may need changing. */
Pen PenFor(std::uint8_t code, const Pen &pen, const ShownScreen &shown, bool ownForeground) {
    if (!IsBlank(code) || !shown.penKnown) return pen;
    return {ownForeground ? pen.fg : shown.currentPen.fg, pen.bg, shown.currentPen.blink};
}

/* Blanks a whole-screen erase gave their own foreground in this update:
   the cells on the way to a change are never written again over them in
   another foreground. Cleared once the update's painting is done. */
struct ErasedBlanks {
    bool any = false;
    bool cell[kCells] = {};
};
thread_local ErasedBlanks erasedBlanks;

/* Moves the terminal cursor to row, column, where the next cell is written
   in pen next. Along a row, the unchanged cells on the way are written
   again when that is shorter than a move: those at its start that show in
   the current pen in it, the rest in next (its change is due anyway). */
void MoveCursor(int row, int column, const Pen &next, const Encoding &encoding, ShownScreen &shown,
                Bytes &out) {
    const CursorMove move = PlanMove(shown, row, column, encoding);
    if (shown.row == row && shown.column > 0 && shown.column < column && shown.penKnown) {
        const auto showsIn = [&](int c, const Pen &pen) {
            const int index = console::CellIndex(c, row);
            if (erasedBlanks.any && erasedBlanks.cell[index] && !(shown.pen[index].fg == pen.fg))
                return false;
            return shown.known[index] && LookAlike(shown.glyph[index], shown.pen[index], shown.glyph[index],
                                                   pen, encoding.blankForegroundShows);
        };
        int bytes = 0;
        int split = shown.column; // the first cell on the way written in next
        while (split < column && bytes <= move.Cost() && showsIn(split, shown.currentPen))
            bytes += GlyphLength(shown.glyph[console::CellIndex(split++, row)], encoding.utf8);
        bool fits = bytes <= move.Cost();
        for (int c = split; c < column && fits; ++c) {
            bytes += GlyphLength(shown.glyph[console::CellIndex(c, row)], encoding.utf8);
            fits = showsIn(c, next) && bytes <= move.Cost();
        }
        if (fits) {
            for (int c = shown.column; c < column; ++c) {
                if (c == split) SetPen(next, encoding, shown, out);
                AppendGlyph(shown.glyph[console::CellIndex(c, row)], encoding.utf8, out);
            }
            shown.column = column;
            return;
        }
    }
    move.AppendTo(out);
    shown.row = row;
    shown.column = column;
}

/* Most cells are written where the last one left the cursor: that test
   stays inline, the move itself does not. */
inline void MoveTo(int row, int column, const Pen &next, const Encoding &encoding, ShownScreen &shown,
                   Bytes &out) {
    if (shown.row != row || shown.column != column) MoveCursor(row, column, next, encoding, shown, out);
}

/* One update's view of the display: the glyph and pen of every cell, and
   where runs of blank cells of one background end. */
struct Target {
    const std::uint8_t *cells;
    Pen pens[256];
    /* For a blank cell, the last column (1-based) of the run of blanks that
       look like it that starts there; 0 for a cell that is not blank. */
    std::uint8_t blankRunEnd[kCells];
    /* Whether rows r..25 are all blanks that look alike; their pen. */
    bool blankBelow[kRows + 2];
    Pen blankBelowPen[kRows + 2];
    bool changedBelow[kRows + 2]; /* Rows r..25 hold a cell that is not up to date. */

    /* A glyph in its own background's colour shows as a blank, and is one:
       the last frames of a fade to black erase rows instead of rewriting them. */
    std::uint8_t Code(int index) const {
        const Pen &pen = PenOf(index);
        return pen.fg == pen.bg ? std::uint8_t{' '} : cells[2 * index];
    }
    const Pen &PenOf(int index) const { return pens[cells[2 * index + 1]]; }
    /* Whether the cell at index is as the terminal shows it. */
    bool UpToDate(const ShownScreen &shown, int index, bool foregroundShows) const {
        return CellUpToDate(shown, index, Code(index), PenOf(index), foregroundShows);
    }
};

void PrepareTarget(const console::Display &display, const Encoding &encoding, const ShownScreen &shown,
                   Target &target) {
    target.cells = display.cells.data();
    std::uint32_t foreground[16], background[8];
    for (int colour = 0; colour < 16; ++colour) {
        // Palette mode draws with the colour's own index; the terminal's
        // colours carry the palette.
        const std::uint32_t value =
            encoding.indexedCells
                ? static_cast<std::uint32_t>(colour)
                : TerminalColour(encoding.colours, console::TextColourRgb(display.palette, colour));
        foreground[colour] = value;
        if (colour < 8) background[colour] = value;
    }
    if (encoding.darkBackgrounds) // no bright backgrounds there: the nearest dark colour
        for (int colour = 0; colour < 8; ++colour)
            background[colour] = static_cast<std::uint32_t>(
                NearestPcColour(console::TextColourRgb(display.palette, colour), 8));
    for (int attribute = 0; attribute < 256; ++attribute)
        target.pens[attribute] = {foreground[attribute & 15], background[(attribute >> 4) & 7],
                                  (attribute & 0x80) != 0};

    // The runs of blanks serve only the erasing of them.
    if (!encoding.erase) return;
    target.blankBelow[kRows + 1] = true;
    target.blankBelowPen[kRows + 1] = {};
    target.changedBelow[kRows + 1] = false;
    bool anyBelow = false;
    for (int row = kRows; row >= 1; --row) {
        bool changed = false;
        for (int column = kColumns; column >= 1; --column) {
            const int index = console::CellIndex(column, row);
            const std::uint8_t code = target.Code(index);
            if (!CellUpToDate(shown, index, code, target.PenOf(index), encoding.blankForegroundShows))
                changed = true;
            if (!IsBlank(code)) {
                target.blankRunEnd[index] = 0;
            } else if (column < kColumns && target.blankRunEnd[index + 1] != 0 &&
                       SameBlank(target.PenOf(index + 1), target.PenOf(index),
                                 encoding.blankForegroundShows)) {
                target.blankRunEnd[index] = target.blankRunEnd[index + 1];
            } else {
                target.blankRunEnd[index] = static_cast<std::uint8_t>(column);
            }
        }
        const int first = console::CellIndex(1, row);
        const bool wholeRow = target.blankRunEnd[first] == kColumns;
        const Pen &pen = target.PenOf(first);
        target.blankBelow[row] =
            wholeRow &&
            (!anyBelow || (target.blankBelow[row + 1] &&
                           SameBlank(target.blankBelowPen[row + 1], pen, encoding.blankForegroundShows)));
        target.blankBelowPen[row] = pen;
        anyBelow = true;
        target.changedBelow[row] = changed || target.changedBelow[row + 1];
    }
}

/* Marks cells first..last (0-based indices) as showing code in the current pen. */
void MarkShown(int first, int last, std::uint8_t code, ShownScreen &shown) {
    for (int index = first; index <= last; ++index) {
        shown.glyph[index] = code;
        shown.pen[index] = shown.currentPen;
        shown.known[index] = true;
    }
}

/* Marks cells first..last (0-based indices) as blanks in the current pen. */
void MarkErased(int first, int last, ShownScreen &shown) { MarkShown(first, last, ' ', shown); }

/* At a blank cell that is not up to date, on a terminal with back-colour
   erase: erases the run of blanks that starts there when that is shorter
   than writing it (ED when the rest of the screen is blank in one
   background, EL when the rest of the row is, ECH for a run within the
   row). Moves the cursor there first; erasing leaves it where it is. */
bool TryErase(int row, int column, const Target &target, const Encoding &encoding, ShownScreen &shown,
              Bytes &out) {
    const int index = console::CellIndex(column, row);
    const int runEnd = target.blankRunEnd[index];
    const Pen &pen = target.PenOf(index);
    // The Linux console erases in the normal intensity of the foreground:
    // blanks in a bright one are written.
    if (encoding.eraseDropsBrightness && pen.fg >= 8) return false;
    int lastChanged = column;
    for (int c = column; c <= runEnd; ++c)
        if (!target.UpToDate(shown, console::CellIndex(c, row), encoding.blankForegroundShows))
            lastChanged = c;
    const int stretch = lastChanged - column + 1;
    enum { Screen, Line, Characters } how;
    if (!encoding.boundedErase && runEnd == kColumns && row < kRows && target.changedBelow[row + 1] &&
        target.blankBelow[row + 1] &&
        SameBlank(target.blankBelowPen[row + 1], pen, encoding.blankForegroundShows)) {
        how = Screen;
    } else if (!encoding.boundedErase && runEnd == kColumns && stretch > 3) {
        how = Line;
    } else if (stretch > CsiLength(stretch) + 4) {
        // Writing the blanks also moves the cursor past them; erasing does
        // not, so it must save the move to the next change as well.
        how = Characters;
    } else {
        return false;
    }
    const Pen erasePen = PenFor(target.Code(index), pen, shown,
                                encoding.blankForegroundShows || encoding.blankWrittenInItsForeground);
    MoveTo(row, column, erasePen, encoding, shown, out);
    SetPen(erasePen, encoding, shown, out);
    switch (how) {
    case Screen:
        out.Append(seq::kEraseBelow);
        MarkErased(index, kCells - 1, shown);
        break;
    case Line:
        out.Append(seq::kEraseRight);
        MarkErased(index, console::CellIndex(kColumns, row), shown);
        break;
    case Characters:
        AppendCsi(out, stretch, seq::kEraseCharacters);
        MarkErased(index, index + stretch - 1, shown);
        break;
    }
    return true;
}

/* Writes the cell at row, column, which is not up to date: erases the
   run of blanks it starts, or moves there and writes it, the look-alike
   cells after it repeated where the terminal can. Returns the last column
   the write covered. */
int WriteChangedCell(int row, int column, const Target &target, const Encoding &encoding, ShownScreen &shown,
                     Bytes &out) {
    const int index = console::CellIndex(column, row);
    const std::uint8_t code = target.Code(index);
    const Pen &pen = target.PenOf(index);
    if (encoding.erase && IsBlank(code) && TryErase(row, column, target, encoding, shown, out)) return column;
    const Pen writePen =
        PenFor(code, pen, shown, encoding.blankForegroundShows || encoding.blankWrittenInItsForeground);
    MoveTo(row, column, writePen, encoding, shown, out);
    if (encoding.keepsAutowrap && index == kCells - 1) {
        // A glyph here would scroll a terminal with autowrap on: the
        // cell is erased in its background instead, and taken as shown.
        SetPen(pen, encoding, shown, out);
        out.Append(seq::kEraseRight);
        shown.glyph[index] = code;
        shown.pen[index] = pen;
        shown.known[index] = true;
        return column;
    }
    SetPen(writePen, encoding, shown, out);
    AppendGlyph(code, encoding.utf8, out);
    int last = column; // the last cell this write covers
    // Repeat after an ASCII character, or any where the terminal was seen
    // to repeat one at start: tmux and others repeat nothing else, whatever
    // their terminfo entry says.
    if (encoding.repeat && (encoding.repeatAnyGlyph || (code >= 0x20 && code < 0x7F))) {
        // A run of cells that look like this one, up to its last
        // cell that is not up to date, as one glyph and a repeat.
        int lastChanged = column;
        for (int c = column + 1; c <= kColumns; ++c) {
            const int at = index + (c - column);
            if (!LookAlike(target.Code(at), target.PenOf(at), code, pen, encoding.blankForegroundShows))
                break;
            if (!target.UpToDate(shown, at, encoding.blankForegroundShows)) lastChanged = c;
        }
        const int more = lastChanged - column;
        if (more > 0 && CsiLength(more) < more * GlyphLength(code, encoding.utf8)) {
            AppendCsi(out, more, seq::kRepeat);
            last = lastChanged;
        }
    }
    // One cell written, or a repeated run: the run is rare, and kept
    // apart so that the common case stays a few stores.
    shown.glyph[index] = code;
    shown.pen[index] = shown.currentPen;
    shown.known[index] = true;
    if (last > column) MarkShown(index + 1, index + (last - column), code, shown);
    // Autowrap off, after the last column: a terminal as wide as the
    // screen keeps the cursor there (or, as some do, just past it), a
    // wider one moves it on. Its column is not known then.
    shown.column = last < kColumns ? last + 1 : 0;
    if (encoding.keepsAutowrap && last == kColumns) {
        shown.row = 0; // wrapped to the next row, or waiting to: not known
        shown.column = 0;
    }
    return last;
}

/* Writes a row's changed cells from left to right, from column first (the
   first that is not up to date). Returns whether the pen came back along
   the row to one it had before: then writing the row by pen may be shorter. */
bool WriteRowInOrder(int row, int first, const Target &target, const Encoding &encoding, ShownScreen &shown,
                     Bytes &out) {
    // The pens the row was written in so far, and whether one came back.
    Pen used[8];
    int usedCount = 0;
    bool recurs = false;
    if (shown.penKnown) used[usedCount++] = shown.currentPen;
    for (int column = first; column <= kColumns; ++column) {
        if (target.UpToDate(shown, console::CellIndex(column, row), encoding.blankForegroundShows)) continue;
        column = WriteChangedCell(row, column, target, encoding, shown, out);
        if (recurs || (usedCount > 0 && used[usedCount - 1] == shown.currentPen)) continue;
        for (int k = 0; k < usedCount - 1 && !recurs; ++k)
            recurs = used[k] == shown.currentPen;
        if (!recurs) {
            if (usedCount == 8) std::copy(used + 1, used + 8, used), --usedCount;
            used[usedCount++] = shown.currentPen;
        }
    }
    return recurs;
}

/* A row's changed cells by pen: each cell's group, and each group's pen. A
   blank joins the group of the changed cell just before it where it shows
   in that cell's pen, so a label's spaces go with its letters. */
struct RowGroups {
    static constexpr std::uint8_t kNone = 0xFF;  /* The cell is up to date. */
    std::uint8_t group[kColumns + 1];            /* By column, 1-based. */
    std::uint8_t next[kColumns + 1];             /* The group's next changed column; 0: none. */
    std::uint8_t head[kColumns], tail[kColumns]; /* Each group's first and last column. */
    Pen pen[kColumns];
    int count = 0;
    int first = 0; /* The group written first: the one in the terminal's current pen, if any. */
};

void GroupRow(int row, const Target &target, const Encoding &encoding, const ShownScreen &shown,
              RowGroups &groups) {
    groups.count = 0;
    groups.first = 0;
    groups.group[0] = RowGroups::kNone;
    int previous = -1; // the group of the last changed cell
    for (int column = 1; column <= kColumns; ++column) {
        const int index = console::CellIndex(column, row);
        const std::uint8_t code = target.Code(index);
        const Pen &pen = target.PenOf(index);
        std::uint8_t &group = groups.group[column];
        if (CellUpToDate(shown, index, code, pen, encoding.blankForegroundShows)) {
            group = RowGroups::kNone;
            continue;
        }
        const std::uint8_t before = groups.group[column - 1];
        if (IsBlank(code) && before != RowGroups::kNone &&
            SameBlank(groups.pen[before], pen, encoding.blankForegroundShows)) {
            group = before;
            groups.next[groups.tail[before]] = static_cast<std::uint8_t>(column);
            groups.tail[before] = static_cast<std::uint8_t>(column);
            groups.next[column] = 0;
            continue;
        }
        // Along a run the pen stays: the search is only where it changes.
        int g = previous >= 0 && groups.pen[previous] == pen ? previous : 0;
        while (g < groups.count && !(groups.pen[g] == pen))
            ++g;
        if (g == groups.count) {
            groups.pen[groups.count++] = pen;
            groups.head[g] = static_cast<std::uint8_t>(column);
        } else {
            groups.next[groups.tail[g]] = static_cast<std::uint8_t>(column);
        }
        groups.tail[g] = static_cast<std::uint8_t>(column);
        groups.next[column] = 0;
        group = static_cast<std::uint8_t>(g);
        previous = g;
    }
    if (!shown.penKnown) return;
    for (int g = 0; g < groups.count; ++g)
        if (groups.pen[g] == shown.currentPen) groups.first = g;
}

/* Writes a row's changed cells one pen at a time, each group left to
   right, moving over the cells of the other pens: one change of pen for
   each group instead of one for each run. */
void WriteRowByPen(int row, const Target &target, const Encoding &encoding, ShownScreen &shown, Bytes &out) {
    RowGroups groups;
    GroupRow(row, target, encoding, shown, groups);
    for (int k = 0; k < groups.count; ++k) {
        const int g = k == 0 ? groups.first : k <= groups.first ? k - 1 : k;
        for (int column = groups.head[g]; column != 0; column = groups.next[column]) {
            // An earlier write may have covered the cell (a repeat, an erase).
            if (!target.UpToDate(shown, console::CellIndex(column, row), encoding.blankForegroundShows))
                WriteChangedCell(row, column, target, encoding, shown, out);
        }
    }
}

/* What writing a row changes of what the terminal shows, kept to try
   another way of writing it from the same start. */
struct RowState {
    std::uint8_t glyph[kColumns];
    Pen pen[kColumns];
    bool known[kColumns];
    int column, row;
    Pen currentPen;
    bool penKnown;

    void Save(int at, const ShownScreen &shown) {
        const int first = console::CellIndex(1, at);
        std::memcpy(glyph, shown.glyph + first, sizeof glyph);
        std::memcpy(pen, shown.pen + first, sizeof pen);
        std::memcpy(known, shown.known + first, sizeof known);
        column = shown.column;
        row = shown.row;
        currentPen = shown.currentPen;
        penKnown = shown.penKnown;
    }
    void Restore(int at, ShownScreen &shown) const {
        const int first = console::CellIndex(1, at);
        std::memcpy(shown.glyph + first, glyph, sizeof glyph);
        std::memcpy(shown.pen + first, pen, sizeof pen);
        std::memcpy(shown.known + first, known, sizeof known);
        shown.column = column;
        shown.row = row;
        shown.currentPen = currentPen;
        shown.penKnown = penKnown;
    }
};

/* The buffers a row's ways of painting are tried in. */
struct RowBuffers {
    RowBytes first, second;
};

/* A row painted in one way or more, each from the same start into a
   buffer of its own, so each one's cost is known before any of it is
   written: the cheapest (the first on a tie) is kept, and only it goes to
   the output, with what it leaves the terminal showing. A way may not
   reach past its row (an erase of the rest of the screen does). */
class RowTrial {
  public:
    RowTrial(int row, ShownScreen &shown, RowBuffers &buffers)
        : row_(row), shown_(shown), best_(&buffers.first), other_(&buffers.second) {
        start_.Save(row, shown);
    }
    /* Paints the row with paint(bytes), from the start; returns what paint returns. */
    template <class Paint> bool Try(Paint paint) {
        if (!tried_) {
            tried_ = true;
            best_->Clear();
            return paint(*best_);
        }
        if (!bestSaved_) bestState_.Save(row_, shown_);
        bestSaved_ = true;
        start_.Restore(row_, shown_);
        other_->Clear();
        const bool result = paint(*other_);
        if (other_->Size() < best_->Size()) {
            std::swap(best_, other_);
            bestSaved_ = false; // what shown holds now
        } else {
            bestState_.Restore(row_, shown_);
        }
        return result;
    }
    /* The cheapest way, written. */
    void Commit(Bytes &out) const { out.Append(best_->View()); }

  private:
    int row_;
    ShownScreen &shown_;
    Bytes *best_, *other_;
    RowState start_;         /* The row as the terminal showed it before. */
    RowState bestState_;     /* The row as the cheapest way so far leaves it... */
    bool bestSaved_ = false; /* ...once it is saved there; until then shown holds it. */
    bool tried_ = false;
};

/* Writes a row's changed cells from left to right; where the pen came
   back along the row to one it had before, writing them by pen instead is
   tried too, and the shorter of the two kept (a fade frame changes every
   colour, and a colour may take 19 bytes to change). */
void WriteRow(int row, const Target &target, const Encoding &encoding, ShownScreen &shown,
              RowBuffers &buffers, Bytes &out) {
    int first = 1;
    while (first <= kColumns &&
           target.UpToDate(shown, console::CellIndex(first, row), encoding.blankForegroundShows))
        ++first;
    if (first > kColumns) return; // the row is as it was
    RowTrial trial(row, shown, buffers);
    const bool recurs =
        trial.Try([&](Bytes &bytes) { return WriteRowInOrder(row, first, target, encoding, shown, bytes); });
    // An erase of the rest of the screen reaches past the row: no trial then.
    if (recurs &&
        !(encoding.erase && row < kRows && target.blankBelow[row + 1] && target.changedBelow[row + 1]))
        trial.Try([&](Bytes &bytes) {
            WriteRowByPen(row, target, encoding, shown, bytes);
            return true;
        });
    trial.Commit(out);
}

/* A frame's changed cells by pen, across every row: the cells of each pen
   in screen order, chained. A blank joins the pen of the changed cell just
   before it in its row where it shows in that pen, as along a row. */
struct FrameGroups {
    static constexpr std::uint16_t kEnd = 0xFFFF;
    std::uint16_t next[kCells];         /* The group's next changed cell; kEnd: none. */
    std::uint16_t head[256], tail[256]; /* Each group's first and last cell. */
    Pen pen[256];
    int count = 0;
    int first = 0;              /* The group written first: the one in the terminal's current pen, if any. */
    int penRuns = 0;            /* Changes of pen from one changed cell to the next in screen order. */
    bool rowChanged[kRows + 1]; /* By row, 1-based: it holds a changed cell. */
    int blanks[8];              /* Changed blank cells by background... */
    Pen blankPen[8];            /* ...and the pen of the first of them. */
};

void GroupFrame(const Target &target, const Encoding &encoding, const ShownScreen &shown,
                FrameGroups &groups) {
    groups.count = 0;
    groups.first = 0;
    groups.penRuns = 0;
    std::fill(std::begin(groups.blanks), std::end(groups.blanks), 0);
    int previous = -1;               // the group of the last changed cell
    std::uint16_t groupOf[256] = {}; /* Each attribute's group plus one; 0: not seen yet. */
    for (int row = 1; row <= kRows; ++row) {
        groups.rowChanged[row] = false;
        int before = -1; // the group of the cell just before, in this row; -1: up to date
        for (int column = 1; column <= kColumns; ++column) {
            const int index = console::CellIndex(column, row);
            const std::uint8_t code = target.Code(index);
            const Pen &pen = target.PenOf(index);
            if (CellUpToDate(shown, index, code, pen, encoding.blankForegroundShows)) {
                before = -1;
                continue;
            }
            groups.rowChanged[row] = true;
            if (IsBlank(code)) {
                const int background = target.cells[2 * index + 1] >> 4 & 7;
                if (groups.blanks[background]++ == 0) groups.blankPen[background] = pen;
            }
            int g;
            if (IsBlank(code) && before >= 0 && JoinsGroup(groups.pen[before], pen, encoding)) {
                g = before;
            } else {
                // Each attribute's group is looked for once: attributes of
                // one pen share it.
                std::uint16_t &known = groupOf[target.cells[2 * index + 1]];
                if (known == 0) {
                    g = 0;
                    while (g < groups.count && !(groups.pen[g] == pen))
                        ++g;
                    known = static_cast<std::uint16_t>(g + 1);
                }
                g = known - 1;
            }
            if (g == groups.count) {
                groups.pen[groups.count++] = pen;
                groups.head[g] = static_cast<std::uint16_t>(index);
            } else {
                groups.next[groups.tail[g]] = static_cast<std::uint16_t>(index);
            }
            groups.tail[g] = static_cast<std::uint16_t>(index);
            groups.next[index] = FrameGroups::kEnd;
            if (g != previous) ++groups.penRuns;
            before = previous = g;
        }
    }
    if (!shown.penKnown) return;
    for (int g = 0; g < groups.count; ++g)
        if (groups.pen[g] == shown.currentPen) groups.first = g;
}

/* Writes a frame's changed cells one pen at a time across all rows, each
   pen's cells in screen order: one change of pen for each pen of the frame
   (a fade frame changes every cell, in the few pens of the picture). */
void WriteFrameByPen(const FrameGroups &groups, const Target &target, const Encoding &encoding,
                     ShownScreen &shown, Bytes &out) {
    for (int k = 0; k < groups.count; ++k) {
        const int g = k == 0 ? groups.first : k <= groups.first ? k - 1 : k;
        for (int index = groups.head[g]; index != FrameGroups::kEnd; index = groups.next[index]) {
            // An earlier write may have covered the cell (a repeat, an erase).
            if (target.UpToDate(shown, index, encoding.blankForegroundShows)) continue;
            const int row = index / kColumns + 1;
            WriteChangedCell(row, index % kColumns + 1, target, encoding, shown, out);
        }
    }
}

/* What a change of pen and a move between runs take on average, in bytes,
   for the estimate of which painting of a frame is shorter: a 24-bit colour
   takes up to 16 bytes, a colour of 256 up to 9, one of the 16 up to 3. */
int TypicalPenChange(const Encoding &encoding) {
    if (encoding.indexedCells || encoding.pens.write != PenWriterOf(PenDialect::ColourMode).write) return 6;
    return encoding.colours == ColourMode::TrueColour   ? 20
           : encoding.colours == ColourMode::Indexed256 ? 10
                                                        : 6;
}
constexpr int kTypicalMove = 5;

/* The painting of a frame by rows, or by pen across the rows where pens
   come back from row to row often enough to pay well for the moves between
   their runs, by an estimate from the runs and pens: one painting, so a
   full screen's encoding stays one pass. */
void PaintFrame(const FrameGroups &groups, const Target &target, const Encoding &encoding, ShownScreen &shown,
                Bytes &out) {
    const int pen = TypicalPenChange(encoding);
    // By pen: one change a pen, a move where a pen's run ends; by rows: a
    // change at each run (less where a row is written by pen).
    const int byPen = groups.count * pen + groups.penRuns * kTypicalMove;
    const int byRows = groups.penRuns * pen;
    if (groups.count > 1 && 4 * byRows > 5 * byPen) {
        WriteFrameByPen(groups, target, encoding, shown, out);
        return;
    }
    // Writing a row only brings cells up to date: a row with no changed
    // cell at the start has none when its turn comes.
    RowBuffers buffers;
    for (int row = 1; row <= kRows; ++row)
        if (groups.rowChanged[row]) WriteRow(row, target, encoding, shown, buffers, out);
}

/* At least this many changed blanks of one background before erasing the
   whole screen in it first is tried: two rows' worth. */
constexpr int kBlanksWorthErasing = 2 * kColumns;

/* After the screen is erased: a blank whose foreground is not the erase's
   is not taken as shown, so that it is written in its own foreground, the
   one it shows where the screen is not erased first (its own where it is
   written, the one it had where it was up to date). */
void ForgetOtherForegrounds(const Target &target, const Encoding &encoding, const ShownScreen &before,
                            ShownScreen &shown) {
    const std::uint32_t foreground = shown.currentPen.fg;
    for (int index = 0; index < kCells; ++index) {
        erasedBlanks.cell[index] = false;
        if (!IsBlank(target.Code(index))) continue;
        const bool wasUpToDate = target.UpToDate(before, index, encoding.blankForegroundShows);
        const std::uint32_t wouldShow = wasUpToDate ? before.pen[index].fg : target.PenOf(index).fg;
        if (wouldShow != foreground) shown.known[index] = false;
        // A blank that was to be written in its own foreground keeps it.
        erasedBlanks.cell[index] = !wasUpToDate && wouldShow == foreground;
    }
}

/* A frame painted as it is, and, where many of its changed cells are
   blanks of one background, painted again after the whole screen is erased
   in that background (the blanks are then as shown, and cells written
   between others can be any blank): the shorter kept. The erase needs
   back-colour erase within the screen's own cells, a terminal whose ED
   leaves the cursor alone (ANSI-BBS terminals home it) and blanks whose
   foreground does not show. */
void WriteFrame(const Target &target, const Encoding &encoding, ShownScreen &shown, Bytes &out) {
    static thread_local FrameGroups groups;
    GroupFrame(target, encoding, shown, groups);
    const int background = static_cast<int>(
        std::max_element(std::begin(groups.blanks), std::end(groups.blanks)) - groups.blanks);
    if (!encoding.erase || encoding.boundedErase || encoding.keepsAutowrap || encoding.blankForegroundShows ||
        encoding.eraseDropsBrightness || groups.blanks[background] < kBlanksWorthErasing) {
        PaintFrame(groups, target, encoding, shown, out);
        return;
    }
    static thread_local ShownScreen start, asItIs;
    static thread_local Output erased;
    const Pen blank = groups.blankPen[background];
    start = shown;
    const std::size_t from = out.Size();
    PaintFrame(groups, target, encoding, shown, out);
    asItIs = shown;
    shown = start;
    erased.Clear();
    SetPen(blank, encoding, shown, erased);
    erased.Append(seq::kClearScreen);
    MarkErased(0, kCells - 1, shown);
    ForgetOtherForegrounds(target, encoding, start, shown);
    erasedBlanks.any = true;
    GroupFrame(target, encoding, shown, groups);
    PaintFrame(groups, target, encoding, shown, erased);
    erasedBlanks.any = false;
    if (erased.Size() < out.Size() - from) {
        out.Truncate(from);
        out.Append(erased.View());
    } else {
        shown = asItIs;
    }
}

} // namespace

void EncodeUpdate(const console::Display &display, const EncoderSettings &settings, ShownScreen &shown,
                  Bytes &out) {
    EncodeUpdate(display, Resolve(settings), shown, out);
}

void EncodeUpdate(const console::Display &display, const Encoding &encoding, ShownScreen &shown, Bytes &out) {
    bool coloursChanged = false;
    if (encoding.setsPalette) {
        ColourValue slots[16];
        DisplayColours(display, slots);
        coloursChanged = EncodeColours(slots, encoding, shown.colours, out);
    }
    const std::size_t afterColours = out.Size();
    Target target;
    PrepareTarget(display, encoding, shown, target);
    WriteFrame(target, encoding, shown, out);

    const console::CursorShape shape = display.cursorShape;
    if (display.CursorVisible()) {
        const Pen current = shown.currentPen; // nothing is written after the move
        MoveTo(display.cursorRow, display.cursorColumn, current, encoding, shown, out);
        const int style = shape.end - shape.start >= 4 ? kBlockStyle : kUnderlineStyle;
        if (encoding.cursorStyles && shown.cursorStyle != style) {
            AppendCsi(out, style, seq::kCursorStyle, One::Written);
            shown.cursorStyle = style;
        }
        if (shown.cursorVisible != 1) out.Append(seq::kShowCursor);
        shown.cursorVisible = 1;
    } else {
        if (shown.cursorVisible != 0) out.Append(seq::kHideCursor);
        shown.cursorVisible = 0;
    }
    if (coloursChanged && out.Size() == afterColours) EndColourChange(encoding, out);
}

} // namespace vt
