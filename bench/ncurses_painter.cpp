// The ncurses yardstick.

#include "bench/ncurses_painter.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/vt/colour.h"

namespace bench {

namespace {

const char *TermName(PainterColours colours) {
    switch (colours) {
    case PainterColours::Ansi16:
        return "xterm-16color";
    case PainterColours::TrueColour:
        return "xterm-direct";
    case PainterColours::Indexed256:
    case PainterColours::Palette:
        break;
    }
    return "xterm-256color";
}

} // namespace

NcursesPainter::NcursesPainter(PainterColours colours) : colours_(colours) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // The screen size comes from here: the output is a file, not a terminal.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    if (!out_ || !in_) throw std::runtime_error("ncurses painter: no scratch file");
    SCREEN *screen = newterm(TermName(colours), out_, in_);
    if (!screen)
        throw std::runtime_error(std::string("ncurses painter: no terminal description ") +
                                 TermName(colours));
    screen_ = screen;
    set_term(screen);
    start_color();
    // Pair 0 as the terminal's own colours: ncurses then ends each refresh
    // with a plain reset, its shortest.
    use_default_colors();
    noecho();
    table_ = new Slot[kTable];
    for (int k = 0; k < kTable; ++k)
        table_[k].pair = 0;
    std::memset(shownColour_, 0xFF, sizeof shownColour_);
}

NcursesPainter::~NcursesPainter() {
    set_term(static_cast<SCREEN *>(screen_));
    endwin();
    delscreen(static_cast<SCREEN *>(screen_));
    delete[] table_;
    std::fclose(out_);
    std::fclose(in_);
}

std::size_t NcursesPainter::Written() {
    std::fflush(out_);
    struct stat status {};
    fstat(fileno(out_), &status);
    return static_cast<std::size_t>(status.st_size);
}

int NcursesPainter::PairFor(int fg, int bg) {
    unsigned hash = (static_cast<unsigned>(fg) * 2654435761u) ^ (static_cast<unsigned>(bg) * 40503u);
    for (int probe = 0; probe < kTable; ++probe) {
        Slot &slot = table_[(hash + static_cast<unsigned>(probe)) % kTable];
        if (slot.pair == 0) {
            if (pairs_ + 1 >= COLOR_PAIRS) throw std::runtime_error("ncurses painter: out of colour pairs");
            slot = {fg, bg, ++pairs_};
            init_extended_pair(slot.pair, fg, bg);
            return slot.pair;
        }
        if (slot.fg == fg && slot.bg == bg) return slot.pair;
    }
    throw std::runtime_error("ncurses painter: pair table full");
}

std::size_t NcursesPainter::Paint(const console::Display &display) {
    set_term(static_cast<SCREEN *>(screen_));
    // Each text colour as the terminal gets it.
    int colourOf[16];
    for (int colour = 0; colour < 16; ++colour) {
        const console::Rgb rgb = console::TextColourRgb(display.palette, colour);
        switch (colours_) {
        case PainterColours::Ansi16:
            colourOf[colour] = console::AnsiIndexOfPcColour(vt::Nearest16(rgb));
            break;
        case PainterColours::Indexed256:
            colourOf[colour] = vt::Nearest256(rgb);
            break;
        case PainterColours::TrueColour:
            colourOf[colour] = rgb.red << 16 | rgb.green << 8 | rgb.blue;
            break;
        case PainterColours::Palette: {
            const int slot = console::AnsiIndexOfPcColour(colour);
            colourOf[colour] = slot;
            const short wanted[3] = {static_cast<short>(rgb.red * 1000 / 255),
                                     static_cast<short>(rgb.green * 1000 / 255),
                                     static_cast<short>(rgb.blue * 1000 / 255)};
            if (std::memcmp(wanted, shownColour_[slot], sizeof wanted) != 0) {
                init_color(static_cast<short>(slot), wanted[0], wanted[1], wanted[2]);
                std::memcpy(shownColour_[slot], wanted, sizeof wanted);
            }
            break;
        }
        }
    }
    for (int row = 0; row < console::kScreenRows; ++row) {
        for (int column = 0; column < console::kScreenColumns; ++column) {
            const int offset = console::CellOffset(column + 1, row + 1);
            const std::uint8_t code = display.cells[offset];
            const std::uint8_t attribute = display.cells[offset + 1];
            int pair = PairFor(colourOf[attribute & 15], colourOf[(attribute >> 4) & 7]);
            const wchar_t glyph[2] = {static_cast<wchar_t>(console::kCp437Glyphs[code]), 0};
            cchar_t cell;
            setcchar(&cell, glyph, (attribute & 0x80) ? A_BLINK : A_NORMAL, 0, &pair);
            mvadd_wch(row, column, &cell);
        }
    }
    // A hidden cursor is left wherever the last change put it.
    if (display.CursorVisible()) {
        curs_set(1);
        leaveok(stdscr, FALSE);
        move(display.cursorRow - 1, display.cursorColumn - 1);
    } else {
        curs_set(0);
        leaveok(stdscr, TRUE);
    }
    refresh();
    const std::size_t total = Written();
    const std::size_t bytes = total - written_;
    written_ = total;
    return bytes;
}

} // namespace bench
