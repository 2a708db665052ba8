#pragma once
// The VGA text screen as pixels: 80x25 cells of 9x16 pixels drawn from the
// glyph table, each cell's colours through the attribute map and the
// display palette, the blink attribute and the cursor in their phases. Only
// the cells whose look changed since the last rendering are drawn again.

#include <array>
#include <cstdint>
#include <vector>

#include "console/colours.h"
#include "console/console.h"
#include "console/machine.h"
#include "console/vga/font.h"

namespace vga {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = kGlyphHeight;
constexpr int kScreenWidth = console::kScreenColumns * kCellWidth; /* 720 */
constexpr int kScreenHeight = console::kScreenRows * kCellHeight;  /* 400 */
constexpr int kCellCount = console::kCellCount;

/* A pixel as 0x00RRGGBB. */
using Pixel = std::uint32_t;
constexpr Pixel PixelOf(console::Rgb rgb) {
    return (Pixel{rgb.red} << 16) | (Pixel{rgb.green} << 8) | Pixel{rgb.blue};
}

/* The adapter's blink: characters with the blink attribute show for 16
   frames, then only their background for 16; the cursor shows for 8 frames
   and hides for 8. */
constexpr int kBlinkFrames = 16;
constexpr int kCursorBlinkFrames = 8;
struct Phases {
    bool blinkOn = true;  /* Blinking characters show. */
    bool cursorOn = true; /* The cursor shows. */
    bool operator==(const Phases &) const = default;
};
constexpr Phases PhasesAtFrame(std::int64_t frame) {
    return {(frame / kBlinkFrames) % 2 == 0, (frame / kCursorBlinkFrames) % 2 == 0};
}

/* The cursor's scan lines in a 16-line cell, first to last, for a shape
   given in the 8-line lines that programs set: lines in the top half keep
   their distance from the top, those in the bottom half from the bottom, so
   the underline (6-7) stays on the two bottom lines, as the BIOS scales it.
   first > last: no cursor. */
struct CursorLines {
    int first, last;
};
CursorLines CursorLinesOf(console::CursorShape shape);

/* A rectangle of cells, 0-based, right and bottom exclusive. */
struct CellRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

class ScreenRenderer {
  public:
    explicit ScreenRenderer(const GlyphTable &glyphs);

    /* Draws the cells whose look differs from what the pixels show; returns
       the cells drawn, as one rectangle around them. */
    CellRect Render(const console::Display &display, Phases phases);

    /* 720x400 pixels, row after row. */
    const Pixel *Pixels() const { return pixels_.data(); }
    static constexpr int kPitch = kScreenWidth * static_cast<int>(sizeof(Pixel));

  private:
    /* What decides a cell's pixels. */
    struct Look {
        std::uint8_t code;
        bool glyphShown; /* False while a blinking character is off. */
        Pixel fg, bg;
        std::int8_t cursorFirst, cursorLast; /* The cursor's scan lines; first > last: none. */
        bool operator==(const Look &) const = default;
    };
    void Draw(int cell, const Look &look);

    const GlyphTable &glyphs_;
    std::vector<Pixel> pixels_; /* kScreenWidth x kScreenHeight. */
    std::array<Look, kCellCount> shown_{};
    bool known_ = false; /* False: shown_ says nothing yet. */
};

} // namespace vga
