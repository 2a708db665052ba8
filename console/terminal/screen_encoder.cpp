// The screen encoder.

#include "console/terminal/screen_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/cp437.h"

namespace terminal {

namespace {

constexpr int kColumns = console::kScreenColumns;
constexpr int kRows = console::kScreenRows;

/* DECSCUSR styles: blinking block, blinking underline. */
constexpr int kBlockStyle = 1;
constexpr int kUnderlineStyle = 3;

/* Printable look-alikes of the control codes 0-31, for raw code page 437
   terminals: BBS terminals act on some of them (BEL, BS, TAB, LF, FF, CR,
   ESC, the flow-control codes) and differ on the rest. */
constexpr std::uint8_t kRawControlGlyphs[32] = {
    ' ',  'o', 'o',  '*', '*',  '*',  '*',  0xF9, // blank, faces, suits, bullet
    0xDB, 'o', 0xDB, 'o', '+',  'd',  'd',  '*',  // inverse bullet, circles, signs, notes, sun
    '>',  '<', 0xB3, '!', 'P',  'S',  0xDC, 0xB3, // triangles, arrows, pilcrow, section, bar
    '^',  'v', '>',  '<', 0xC0, 0xC4, '^',  'v',  // arrows, right angle, left-right, triangles
};

struct Utf8Glyph {
    char bytes[3];
    std::uint8_t length;
};

struct Utf8Table {
    Utf8Glyph glyph[256];
};

Utf8Table MakeUtf8Table() {
    Utf8Table table{};
    for (int code = 0; code < 256; ++code) {
        char bytes[4];
        const std::size_t n = console::EncodeUtf8(console::kCp437Glyphs[code], bytes);
        std::memcpy(table.glyph[code].bytes, bytes, n);
        table.glyph[code].length = static_cast<std::uint8_t>(n);
    }
    return table;
}

const Utf8Table &Utf8Glyphs() {
    static const Utf8Table table = MakeUtf8Table();
    return table;
}

/* Bytes a glyph takes in the current settings. */
int GlyphLength(std::uint8_t code, bool utf8) { return utf8 ? Utf8Glyphs().glyph[code].length : 1; }

void AppendGlyph(std::uint8_t code, bool utf8, Output &out) {
    if (utf8) {
        const Utf8Glyph &glyph = Utf8Glyphs().glyph[code];
        out.Append(std::string_view(glyph.bytes, glyph.length));
    } else {
        out.Append(static_cast<char>(RawGlyph(code)));
    }
}

/* A short cursor move, built in a small buffer so candidates can be compared. */
struct Move {
    char bytes[24];
    int length = 0;
    void Add(char c) { bytes[length++] = c; }
    void Add(const char *text) {
        while (*text)
            Add(*text++);
    }
    void AddNumber(int n) {
        char digits[12];
        const int count = std::snprintf(digits, sizeof digits, "%d", n);
        for (int k = 0; k < count; ++k)
            Add(digits[k]);
    }
    void AddCsi(int n, char final) {
        Add("\x1b[");
        if (n != 1) AddNumber(n);
        Add(final);
    }
};

Move AbsoluteMove(int row, int column) {
    Move move;
    move.Add("\x1b[");
    if (row != 1 || column != 1) move.AddNumber(row);
    if (column != 1) {
        move.Add(';');
        move.AddNumber(column);
    }
    move.Add('H');
    return move;
}

/* The shortest of CR, BS, CUF, CUB and CR+CUF along a row. */
void AddHorizontal(Move &move, int from, int to) {
    if (from == to) return;
    if (to == 1) {
        move.Add('\r');
    } else if (to < from && from - to <= 3) {
        for (int k = 0; k < from - to; ++k)
            move.Add('\b');
    } else if (to < from) {
        Move viaReturn;
        viaReturn.Add('\r');
        viaReturn.AddCsi(to - 1, 'C');
        Move back;
        back.AddCsi(from - to, 'D');
        const Move &best = viaReturn.length < back.length ? viaReturn : back;
        for (int k = 0; k < best.length; ++k)
            move.Add(best.bytes[k]);
    } else {
        move.AddCsi(to - from, 'C');
    }
}

/* LF (which never scrolls here: the target row is on the screen) or CUD, CUU. */
void AddVertical(Move &move, int from, int to) {
    if (to > from && to - from <= 3) {
        for (int k = 0; k < to - from; ++k)
            move.Add('\n');
    } else if (to > from) {
        move.AddCsi(to - from, 'B');
    } else if (to < from) {
        move.AddCsi(from - to, 'A');
    }
}

Move BestMove(const ShownScreen &shown, int row, int column) {
    Move absolute = AbsoluteMove(row, column);
    if (shown.row == 0 || shown.column == 0) return absolute;
    Move relative;
    AddVertical(relative, shown.row, row);
    AddHorizontal(relative, shown.column, column);
    return relative.length <= absolute.length ? relative : absolute;
}

void AppendColour(ColourMode mode, std::uint32_t colour, bool background, Output &out) {
    switch (mode) {
    case ColourMode::TrueColour:
        out.Append(background ? "48;2;" : "38;2;");
        out.AppendNumber(colour >> 16 & 0xFF);
        out.Append(';');
        out.AppendNumber(colour >> 8 & 0xFF);
        out.Append(';');
        out.AppendNumber(colour & 0xFF);
        return;
    case ColourMode::Indexed256:
        out.Append(background ? "48;5;" : "38;5;");
        out.AppendNumber(colour);
        return;
    case ColourMode::Ansi16:
        break;
    }
    const unsigned ansi = console::kPcColourOfAnsi[colour & 7];
    const unsigned base = colour >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
    out.AppendNumber(base + ansi);
}

void SetPen(const Pen &pen, ColourMode mode, ShownScreen &shown, Output &out) {
    if (shown.penKnown && shown.currentPen == pen) return;
    out.Append("\x1b[");
    bool first = true;
    auto separate = [&] {
        if (!first) out.Append(';');
        first = false;
    };
    const bool all = !shown.penKnown;
    if (all) {
        out.Append('0');
        first = false;
    }
    if (all ? pen.blink : pen.blink != shown.currentPen.blink) {
        separate();
        out.Append(pen.blink ? "5" : "25");
    }
    if (all || pen.fg != shown.currentPen.fg) {
        separate();
        AppendColour(mode, pen.fg, false, out);
    }
    if (all || pen.bg != shown.currentPen.bg) {
        separate();
        AppendColour(mode, pen.bg, true, out);
    }
    out.Append('m');
    shown.currentPen = pen;
    shown.penKnown = true;
}

bool CellUpToDate(const ShownScreen &shown, int index, std::uint8_t code, const Pen &pen) {
    return shown.known[index] && shown.glyph[index] == code && shown.pen[index] == pen;
}

/* Moves the terminal cursor to row, column. Along a row, unchanged cells in
   the current colours are written again when that is shorter than a move. */
void MoveTo(int row, int column, const EncoderSettings &settings, ShownScreen &shown, Output &out) {
    if (shown.row == row && shown.column == column) return;
    const Move move = BestMove(shown, row, column);
    if (shown.row == row && shown.column > 0 && shown.column < column && shown.penKnown) {
        int bytes = 0;
        bool fits = true;
        for (int c = shown.column; c < column && fits; ++c) {
            const int index = (row - 1) * kColumns + (c - 1);
            fits = shown.known[index] && shown.pen[index] == shown.currentPen;
            bytes += GlyphLength(shown.glyph[index], settings.utf8);
            fits = fits && bytes <= move.length;
        }
        if (fits) {
            for (int c = shown.column; c < column; ++c)
                AppendGlyph(shown.glyph[(row - 1) * kColumns + (c - 1)], settings.utf8, out);
            shown.column = column;
            return;
        }
    }
    out.Append(std::string_view(move.bytes, static_cast<std::size_t>(move.length)));
    shown.row = row;
    shown.column = column;
}

} // namespace

void Output::Append(std::string_view bytes) {
    const std::size_t n = bytes.size() <= kCapacity - size_ ? bytes.size() : kCapacity - size_;
    std::memcpy(data_ + size_, bytes.data(), n);
    size_ += n;
}

void Output::AppendNumber(unsigned number) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0)
        Append(digits[--count]);
}

