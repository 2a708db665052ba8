// The lower bound's counting.

#include "bench/lower_bound.h"

#include <algorithm>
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

/* The fewest SGR bytes that give each need in turn its pen, from the pen
   held; the pen held is left as the cheapest way ends it. */
int FewestSgr(const std::vector<Need> &needs, const Pens &pens, int &fg, int &bg, bool &blink) {
    if (needs.empty()) return 0;
    std::vector<int> fgs{fg};
    for (const Need &need : needs)
        if (need.fg != kAny && std::find(fgs.begin(), fgs.end(), need.fg) == fgs.end())
            fgs.push_back(need.fg);
    std::vector<int> fgLength;
    for (int key : fgs)
        fgLength.push_back(pens.Length(key, true));
    const int states = static_cast<int>(fgs.size()) * 2;
    std::vector<int> cost(static_cast<std::size_t>(states), kNever), next(cost.size());
    cost[static_cast<std::size_t>(blink ? 1 : 0)] = 0; // fgs[0] is the pen held
    int heldBg = bg;
    for (const Need &need : needs) {
        const int bgLength = pens.Length(need.bg, false);
        for (int to = 0; to < states; ++to) {
            const int toFg = fgs[static_cast<std::size_t>(to / 2)], toBlink = to % 2;
            int &best = next[static_cast<std::size_t>(to)];
            best = kNever;
            if ((need.fg != kAny && need.fg != toFg) || (need.blink != kAny && need.blink != toBlink))
                continue;
            if (heldBg == need.bg) best = cost[static_cast<std::size_t>(to)];
            // The reset form: the parameters that differ from the defaults.
            const int resetCount = (toFg != -1) + (need.bg != -1) + toBlink;
            const int resetLength = (toFg != -1 ? fgLength[static_cast<std::size_t>(to / 2)] : 0) +
                                    (need.bg != -1 ? bgLength : 0) + toBlink;
            const int reset = 3 + resetLength + resetCount;
            for (int from = 0; from < states; ++from) {
                const int was = cost[static_cast<std::size_t>(from)];
                if (was >= kNever || from == to) continue;
                const int fromFg = fgs[static_cast<std::size_t>(from / 2)], fromBlink = from % 2;
                int count = 0, length = 0;
                if (fromFg != toFg) ++count, length += fgLength[static_cast<std::size_t>(to / 2)];
                if (fromBlink != toBlink) ++count, length += toBlink ? 1 : 2;
                if (heldBg != need.bg) ++count, length += bgLength;
                best = std::min(best, was + std::min(reset, 3 + length + count - 1));
            }
            if (heldBg != need.bg && cost[static_cast<std::size_t>(to)] < kNever) {
                // Only the background changes.
                best = std::min(best, cost[static_cast<std::size_t>(to)] + std::min(reset, 3 + bgLength));
            }
        }
        std::swap(cost, next);
        heldBg = need.bg;
    }
    const auto cheapest = std::min_element(cost.begin(), cost.end());
    const int state = static_cast<int>(cheapest - cost.begin());
    fg = fgs[static_cast<std::size_t>(state / 2)];
    blink = state % 2;
    bg = heldBg;
    return *cheapest;
}

} // namespace

LowerBound::LowerBound(BoundTerminal terminal) : terminal_(terminal) {
    last_.cells.assign(kColumns * kRows, HeldCell{U' ', -1, -1, false});
    last_.cursorRow = last_.cursorColumn = 1;
    last_.cursorVisible = true;
    last_.bytes = 0;
    std::fill(std::begin(last_.palette), std::end(last_.palette), 0xFFFFFFFFu); // taken from the first frame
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
    const Pens now{terminal_.colours, frame.palette}, before{terminal_.colours, last_.palette};
    auto shows = [](const Pens &pens, const HeldCell &cell) {
        return Need{cell.glyph == U' ' ? kAny : pens.Key(cell.fg), pens.Key(cell.bg),
                    cell.glyph == U' ' ? kAny : cell.blink};
    };
    auto changedAt = [&](int at) {
        const HeldCell &a = frame.cells[static_cast<std::size_t>(at)],
                       &b = last_.cells[static_cast<std::size_t>(at)];
        return a.glyph != b.glyph || !(shows(now, a) == shows(before, b));
    };
    std::vector<Need> needs;
    int row = last_.cursorRow, column = last_.cursorColumn;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns;) {
            if (!changedAt(y * kColumns + x)) {
                ++x;
                continue;
            }
            // Into the run: a move, or the unchanged cells since the last run on this row written again.
            int move = Move(row, column, y + 1, x + 1);
            if (row == y + 1 && column <= x + 1) {
                int again = 0;
                for (int k = column - 1; k < x; ++k)
                    again += Utf8Length(frame.cells[static_cast<std::size_t>(y * kColumns + k)].glyph);
                move = std::min(move, again);
            }
            bytes += static_cast<std::size_t>(move);
            // The run, a stretch of one glyph in one pen at a time.
            while (x < kColumns && changedAt(y * kColumns + x)) {
                const HeldCell &cell = frame.cells[static_cast<std::size_t>(y * kColumns + x)];
                const Need need = shows(now, cell);
                int same = 1;
                while (x + same < kColumns && changedAt(y * kColumns + x + same) &&
                       frame.cells[static_cast<std::size_t>(y * kColumns + x + same)].glyph == cell.glyph &&
                       shows(now, frame.cells[static_cast<std::size_t>(y * kColumns + x + same)]) == need)
                    ++same;
                const int glyph = Utf8Length(cell.glyph);
                int length = same * glyph;
                if (terminal_.repeat && same > 1) length = std::min(length, glyph + 3 + Count(same - 1));
                if (cell.glyph == U' ') {
                    length = std::min(length, 3 + Count(same));             // ECH
                    if (x + same == kColumns) length = std::min(length, 3); // EL
                }
                bytes += static_cast<std::size_t>(length);
                needs.push_back(need);
                x += same;
            }
            row = y + 1;
            column = std::min(x + 1, kColumns);
        }
    }
    std::vector<Need> collapsed;
    for (const Need &need : needs)
        if (collapsed.empty() || !(collapsed.back() == need)) collapsed.push_back(need);
    bytes += static_cast<std::size_t>(FewestSgr(collapsed, now, penFg_, penBg_, penBlink_));
    if (frame.cursorVisible)
        bytes += static_cast<std::size_t>(Move(row, column, frame.cursorRow, frame.cursorColumn));
    if (frame.cursorVisible != last_.cursorVisible) bytes += 6; // CSI ? 25 h or l
    last_ = frame;
    if (!frame.cursorVisible) last_.cursorRow = row, last_.cursorColumn = column;
    return bytes;
}

} // namespace bench
