/*
 * Keeps a pixel image of the text screen current by redrawing changed cells. Render reduces each
 * cell to a Look, compares it with the one stored when the cell was last drawn, and calls Draw on
 * a difference, so shown_ and pixels_ must change together. Palette colours are resolved before
 * the comparison, so a palette change redraws the cells that use it. The glyph table is held by
 * reference and must outlive the renderer.
 */
#include "console/vga/renderer.h"

#include <algorithm>

#include "console/colours.h"

namespace vga {

namespace {

int ScaleCursorLine(int line) {
    if (line < 4) return line;
    if (line < 8) return line + kCellHeight - 8;
    return std::min(line, kCellHeight - 1);
}

} // namespace

CursorLines CursorLinesOf(console::CursorShape shape) {
    if (shape.start >= 0x20 || shape.start > shape.end) return {1, 0};
    return {ScaleCursorLine(shape.start), ScaleCursorLine(shape.end)};
}

ScreenRenderer::ScreenRenderer(const GlyphTable &glyphs)
    : glyphs_(glyphs), pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0) {}

CellRect ScreenRenderer::Render(const console::Display &display, Phases phases) {
    Pixel colours[16];
    for (int c = 0; c < 16; ++c)
        colours[c] = PixelOf(console::TextColourRgb(display.palette, c));
    const int cursorCell = console::CellIndex(display.cursorColumn, display.cursorRow);
    const bool cursorShown = display.CursorVisible() && phases.cursorOn;
    const CursorLines cursor = CursorLinesOf(display.cursorShape);

    // Starts inside out, so the first drawn cell sets all four edges, and with none drawn the
    // result is Empty().
    CellRect drawn{console::kScreenColumns, console::kScreenRows, 0, 0};
    for (int cell = 0; cell < kCellCount; ++cell) {
        const std::uint8_t code = display.cells[static_cast<std::size_t>(2 * cell)];
        const std::uint8_t attribute = display.cells[static_cast<std::size_t>(2 * cell + 1)];
        // Attribute 9Eh is blinking colour 14 on colour 1: bit 7 is the blink, which leaves three
        // bits for the background.
        Look look{code,
                  !(attribute & 0x80) || phases.blinkOn,
                  colours[attribute & 15],
                  colours[(attribute >> 4) & 7],
                  1,
                  0};
        if (cursorShown && cell == cursorCell) {
            look.cursorFirst = static_cast<std::int8_t>(cursor.first);
            look.cursorLast = static_cast<std::int8_t>(cursor.last);
        }
        if (known_ && look == shown_[static_cast<std::size_t>(cell)]) continue;
        Draw(cell, look);
        shown_[static_cast<std::size_t>(cell)] = look;
        const int column = cell % console::kScreenColumns, row = cell / console::kScreenColumns;
        drawn.left = std::min(drawn.left, column);
        drawn.top = std::min(drawn.top, row);
        drawn.right = std::max(drawn.right, column + 1);
        drawn.bottom = std::max(drawn.bottom, row + 1);
    }
    known_ = true;
    return drawn;
}

void ScreenRenderer::Draw(int cell, const Look &look) {
    const int column = cell % console::kScreenColumns, row = cell / console::kScreenColumns;
    const Glyph &glyph = glyphs_.glyphs[look.code];
    const bool ninthRepeats = NinthColumnRepeats(look.code);
    // Cell 81 is row 1, column 1, so it starts at pixel 1 * 16 * 720 + 9 = 11529.
    Pixel *line =
        pixels_.data() + static_cast<std::size_t>(row * kCellHeight) * kScreenWidth + column * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y, line += kScreenWidth) {
        // The cursor covers all nine columns in the foreground colour, even while a blinking glyph
        // is off.
        if (y >= look.cursorFirst && y <= look.cursorLast) {
            std::fill(line, line + kCellWidth, look.fg);
            continue;
        }
        const unsigned bits = look.glyphShown ? glyph[static_cast<std::size_t>(y)] : 0u;
        for (int x = 0; x < 8; ++x)
            line[x] = (bits & (0x80u >> x)) ? look.fg : look.bg;
        line[8] = (ninthRepeats && (bits & 1u)) ? look.fg : look.bg;
    }
}

} // namespace vga
