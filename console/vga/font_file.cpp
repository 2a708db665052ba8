/*
 * Turns gzip'd console fonts into the 256-glyph table. LoadGlyphTable reads each listed file,
 * parses it into a PsfFont and hands the fonts, in list order, to BuildGlyphTable, which picks one
 * glyph per code. Failure travels up as nullopt, and LoadGlyphTable alone puts it into words. A
 * single unreadable font fails the whole load, even if the others would cover the codes.
 */
#include "console/vga/font_file.h"

#include <zlib.h>

#include "console/cp437.h"

namespace vga {

namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kPsf1Has512 = 0x01;
constexpr std::uint8_t kPsf1HasTable = 0x02;
constexpr std::uint16_t kTableSeparator = 0xFFFF; /* Ends one glyph's entries. */
constexpr std::uint16_t kTableSequence = 0xFFFE;  /* Starts combining sequences: skipped. */

// The caller makes sure that at + 1 lies inside bytes; the span does not check.
std::uint16_t ReadLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

} // namespace

std::optional<PsfFont> ParsePsf1(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != kPsf1Magic0 || bytes[1] != kPsf1Magic1) return std::nullopt;
    const std::uint8_t mode = bytes[2];
    if (!(mode & kPsf1HasTable)) return std::nullopt;
    PsfFont font;
    font.height = bytes[3];
    const std::size_t count = (mode & kPsf1Has512) ? 512 : 256;
    const std::size_t bitmapBytes = count * static_cast<std::size_t>(font.height);
    // A 256-glyph font of 16 lines needs 4 + 4096 bytes before its table starts.
    if (font.height == 0 || bytes.size() < 4 + bitmapBytes) return std::nullopt;
    font.bitmaps.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(bitmapBytes));

    std::size_t at = 4 + bitmapBytes;
    // The table is one run of entries per glyph, in glyph order, each closed by a separator. Bytes
    // that run out before the last separator reject the font.
    for (std::size_t glyph = 0; glyph < count; ++glyph) {
        bool inSequence = false;
        for (;;) {
            if (at + 2 > bytes.size()) return std::nullopt;
            const std::uint16_t entry = ReadLe16(bytes, at);
            at += 2;
            if (entry == kTableSeparator) break;
            if (entry == kTableSequence) inSequence = true;
            // emplace leaves an existing key alone, which is what makes the first glyph win.
            if (!inSequence) font.glyphOfCharacter.emplace(entry, static_cast<int>(glyph));
        }
    }
    return font;
}

std::vector<char32_t> CharactersOfCode(int code) {
    std::vector<char32_t> characters{console::kCp437Glyphs[code & 0xFF]};
    if (code == 16) characters.push_back(U'\u25B6'); // black right-pointing triangle
    if (code == 17) characters.push_back(U'\u25C0'); // black left-pointing triangle
    return characters;
}

std::optional<GlyphTable> BuildGlyphTable(std::span<const PsfFont> fonts) {
    GlyphTable table;
    for (int code = 0; code < kGlyphCount; ++code) {
        bool found = false;
        for (const PsfFont &font : fonts) {
            // The copy below takes 16 bytes at glyph * 16, which fits only fonts of this height.
            if (font.height != kGlyphHeight) continue;
            for (char32_t character : CharactersOfCode(code)) {
                const auto glyph = font.glyphOfCharacter.find(character);
                if (glyph == font.glyphOfCharacter.end()) continue;
                // Glyph 65 starts at byte 1040. ParsePsf1 numbers glyphs below its count, so the
                // 16 bytes lie within bitmaps.
                const auto first = font.bitmaps.begin() + glyph->second * kGlyphHeight;
                std::copy(first, first + kGlyphHeight, table.glyphs[static_cast<std::size_t>(code)].begin());
                found = true;
                break;
            }
            if (found) break;
        }
        if (!found) return std::nullopt;
    }
    return table;
}

std::optional<std::vector<std::uint8_t>> ReadGzipFile(const std::string &path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    int n = 0;
    // gzread gives 0 at the end and a negative number on error, so n is looked at again after the
    // loop.
    while ((n = gzread(file, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = n < 0;
    gzclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

std::optional<GlyphTable> LoadGlyphTable(const std::string &folder, std::string &error) {
    std::vector<PsfFont> fonts;
    for (const char *name : kConsoleFontFiles) {
        const std::string path = folder + "/" + name;
        const auto bytes = ReadGzipFile(path);
        // An unreadable file and a malformed one both become nullopt here and give the same
        // message.
        auto font = bytes ? ParsePsf1(*bytes) : std::nullopt;
        if (!font) {
            error = "needs the console font " + path + " (install the " + kConsoleFontPackage + " package)";
            return std::nullopt;
        }
        fonts.push_back(std::move(*font));
    }
    auto table = BuildGlyphTable(fonts);
    if (!table)
        error = std::string("the console fonts in ") + folder +
                " lack glyphs of code page 437 (reinstall the " + kConsoleFontPackage + " package)";
    return table;
}

} // namespace vga
