#pragma once
// Code page 437, the PC character set, and its Unicode glyphs: for showing
// cells on a UTF-8 terminal, for reading typed characters back, and for the
// names of files on a UTF-8 file system.

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

/* The glyph of every code, as a Unicode code point. */
extern const char32_t kCp437Glyphs[256];

/* UTF-8 bytes of a code point below 0x10000; returns how many. */
std::size_t EncodeUtf8(char32_t codePoint, char (&out)[4]);
/* The code of a typed character: ASCII 32-126 as itself, others by glyph
   from 128 to 255; -1 when the code page has none. */
int Cp437FromUnicode(char32_t codePoint);

/* Decodes one code point of UTF-8 at text[at], moving at past it; U+FFFD for a broken one. */
char32_t NextCodePoint(std::string_view text, std::size_t &at);
/* A CP437 text as UTF-8 glyphs. */
std::string Cp437ToUtf8(std::string_view cp437);

} // namespace console
