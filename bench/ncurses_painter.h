#pragma once
// The yardstick for the screen encoder: ncurses painting the frames that a
// terminal held in a real session, to the same kind of terminal, and how
// many bytes it writes for each.

#include <cstddef>
#include <cstdio>
#include <string>

#include "bench/painter.h"

namespace bench {

/* In palette mode the 16 colours are redefined with init_color; in 24-bit
   colour it paints to xterm-direct. */
class NcursesPainter final : public Painter {
  public:
    NcursesPainter(PainterColours colours, Blanks blanks);
    ~NcursesPainter() override;
    NcursesPainter(const NcursesPainter &) = delete;
    NcursesPainter &operator=(const NcursesPainter &) = delete;

    std::size_t Paint(const Frame &frame) override;
    /* Ends ncurses (endwin). */
    std::size_t End() override;
    std::string Bytes() override;

  private:
    int PairFor(int fg, int bg);
    int ColourNumber(int held) const;
    std::size_t Written();

    PainterColours colours_;
    Blanks blanks_;
    std::FILE *out_ = nullptr;
    std::FILE *in_ = nullptr;
    void *screen_ = nullptr;
    bool ended_ = false;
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
