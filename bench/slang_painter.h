#pragma once
// A second yardstick for the screen encoder: S-Lang 2's screen manager
// (SLsmg, the one Midnight Commander paints with) painting the frames that a
// terminal held in a real session, told the terminal's size and its
// terminfo entry, its line-by-line optimiser as it comes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

#include "bench/painter.h"

namespace bench {

/* S-Lang keeps one screen for the whole process: one painter at a time.
   16 and 256 colours paint to xterm-16color and xterm-256color; 24-bit
   colour to xterm-256color with COLORTERM=truecolor, S-Lang's own 24-bit
   support (it has xterm-direct's indexed colours wrong). S-Lang cannot set
   the terminal's colours: in palette mode the painter writes the OSC 4 that
   xterm-256color's initc spells, through S-Lang's output, where a colour
   changed. */
class SlangPainter final : public Painter {
  public:
    SlangPainter(PainterColours colours, Blanks blanks);
    ~SlangPainter() override;
    SlangPainter(const SlangPainter &) = delete;
    SlangPainter &operator=(const SlangPainter &) = delete;

    std::size_t Paint(const Frame &frame) override;
    /* Ends S-Lang's screen (SLsmg_reset_smg). */
    std::size_t End() override;
    std::string Bytes() override;

  private:
    int ObjectFor(const HeldCell &cell);
    std::string ColourName(int held) const;
    void PlaceCursor(const Frame &frame);
    std::size_t Written();

    PainterColours colours_;
    Blanks blanks_;
    std::FILE *out_ = nullptr;
    bool ended_ = false;
    /* Colour objects by (fg, bg, blink); object 0 is the terminal's default colours. */
    std::map<std::tuple<int, int, bool>, int> objects_;
    HeldCell handed_[25 * 80]; /* What S-Lang was handed last, for where the last change was. */
    bool painted_ = false;
    int cursorShown_ = -1;             /* 1 shown, 0 hidden, -1 not told yet. */
    int lastRow_ = 0, lastColumn_ = 0; /* 0-based: where a hidden cursor is left. */
    std::uint32_t shownColour_[16];    /* Palette mode: the colours the terminal was given. */
    bool colourSet_[16] = {};
};

} // namespace bench
