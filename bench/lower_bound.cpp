// The lower bound's counting.

#include "bench/lower_bound.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace bench {

namespace {

constexpr int kColumns = 80, kRows = 25;
constexpr int kAny = -2; /* A pen part the cell does not show. */
constexpr int kNever = std::numeric_limits<int>::max() / 4;

int Digits(int n) {
    int digits = 1;
    while (n >= 10)
        n /= 10, ++digits;
    return digits;
}

/* A CSI parameter that may be left out where it is 1. */
int Count(int n) { return n == 1 ? 0 : Digits(n); }

int Utf8Length(char32_t glyph) { return glyph < 0x80 ? 1 : glyph < 0x800 ? 2 : glyph < 0x10000 ? 3 : 4; }

/* xterm's colours 16-255: the 6x6x6 cube and the greys. */
std::uint32_t XtermIndexed(int index) {
    if (index >= 232) {
        const std::uint32_t grey = static_cast<std::uint32_t>(8 + (index - 232) * 10);
        return grey << 16 | grey << 8 | grey;
    }
    const int cube = index - 16;
    auto level = [](int step) { return static_cast<std::uint32_t>(step ? 55 + step * 40 : 0); };
    return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

/* The cheapest cursor move from (row0, column0) to (row1, column1), 1-based. */
int Move(int row0, int column0, int row1, int column1) {
    if (row0 == row1 && column0 == column1) return 0;
    const int cup = 3 + (row1 == 1 ? 0 : Digits(row1)) + (column1 == 1 ? 0 : 1 + Digits(column1));
    int vertical = 0;
    if (row1 != row0) {
        const int rows = std::abs(row1 - row0);
        vertical = std::min(3 + Count(row1), 3 + Count(rows));        // VPA, CUD or CUU
        vertical = std::min(vertical, row1 > row0 ? rows : 2 * rows); // LF, or RI
    }
    int horizontal = 0;
    if (column1 != column0) {
        const int columns = std::abs(column1 - column0);
        horizontal = std::min(3 + Count(column1), 3 + Count(columns));     // CHA, CUF or CUB
        if (column1 < column0) horizontal = std::min(horizontal, columns); // BS
        if (column1 == 1)
            horizontal = 1; // CR
        else
            horizontal = std::min(horizontal, 1 + 3 + Count(column1 - 1)); // CR and CUF
    }
    return std::min(cup, vertical + horizontal);
}

/* The shortest #RGB or #RRGGBB that gives the colour exactly. */
int ColourSpecLength(std::uint32_t rgb) { return (rgb & 0x0F0F0F) == 0 ? 4 : 7; }

struct Pens {
    PainterColours colours;
    const std::uint32_t *palette; /* The terminal's 16 colours now. */

    /* A held colour as what it shows: -1 the default, else 0xRRGGBB (in
       palette mode the index, as the terminal's colours carry the rest). */
    int Key(int held) const {
        if (held < 0) return -1;
        if (colours == PainterColours::Palette) return held;
        if (held & kDirectColour) return held & 0xFFFFFF;
        return static_cast<int>(held < 16 ? palette[held] : XtermIndexed(held));
    }
    /* The bytes of the shortest SGR parameter that sets the colour. */
    int Length(int key, bool foreground) const {
        if (key == -1) return 2;
        auto indexed = [&](int index) {
            if (index < 8) return 2;
            if (index < 16) return foreground ? 2 : 3;
            return 5 + Digits(index);
        };
        if (colours == PainterColours::Palette) return indexed(key);
        const std::uint32_t rgb = static_cast<std::uint32_t>(key);
        for (int index = 0; index < 16; ++index)
            if (palette[index] == rgb) return indexed(index);
        if (colours == PainterColours::Ansi16) return kNever;
        for (int index = 16; index < 256; ++index)
            if (XtermIndexed(index) == rgb) return indexed(index);
        if (colours != PainterColours::TrueColour) return kNever;
        return 7 + Digits(static_cast<int>(rgb >> 16)) + Digits(static_cast<int>(rgb >> 8 & 0xFF)) +
               Digits(static_cast<int>(rgb & 0xFF));
    }
};

/* What a written cell needs of the pen. */
struct Need {
    int fg; /* kAny for a blank. */
    int bg;
    int blink; /* 0, 1 or kAny. */
    bool operator==(const Need &) const = default;
};

/* The fewest SGR bytes that give the cells their pens in any order, from
   the pen held: each text colour, background and blink not held set once,
   at least as many commands as the most of them of one kind, a colour set
   back to the default free (a reset may carry it). The pen held after is
   the last cell's in reading order. */
int FewestSgr(const std::vector<Need> &needs, const Pens &pens, int &fg, int &bg, bool &blink) {
    if (needs.empty()) return 0;
    std::vector<int> fgs, bgs;
    bool blinks[2] = {false, false};
    for (const Need &need : needs) {
        if (need.fg != kAny && need.fg != fg && std::find(fgs.begin(), fgs.end(), need.fg) == fgs.end())
            fgs.push_back(need.fg);
        if (need.bg != bg && std::find(bgs.begin(), bgs.end(), need.bg) == bgs.end()) bgs.push_back(need.bg);
        if (need.blink != kAny) blinks[need.blink] = true;
    }
    int length = 0, parameters = 0;
    for (int key : fgs)
        if (key != -1) length += pens.Length(key, true), ++parameters;
    for (int key : bgs)
        if (key != -1) length += pens.Length(key, false), ++parameters;
    const bool blinkChanges = blinks[blink ? 0 : 1];
    if (blinkChanges) length += blink ? 2 : 1, ++parameters;
    const int commands =
        std::max({static_cast<int>(fgs.size()), static_cast<int>(bgs.size()), blinkChanges ? 1 : 0});
    for (auto need = needs.rbegin(); need != needs.rend(); ++need)
        if (need->fg != kAny) {
            fg = need->fg;
            blink = need->blink == 1;
            break;
        }
    bg = needs.back().bg;
    return 3 * commands + length + std::max(0, parameters - commands);
}

} // namespace

LowerBound::LowerBound(BoundTerminal terminal) : terminal_(terminal) {
    last_.cells.assign(kColumns * kRows, HeldCell{U' ', -1, -1, false});
    last_.cursorRow = last_.cursorColumn = 1;
    last_.cursorVisible = true;
    last_.bytes = 0;
    std::fill(std::begin(last_.palette), std::end(last_.palette), 0xFFFFFFFFu); // taken from the first frame
}

/* The frame's cells, cursor and pens from the cells before (not the palette). */
std::size_t LowerBound::Paint(const Frame &before, const Frame &frame, Pen &pen, int &row,
                              int &column) const {
    std::size_t bytes = 0;
    const Pens now{terminal_.colours, frame.palette}, then{terminal_.colours, before.palette};
    auto shows = [](const Pens &pens, const HeldCell &cell) {
        return Need{cell.glyph == U' ' ? kAny : pens.Key(cell.fg), pens.Key(cell.bg),
                    cell.glyph == U' ' ? kAny : cell.blink};
    };
    auto changedAt = [&](int at) {
        const HeldCell &a = frame.cells[static_cast<std::size_t>(at)],
                       &b = before.cells[static_cast<std::size_t>(at)];
        return a.glyph != b.glyph || !(shows(now, a) == shows(then, b));
    };
    auto cellAt = [&](int y, int x) -> const HeldCell & {
        return frame.cells[static_cast<std::size_t>(y * kColumns + x)];
    };
    auto writing = [&](int y, int from, int to) {
        int glyphs = 0;
        for (int x = from; x < to; ++x)
            glyphs += Utf8Length(cellAt(y, x).glyph);
        return glyphs;
    };
    // The same glyph in the same pen as the cell before from, as far as to: a REP goes on over it.
    auto repeated = [&](int y, int from, int to) {
        if (!terminal_.repeat || from == 0) return false;
        const HeldCell &last = cellAt(y, from - 1);
        for (int x = from; x < to; ++x)
            if (cellAt(y, x).glyph != last.glyph || !(shows(now, cellAt(y, x)) == shows(now, last)))
                return false;
        return true;
    };
    auto blankToEnd = [&](int y, int from, int bg) {
        for (int x = from; x < kColumns; ++x)
            if (cellAt(y, x).glyph != U' ' || now.Key(cellAt(y, x).bg) != bg) return false;
        return true;
    };
    std::vector<Need> needs;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns;) {
            if (!changedAt(y * kColumns + x)) {
                ++x;
                continue;
            }
            // Into the stretch: a move, or the unchanged cells from the cursor written again.
            int start = x;
            int move = Move(row, column, y + 1, x + 1);
            if (row == y + 1 && column <= x + 1 && writing(y, column - 1, x) <= move) {
                start = column - 1;
                move = 0;
            }
            bytes += static_cast<std::size_t>(move);
            // Its end: the changed cells, and the unchanged ones before the
            // next changed cell on the row where writing them is no dearer
            // than moving over them.
            int end = x;
            for (;;) {
                while (end < kColumns && changedAt(y * kColumns + end))
                    ++end;
                int next = end;
                while (next < kColumns && !changedAt(y * kColumns + next))
                    ++next;
                if (next == kColumns) break;
                if (writing(y, end, next) > 3 + Count(next - end) && !repeated(y, end, next)) break;
                end = next;
            }
            // The stretch, one glyph in one pen at a time.
            for (int k = start; k < end;) {
                const HeldCell &cell = cellAt(y, k);
                const Need need = shows(now, cell);
                needs.push_back(need);
                if (cell.glyph == U' ' && blankToEnd(y, k, need.bg)) { // EL, the cursor left where it starts
                    bytes += 3;
                    end = k;
                    x = kColumns;
                    break;
                }
                int same = 1;
                while (k + same < end && cellAt(y, k + same).glyph == cell.glyph &&
                       shows(now, cellAt(y, k + same)) == need)
                    ++same;
                const int glyph = Utf8Length(cell.glyph);
                int length = same * glyph;
                if (terminal_.repeat && same > 1) length = std::min(length, glyph + 3 + Count(same - 1));
                if (cell.glyph == U' ') length = std::min(length, 3 + Count(same)); // ECH
                bytes += static_cast<std::size_t>(length);
                k += same;
            }
            row = y + 1;
            column = std::min(end + 1, kColumns);
            x = std::max(x, end);
        }
    }
    bytes += static_cast<std::size_t>(FewestSgr(needs, now, pen.fg, pen.bg, pen.blink));
    if (frame.cursorVisible) {
        bytes += static_cast<std::size_t>(Move(row, column, frame.cursorRow, frame.cursorColumn));
        row = frame.cursorRow;
        column = frame.cursorColumn;
    }
    if (frame.cursorVisible != before.cursorVisible) bytes += 6; // CSI ? 25 h or l
    return bytes;
}

