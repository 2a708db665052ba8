/*
 * Compiles the generated glyph initialisers into one constant table, shared by reference.
 */
#include "console/vga/font.h"

namespace vga {

const GlyphTable &BuiltInGlyphs() {
    static constexpr GlyphTable kTable{{{
#include "vga_font_data.inc"
    }}};
    return kTable;
}

} // namespace vga
