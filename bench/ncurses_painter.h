#pragma once
// The yardstick for the screen encoder: ncurses painting the frames that a
// terminal held in a real session, to the same kind of terminal, and how
// many bytes it writes for each. A blank is drawn by its background alone
// (it takes the colours of the cell before it, so ncurses' optimiser can run
// it on), as a painter that knows what a blank shows would draw it.

#include <cstddef>
#include <cstdio>
#include <string>

#include "bench/session_recording.h"

namespace bench {

enum class PainterColours {
    Ansi16,     /* TERM=xterm-16color: the frames' 16 indexed colours. */
    Indexed256, /* TERM=xterm-256color: the frames' indexed colours. */
    TrueColour, /* TERM=xterm-direct: 24-bit colour. */
    Palette,    /* TERM=xterm-256color: colours 0-15, redefined with init_color to the frame's 16. */
};

class NcursesPainter {
  public:
    explicit NcursesPainter(PainterColours colours);
    ~NcursesPainter();
    NcursesPainter(const NcursesPainter &) = delete;
    NcursesPainter &operator=(const NcursesPainter &) = delete;

    /* Paints the frame and refreshes; returns the bytes ncurses wrote (its
       start-up output with the first frame). */
    std::size_t Paint(const Frame &frame);
    /* Ends ncurses (endwin); returns the bytes that wrote. */
    std::size_t End();
    /* Everything ncurses wrote so far. */
    std::string Bytes();

  private:
    int PairFor(int fg, int bg);
    int ColourNumber(int held) const;
    std::size_t Written();

    PainterColours colours_;
    std::FILE *out_ = nullptr;
    std::FILE *in_ = nullptr;
    void *screen_ = nullptr;
    bool ended_ = false;
    std::size_t written_ = 0;
    int pairs_ = 0;
    /* Pair numbers by (fg, bg) in a small open-addressed table. */
    static constexpr int kTable = 1 << 16;
    struct Slot {
        int fg, bg, pair;
    };
    Slot *table_ = nullptr;
    std::uint32_t shownColour_[16]; /* Palette mode: what init_color last set. */
    std::uint32_t palette_[16];     /* The terminal's 16 colours in the frame being painted. */
    bool colourSet_[16];
};

} // namespace bench
