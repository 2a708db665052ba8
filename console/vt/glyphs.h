#pragma once
// The glyphs as the terminal is sent them: a code page 437 code as its
// character in UTF-8 (from a table built once), or as the raw code with
// printable look-alikes for the control codes a terminal would act on.

#include <cstdint>

#include "console/cp437.h"
#include "console/vt/output.h"

namespace vt {

/* A code's character in UTF-8: at most three bytes. */
struct Utf8Glyph {
    char bytes[3];
    std::uint8_t length;
};

/* The 256 codes in UTF-8, built once at start so that a glyph costs no
   check of a first use. */
struct Utf8Table {
    Utf8Glyph glyph[256];
};
extern const Utf8Table kUtf8Glyphs;

/* The code a raw code page 437 terminal is sent for a cell: control codes
   that such a terminal would act on become a printable look-alike. */
std::uint8_t RawGlyph(std::uint8_t code);

/* Bytes a glyph takes in the current settings. */
inline int GlyphLength(std::uint8_t code, bool utf8) { return utf8 ? kUtf8Glyphs.glyph[code].length : 1; }

inline void AppendGlyph(std::uint8_t code, bool utf8, Bytes &out) {
    if (utf8) {
        // At most three bytes: stored one by one, cheaper than a copy.
        const Utf8Glyph &glyph = kUtf8Glyphs.glyph[code];
        for (int k = 0; k < glyph.length; ++k)
            out.Append(glyph.bytes[k]);
    } else {
        out.Append(static_cast<char>(RawGlyph(code)));
    }
}

/* A cell that shows no glyph: only its background can be seen. */
inline bool IsBlank(std::uint8_t code) { return console::kCp437Glyphs[code] == U' '; }

} // namespace vt
