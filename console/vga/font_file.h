#pragma once
// Where the built-in font comes from: the console fonts that Debian's
// console-setup-linux package installs, read through zlib. Only the build's
// font-table tool and the tests read them; the programs carry the table.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/vga/font.h"

namespace vga {

/* A PSF1 font of 8-pixel-wide glyphs and the character each glyph shows. */
struct PsfFont {
    int height = 0;                           /* Scan lines per glyph. */
    std::vector<std::uint8_t> bitmaps;        /* height bytes per glyph. */
    std::map<char32_t, int> glyphOfCharacter; /* From the Unicode table; first glyph wins. */
};

/* Parses a PSF1 font from its (uncompressed) bytes; nullopt when the bytes
   are not a whole PSF1 font with a Unicode table. */
std::optional<PsfFont> ParsePsf1(std::span<const std::uint8_t> bytes);

/* The characters that may show a code, best first: its code page glyph, and
   for the two triangles (16, 17), which no console font has, the ones these
   fonts draw in their place. */
std::vector<char32_t> CharactersOfCode(int code);

/* Builds the table from 16-line fonts, first font that has a code's
   character wins; nullopt while any code has no glyph. */
std::optional<GlyphTable> BuildGlyphTable(std::span<const PsfFont> fonts);

/* Where the console fonts are installed, the fonts tried in order, and the
   package that installs them. */
inline constexpr const char *kConsoleFontFolder = "/usr/share/consolefonts";
inline constexpr const char *kConsoleFontFiles[] = {"Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"};
inline constexpr const char *kConsoleFontPackage = "console-setup-linux";

/* Reads a file through zlib, gzip'd or not; nullopt when it cannot be read. */
std::optional<std::vector<std::uint8_t>> ReadGzipFile(const std::string &path);

/* Reads the fixed list of fonts from folder and builds the table; on
   failure, error holds one line that says what is missing and which package
   installs it. */
std::optional<GlyphTable> LoadGlyphTable(const std::string &folder, std::string &error);

} // namespace vga
