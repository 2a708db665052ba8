// The ncurses yardstick.

#include "bench/ncurses_painter.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace bench {

namespace {

// Indexed256 and Palette share one description; what sets them apart is that Paint redefines
// colours 0-15 in Palette mode.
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

NcursesPainter::NcursesPainter(PainterColours colours, Blanks blanks) : colours_(colours), blanks_(blanks) {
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
    // Pair 0 and colour -1 as the terminal's own colours: ncurses then ends
    // each refresh with a plain reset, its shortest.
    use_default_colors();
    noecho();
    table_ = new Slot[kTable];
    for (int k = 0; k < kTable; ++k)
        table_[k].pair = 0;
    std::memset(colourSet_, 0, sizeof colourSet_);
}

// End is harmless if it was already called. The files are closed last, because endwin still writes
// to out_.
NcursesPainter::~NcursesPainter() {
    End();
    delscreen(static_cast<SCREEN *>(screen_));
    delete[] table_;
    std::fclose(out_);
    std::fclose(in_);
}

std::size_t NcursesPainter::End() {
    if (ended_) return 0;
    ended_ = true;
    set_term(static_cast<SCREEN *>(screen_));
    endwin();
    return NewBytes(Written());
}

std::size_t NcursesPainter::Written() {
    std::fflush(out_);
    return FileBytes(out_);
}

std::string NcursesPainter::Bytes() {
    Written();
    return FileContents(out_);
}

// Pairs are defined on first use and kept. Probing is linear and nothing is ever removed, so an
// empty slot proves that the pair is new. For example (7, 0) hashes to slot 21463; if it is the
// first pair asked for, it becomes pair 1 there.
int NcursesPainter::PairFor(int fg, int bg) {
    if (fg == -1 && bg == -1) return 0;
    unsigned hash = (static_cast<unsigned>(fg) * 2654435761u) ^ (static_cast<unsigned>(bg) * 40503u);
    for (int probe = 0; probe < kTable; ++probe) {
        Slot &slot = table_[(hash + static_cast<unsigned>(probe)) % kTable];
        if (slot.pair == 0) {
            if (pairs_ + 1 >= COLOR_PAIRS) throw std::runtime_error("ncurses painter: out of colour pairs");
            slot = {fg, bg, ++pairs_};
            // The extended call takes int, so pair numbers may go beyond the range of a short.
            init_extended_pair(slot.pair, fg, bg);
            return slot.pair;
        }
        if (slot.fg == fg && slot.bg == bg) return slot.pair;
    }
    throw std::runtime_error("ncurses painter: pair table full");
}

/* A colour as the frame holds it, as ncurses' colour number for this terminal. */
int NcursesPainter::ColourNumber(int held) const {
    // Tested first, because -1 has all bits set and would also pass for a direct colour below.
    if (held < 0) return -1;
    if (colours_ != PainterColours::TrueColour) {
        if (held & kDirectColour)
            throw std::runtime_error("ncurses painter: a 24-bit colour in an indexed session");
        return held;
    }
    // xterm-direct takes 0-7 as the indexed colours, anything else as RGB:
    // a brighter indexed colour goes as the colour the terminal has for it,
    // and the RGB colours 000001-000007 (near black, in a fade) cannot be
    // spelt at all: they go as indexed colours, which the read-back shows.
    if (!(held & kDirectColour)) {
        if (held < 8) return held;
        if (held < 16) return static_cast<int>(palette_[held]);
        throw std::runtime_error("ncurses painter: an indexed colour above 15 in a 24-bit session");
    }
    return held & 0xFFFFFF;
}

std::size_t NcursesPainter::Paint(const Frame &frame) {
    const Clock::time_point start = Clock::now();
    set_term(static_cast<SCREEN *>(screen_));
    std::memcpy(palette_, frame.palette, sizeof palette_);
    if (colours_ == PainterColours::Palette) {
        for (int slot = 0; slot < 16; ++slot) {
            if (colourSet_[slot] && shownColour_[slot] == frame.palette[slot]) continue;
            const std::uint32_t rgb = frame.palette[slot];
            init_color(static_cast<short>(slot), static_cast<short>((rgb >> 16) * 1000 / 255),
                       static_cast<short>((rgb >> 8 & 0xFF) * 1000 / 255),
                       static_cast<short>((rgb & 0xFF) * 1000 / 255));
            shownColour_[slot] = rgb;
            colourSet_[slot] = true;
        }
    }
    HeldCell before{U' ', -1, -1, false};
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const HeldCell cell =
                Drawn(frame.cells[static_cast<std::size_t>(row * 80 + column)], before, blanks_);
            before = cell;
            int pair = PairFor(ColourNumber(cell.fg), ColourNumber(cell.bg));
            const wchar_t glyph[2] = {static_cast<wchar_t>(cell.glyph), 0};
            cchar_t drawn;
            setcchar(&drawn, glyph, cell.blink ? A_BLINK : A_NORMAL, 0, &pair);
            mvadd_wch(row, column, &drawn);
        }
    }
    // A hidden cursor is left wherever the last change put it.
    if (frame.cursorVisible) {
        curs_set(1);
        leaveok(stdscr, FALSE);
        move(frame.cursorRow - 1, frame.cursorColumn - 1);
    } else {
        curs_set(0);
        leaveok(stdscr, TRUE);
    }
    refresh();
    Timed(start);
    return NewBytes(Written());
}

} // namespace bench