std::uint8_t RawGlyph(std::uint8_t code) {
    if (code == 127) return '^'; // the house; DEL is dropped or acted on by many terminals
    if (code < 32) return kRawControlGlyphs[code];
    return code;
}

void ForgetScreen(ShownScreen &shown) {
    std::memset(shown.known, 0, sizeof shown.known);
    shown.row = 0;
    shown.column = 0;
    shown.penKnown = false;
    shown.cursorVisible = -1;
    shown.cursorStyle = -1;
}

void EncodeTakeOver(ShownScreen &shown, Output &out) {
    out.Append("\x1b[?7l\x1b[0m\x1b[H\x1b[2J");
    ForgetScreen(shown);
    shown.row = 1;
    shown.column = 1;
}

void EncodeUpdate(const console::Display &display, const EncoderSettings &settings, ShownScreen &shown,
                  Output &out) {
    // The colours of all 256 attributes through the display palette, once per update.
    std::uint32_t foreground[16], background[8];
    for (int colour = 0; colour < 16; ++colour) {
        const std::uint32_t value =
            TerminalColour(settings.colours, console::TextColourRgb(display.palette, colour));
        foreground[colour] = value;
        if (colour < 8) background[colour] = value;
    }
    Pen pens[256];
    for (int attribute = 0; attribute < 256; ++attribute)
        pens[attribute] = {foreground[attribute & 15], background[(attribute >> 4) & 7],
                           (attribute & 0x80) != 0};

    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const int index = (row - 1) * kColumns + (column - 1);
            const std::uint8_t code = display.cells[2 * index];
            const Pen &pen = pens[display.cells[2 * index + 1]];
            if (CellUpToDate(shown, index, code, pen)) continue;
            MoveTo(row, column, settings, shown, out);
            SetPen(pen, settings.colours, shown, out);
            AppendGlyph(code, settings.utf8, out);
            shown.glyph[index] = code;
            shown.pen[index] = pen;
            shown.known[index] = true;
            // Autowrap is off: at the last column the cursor stays there.
            if (column < kColumns) shown.column = column + 1;
        }
    }

    const console::CursorShape shape = display.cursorShape;
    if (display.CursorVisible()) {
        MoveTo(display.cursorRow, display.cursorColumn, settings, shown, out);
        const int style = shape.end - shape.start >= 4 ? kBlockStyle : kUnderlineStyle;
        if (shown.cursorStyle != style) {
            out.Append("\x1b[");
            out.AppendNumber(static_cast<unsigned>(style));
            out.Append(" q");
            shown.cursorStyle = style;
        }
        if (shown.cursorVisible != 1) out.Append("\x1b[?25h");
        shown.cursorVisible = 1;
    } else {
        if (shown.cursorVisible != 0) out.Append("\x1b[?25l");
        shown.cursorVisible = 0;
    }
}

