// The glyph tables.

#include "console/vt/glyphs.h"

#include <cstring>

namespace vt {

namespace {

/* Printable look-alikes of the control codes 0-31, for raw code page 437
   terminals: BBS terminals act on some of them (BEL, BS, TAB, LF, FF, CR,
   ESC, the flow-control codes) and differ on the rest. */
constexpr std::uint8_t kRawControlGlyphs[32] = {
    ' ',  'o', 'o',  '*', '*',  '*',  '*',  0xF9, // blank, faces, suits, bullet
    0xDB, 'o', 0xDB, 'o', '+',  'd',  'd',  '*',  // inverse bullet, circles, signs, notes, sun
    '>',  '<', 0xB3, '!', 'P',  'S',  0xDC, 0xB3, // triangles, arrows, pilcrow, section, bar
    '^',  'v', '>',  '<', 0xC0, 0xC4, '^',  'v',  // arrows, right angle, left-right, triangles
};

Utf8Table MakeUtf8Table() {
    Utf8Table table{};
    for (int code = 0; code < 256; ++code) {
        char bytes[4];
        const std::size_t n = console::EncodeUtf8(console::kCp437Glyphs[code], bytes);
        std::memcpy(table.glyph[code].bytes, bytes, n);
        table.glyph[code].length = static_cast<std::uint8_t>(n);
    }
    return table;
}

} // namespace

const Utf8Table kUtf8Glyphs = MakeUtf8Table();

std::uint8_t RawGlyph(std::uint8_t code) {
    if (code == 127) return '^'; // the house; DEL is dropped or acted on by many terminals
    if (code < 32) return kRawControlGlyphs[code];
    return code;
}

} // namespace vt
