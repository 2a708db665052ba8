// The VGA font from the installed console fonts, the table built into the
// programs against it, and the PSF1 reader on small fonts made in the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/vga/font.h"
#include "console/vga/font_file.h"

namespace {

using vga::Glyph;
using vga::PsfFont;

/* A PSF1 font of 256 16-line glyphs where glyph g is all rows g, mapping
   each (glyph, character) pair given; every other glyph maps nothing. */
std::vector<std::uint8_t> MakePsf1(const std::vector<std::pair<int, char16_t>> &characters) {
    std::vector<std::uint8_t> bytes{0x36, 0x04, 0x02, 16};
    for (int glyph = 0; glyph < 256; ++glyph)
        bytes.insert(bytes.end(), 16, static_cast<std::uint8_t>(glyph));
    for (int glyph = 0; glyph < 256; ++glyph) {
        for (const auto &[of, character] : characters) {
            if (of != glyph) continue;
            bytes.push_back(static_cast<std::uint8_t>(character & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(character >> 8));
        }
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
    }
    return bytes;
}

TEST(Font, InstalledFontsGiveEveryCodeAGlyph) {
    std::string error;
    const auto table = vga::LoadGlyphTable(vga::kConsoleFontFolder, error);
    ASSERT_TRUE(table.has_value()) << error;
    const Glyph blank{};
    Glyph full;
    full.fill(0xFF);
    EXPECT_EQ(table->glyphs[0], blank);
    EXPECT_EQ(table->glyphs[' '], blank);
    EXPECT_EQ(table->glyphs[0xDB], full) << "the full block";
    // Every code that is not a blank has ink, and the pictures of the
    // control codes are not all the same glyph.
    for (int code = 1; code < 256; ++code) {
        if (code == ' ' || code == 0xFF) continue;
        EXPECT_NE(table->glyphs[code], blank) << "code " << code;
    }
    EXPECT_NE(table->glyphs[1], table->glyphs[2]);
    EXPECT_NE(table->glyphs[16], table->glyphs[17]) << "the two triangles";
    EXPECT_NE(table->glyphs['A'], table->glyphs[0x8E]) << "A and A with diaeresis";
}

TEST(Font, BuiltInTableIsTheInstalledFonts) {
    std::string error;
    const auto table = vga::LoadGlyphTable(vga::kConsoleFontFolder, error);
    ASSERT_TRUE(table.has_value()) << error;
    for (int code = 0; code < vga::kGlyphCount; ++code)
        EXPECT_EQ(vga::BuiltInGlyphs().glyphs[code], table->glyphs[code]) << "code " << code;
}

TEST(Font, MissingFontNamesThePackage) {
    std::string error;
    EXPECT_FALSE(vga::LoadGlyphTable("/nonexistent-font-folder", error).has_value());
    EXPECT_NE(error.find("console-setup-linux"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

TEST(Font, ParsesGlyphsAndUnicodeTable) {
    // Glyph 3 shows U+2665 and U+2661; a sequence after U+FFFE is not a single character.
    std::vector<std::uint8_t> bytes = MakePsf1({{3, u'\u2665'}, {3, u'\u2661'}, {65, u'A'}});
    const auto font = vga::ParsePsf1(bytes);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->height, 16);
    EXPECT_EQ(font->glyphOfCharacter.at(U'\u2665'), 3);
    EXPECT_EQ(font->glyphOfCharacter.at(U'\u2661'), 3);
    EXPECT_EQ(font->glyphOfCharacter.at(U'A'), 65);
    EXPECT_EQ(font->bitmaps[65 * 16 + 15], 65);
}

TEST(Font, RejectsWhatIsNotAWholeFont) {
    const std::vector<std::uint8_t> good = MakePsf1({{65, u'A'}});
    std::vector<std::uint8_t> wrongMagic = good;
    wrongMagic[0] = 0x72;
    std::vector<std::uint8_t> noTable = good;
    noTable[2] = 0;
    const std::vector<std::uint8_t> shortBitmaps(good.begin(), good.begin() + 1000);
    const std::vector<std::uint8_t> shortTable(good.begin(), good.end() - 3);
    const struct {
        const char *what;
        const std::vector<std::uint8_t> &bytes;
    } cases[] = {
        {"wrong magic", wrongMagic},
        {"no Unicode table", noTable},
        {"bitmaps cut short", shortBitmaps},
        {"table cut short", shortTable},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(vga::ParsePsf1(c.bytes).has_value()) << c.what;
}

TEST(Font, FirstFontWithTheCharacterWins) {
    // The first font has only A (as glyph 1); the second has everything,
    // each code's character as the glyph of that code.
    std::vector<std::pair<int, char16_t>> all;
    for (int code = 0; code < 256; ++code)
        for (char32_t character : vga::CharactersOfCode(code))
            all.emplace_back(code, static_cast<char16_t>(character));
    const std::vector<PsfFont> fonts = {*vga::ParsePsf1(MakePsf1({{1, u'A'}})),
                                        *vga::ParsePsf1(MakePsf1(all))};
    const auto table = vga::BuildGlyphTable(fonts);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->glyphs['A'][0], 1) << "from the first font";
    EXPECT_EQ(table->glyphs['B'][0], 'B') << "from the second font";
    EXPECT_EQ(table->glyphs[0xB0][0], 0xB0);
    // Without the second font the table is not whole.
    EXPECT_FALSE(vga::BuildGlyphTable(std::span(fonts).first(1)).has_value());
}

} // namespace
