#pragma once
// The yardstick for the screen encoder: ncurses painting the same displays
// to the same kind of terminal, and how many bytes it writes for each. It
// draws every cell of a display with a colour pair for its colours and lets
// ncurses work out what changed.

#include <cstddef>
#include <cstdio>

#include "console/machine.h"

namespace bench {

enum class PainterColours {
    Ansi16,     /* TERM=xterm-16color: the nearest of the 16 ANSI colours. */
    Indexed256, /* TERM=xterm-256color: the nearest of the 256. */
    TrueColour, /* TERM=xterm-direct: 24-bit colour. */
    Palette,    /* TERM=xterm-256color: colours 0-15, redefined with init_color from the display palette. */
};

class NcursesPainter {
  public:
    explicit NcursesPainter(PainterColours colours);
    ~NcursesPainter();
    NcursesPainter(const NcursesPainter &) = delete;
    NcursesPainter &operator=(const NcursesPainter &) = delete;

    /* Paints the display and refreshes; returns the bytes ncurses wrote. */
    std::size_t Paint(const console::Display &display);

  private:
    int PairFor(int fg, int bg);
    std::size_t Written();

    PainterColours colours_;
    std::FILE *out_ = nullptr;
    std::FILE *in_ = nullptr;
    void *screen_ = nullptr;
    std::size_t written_ = 0;
    int pairs_ = 0;
    /* Pair numbers by (fg, bg) in a small open-addressed table. */
    static constexpr int kTable = 1 << 16;
    struct Slot {
        int fg, bg, pair;
    };
    Slot *table_ = nullptr;
    short shownColour_[16][3]; /* Palette mode: what init_color last set, 0-1000. */
};

} // namespace bench