std::size_t LowerBound::Next(const Frame &frame) {
    if (last_.palette[0] == 0xFFFFFFFFu)
        std::copy(std::begin(frame.palette), std::end(frame.palette), last_.palette);
    std::size_t bytes = 0;
    if (terminal_.colours == PainterColours::Palette) {
        int changed = 0, length = 0;
        for (int slot = 0; slot < 16; ++slot) {
            if (frame.palette[slot] == last_.palette[slot]) continue;
            ++changed;
            length += Digits(slot) + 1 + ColourSpecLength(frame.palette[slot]);
        }
        if (changed) bytes += static_cast<std::size_t>(4 + length + (changed - 1) + 1);
    }
    // Painted on what the terminal holds, or on the screen erased (ED) from the
    // first cell in a background of the frame's blanks first, the fewer bytes.
    Pen pen = pen_;
    int row = last_.cursorRow, column = last_.cursorColumn;
    std::size_t best = Paint(last_, frame, pen, row, column);
    Pen bestPen = pen;
    int bestRow = row, bestColumn = column;
    std::vector<HeldCell> backgrounds;
    for (const HeldCell &cell : frame.cells)
        if (cell.glyph == U' ' && backgrounds.size() < 4 &&
            std::none_of(backgrounds.begin(), backgrounds.end(),
                         [&](const HeldCell &b) { return b.bg == cell.bg; }))
            backgrounds.push_back(cell);
    for (const HeldCell &blank : backgrounds) {
        const Pens now{terminal_.colours, frame.palette};
        Frame erased = last_;
        std::fill(erased.cells.begin(), erased.cells.end(), HeldCell{U' ', blank.fg, blank.bg, false});
        Pen erasePen = pen_;
        // ED from the top left: a move home, the background, CSI J.
        std::size_t bytes0 = static_cast<std::size_t>(Move(last_.cursorRow, last_.cursorColumn, 1, 1)) + 3;
        const std::vector<Need> background{Need{kAny, now.Key(blank.bg), kAny}};
        bytes0 +=
            static_cast<std::size_t>(FewestSgr(background, now, erasePen.fg, erasePen.bg, erasePen.blink));
        int eraseRow = 1, eraseColumn = 1;
        bytes0 += Paint(erased, frame, erasePen, eraseRow, eraseColumn);
        if (bytes0 < best) best = bytes0, bestPen = erasePen, bestRow = eraseRow, bestColumn = eraseColumn;
    }
    bytes += best;
    pen_ = bestPen;
    last_ = frame;
    last_.cursorRow = bestRow;
    last_.cursorColumn = bestColumn;
    return bytes;
}

} // namespace bench
