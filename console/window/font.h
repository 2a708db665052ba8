#pragma once
// The VGA text-mode font: 256 glyphs of 8x16 pixels, one for each code page
// 437 code, read at start from the console fonts that Debian's
// console-setup-linux package installs (PSF1 files, gzip'd, each with a
// Unicode table). Each code is mapped to its character through the code
// page table and looked up in a fixed list of fonts, first found wins.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace window {

constexpr int kGlyphHeight = 16;
constexpr int kGlyphCount = 256;

/* One glyph: a byte per scan line, bit 7 the leftmost pixel. */
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

/* A PSF1 font of 8-pixel-wide glyphs and the character each glyph shows. */
struct PsfFont {
    int height = 0;                           /* Scan lines per glyph. */
    std::vector<std::uint8_t> bitmaps;        /* height bytes per glyph. */
    std::map<char32_t, int> glyphOfCharacter; /* From the Unicode table; first glyph wins. */
};

/* Parses a PSF1 font from its (uncompressed) bytes; nullopt when the bytes
   are not a whole PSF1 font with a Unicode table. */
std::optional<PsfFont> ParsePsf1(std::span<const std::uint8_t> bytes);

/* Reads a file through zlib, gzip'd or not; nullopt when it cannot be read. */
std::optional<std::vector<std::uint8_t>> ReadGzipFile(const std::string &path);

/* The 256 glyphs of the screen, by code. */
struct GlyphTable {
    std::array<Glyph, kGlyphCount> glyphs{};
};

/* Where the console fonts are installed, the fonts tried in order, and the
   package that installs them. */
inline constexpr const char *kConsoleFontFolder = "/usr/share/consolefonts";
inline constexpr const char *kConsoleFontFiles[] = {"Uni2-VGA16.psf.gz", "FullGreek-VGA16.psf.gz"};
inline constexpr const char *kConsoleFontPackage = "console-setup-linux";

/* The characters that may show a code, best first: its code page glyph, and
   for the two triangles (16, 17), which no console font has, the ones these
   fonts draw in their place. */
std::vector<char32_t> CharactersOfCode(int code);

/* Builds the table from 16-line fonts, first font that has a code's
   character wins; nullopt while any code has no glyph. */
std::optional<GlyphTable> BuildGlyphTable(std::span<const PsfFont> fonts);

/* Reads the fixed list of fonts from folder and builds the table; on
   failure, error holds one line that says what is missing and which package
   installs it. */
std::optional<GlyphTable> LoadGlyphTable(const std::string &folder, std::string &error);

/* Whether the 9th pixel column of a cell repeats the 8th: true for the line
   drawing codes C0h-DFh, as the adapter does, so their lines join. */
constexpr bool NinthColumnRepeats(int code) { return code >= 0xC0 && code <= 0xDF; }

} // namespace window
