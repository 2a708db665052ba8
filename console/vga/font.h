#pragma once
// The VGA text-mode font: 256 glyphs of 8x16 pixels, one for each code page
// 437 code, built into the program. The build makes the table from the
// console fonts of Debian's console-setup-linux package (PSF1 files, each
// with a Unicode table; see font_file.h): each code is mapped to its
// character through the code page table and looked up in a fixed list of
// fonts, first found wins. Nothing is read at run time.

#include <array>
#include <cstdint>

namespace vga {

constexpr int kGlyphHeight = 16;
constexpr int kGlyphCount = 256;

/* One glyph: a byte per scan line, bit 7 the leftmost pixel. */
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

/* The 256 glyphs of the screen, by code. */
struct GlyphTable {
    std::array<Glyph, kGlyphCount> glyphs{};
};

/* The glyphs built into the program. */
const GlyphTable &BuiltInGlyphs();

/* Whether the 9th pixel column of a cell repeats the 8th: true for the line
   drawing codes C0h-DFh, as the adapter does, so their lines join. */
constexpr bool NinthColumnRepeats(int code) { return code >= 0xC0 && code <= 0xDF; }

} // namespace vga