void EncodeNotice(int columns, int rows, ShownScreen &shown, Output &out) {
    out.Append("\x1b[0m\x1b[H\x1b[2J\x1b[?25l");
    char notice[96];
    const int length = std::snprintf(notice, sizeof notice, "Enlarge the terminal to %dx%d (now %dx%d)",
                                     kColumns, kRows, columns, rows);
    const int shown_length = length < columns ? length : (columns > 0 ? columns : 0);
    out.Append(std::string_view(notice, static_cast<std::size_t>(shown_length)));
    ForgetScreen(shown);
    shown.cursorVisible = 0;
}

RestoreSequence EncodeRestore(int column, int row, std::string_view modesOff) {
    RestoreSequence restore{};
    const auto append = [&](std::string_view bytes) {
        const std::size_t n = std::min(bytes.size(), sizeof restore.bytes - restore.length);
        if (n == 0) return; // An empty view may hold no pointer that memcpy may take.
        std::memcpy(restore.bytes + restore.length, bytes.data(), n);
        restore.length += n;
    };
    append("\x1b[0m");
    const Move move = AbsoluteMove(row, column);
    append(std::string_view(move.bytes, static_cast<std::size_t>(move.length)));
    append("\x1b[?25h\x1b[0 q\x1b[?7h");
    append(modesOff);
    return restore;
}

} // namespace terminal
