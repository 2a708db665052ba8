// crewapp's title art: the stored lines keep their form, and drawn on a
// cleared screen they give exactly the picture of ansi/title_art.txt, which
// is the golden screen (glyphs and colours) of rows 1 to 13.

#include "ansi/title_art.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/headless/headless.h"
#include "tests/support/screen.h"

namespace {

using testsupport::ScreenNow;

constexpr int kArtRows = 13;
constexpr int kArtColumns = 79;
constexpr std::size_t kEntryLimit = 100;

struct Cell {
    std::uint8_t glyph;
    std::uint8_t attribute;
};
using Screen = std::vector<std::vector<Cell>>; /* [row - 1][column - 1], 25 x 80 */

std::vector<char32_t> DecodeUtf8(const std::string &text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? b : b & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(code);
        i += length;
    }
    return out;
}

/* The picture file read as the screen it describes: rows 1 to 13 as drawn,
   everything else as the cleared screen left it. */
Screen ReadPictureFile(std::string &problem) {
    Screen screen(console::kScreenRows, std::vector<Cell>(console::kScreenColumns, Cell{' ', 0x07}));
    std::ifstream file(TITLE_ART_PICTURE);
    if (!file) {
        problem = "cannot read " TITLE_ART_PICTURE;
        return screen;
    }
    std::map<char, std::uint8_t> colours;
    std::vector<std::vector<char32_t>> glyphs, letters;
    std::string section, line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        if (section == "[colours]") {
            std::istringstream fields(line);
            std::string letter, hex;
            fields >> letter >> hex;
            colours[letter[0]] = static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16));
        } else if (section == "[picture]" || section == "[attributes]") {
            std::vector<char32_t> row = DecodeUtf8(line);
            if (row.size() != kArtColumns + 2 || row.front() != '|' || row.back() != '|') {
                problem = "a row of " + section + " is not 79 cells between two '|': " + line;
                return screen;
            }
            (section == "[picture]" ? glyphs : letters).emplace_back(row.begin() + 1, row.end() - 1);
        }
    }
    if (glyphs.size() != kArtRows || letters.size() != kArtRows) {
        problem = "the picture file does not hold 13 rows of glyphs and 13 of colours";
        return screen;
    }
    for (int row = 0; row < kArtRows; ++row) {
        for (int column = 0; column < kArtColumns; ++column) {
            const int code = console::Cp437FromUnicode(glyphs[row][column]);
            const char32_t letter = letters[row][column];
            if (code < 0) {
                problem = "a glyph outside code page 437 in row " + std::to_string(row + 1);
                return screen;
            }
            if (letter == '.') continue; /* left as the cleared screen has it */
            if (!colours.count(static_cast<char>(letter))) {
                problem = "an unknown colour letter in row " + std::to_string(row + 1);
                return screen;
            }
            screen[row][column] = {static_cast<std::uint8_t>(code), colours[static_cast<char>(letter)]};
        }
    }
    return screen;
}

std::string Hex(std::uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 15]};
}

bool StartsWith(const console::ShortText &text, std::string_view prefix) {
    return text.View().substr(0, prefix.size()) == prefix;
}

/* Checks one entry's bytes: the only control byte is ESC, and every
   sequence is ESC[A, ESC[nC with n from 5 to 77, or a graphic rendition
   of the numbers 0, 1, 30, 31, 37, 40 and 41. Returns what is wrong. */
std::string CheckEntry(const console::ShortText &entry, bool continuation) {
    const std::string_view text = entry.View();
    if (text.size() > kEntryLimit) return "longer than 100 bytes";
    if (continuation) {
        if (!StartsWith(entry, "\x1b[A\x1b[")) return "a continuation that does not begin ESC[A ESC[nC";
    } else if (StartsWith(entry, "\x1b[A")) {
        return "a row's first entry that moves up";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != 0x1b) {
            const bool shape = c == ' ' || c == 176 || c == 177 || c == 178 || (c >= 219 && c <= 223) ||
                               c == 250 || c == 254;
            const bool letter = c >= 'a' && c <= 'z';
            if (!shape && !letter) return "the glyph " + std::to_string(c);
            continue;
        }
        const std::size_t end = text.find_first_of("ACm", i + 2);
        if (i + 1 >= text.size() || text[i + 1] != '[' || end == std::string_view::npos)
            return "an unfinished or unknown sequence";
        const std::string_view parameters = text.substr(i + 2, end - i - 2);
        const char final = text[end];
        if (parameters.find_first_not_of("0123456789;") != std::string_view::npos)
            return "a sequence with other bytes than numbers";
        if (final == 'A') {
            if (!parameters.empty() || i != 0) return "ESC[A other than at the start of a continuation";
        } else if (final == 'C') {
            if (parameters.empty() || parameters.find(';') != std::string_view::npos)
                return "ESC[C without a count";
            const int n = std::stoi(std::string(parameters));
            if (n < 5 || n > 77) return "ESC[" + std::string(parameters) + "C";
        } else {
            std::istringstream numbers{std::string(parameters)};
            std::string number;
            if (parameters.empty()) return "ESC[m without numbers";
            while (std::getline(numbers, number, ';')) {
                if (number != "0" && number != "1" && number != "30" && number != "31" && number != "37" &&
                    number != "40" && number != "41")
                    return "the graphic rendition number " + number;
            }
        }
        i = end;
    }
    return "";
}

TEST(TitleArt, StoredLinesKeepTheirForm) {
    const auto lines = ansi::TitleArtLines;
    ASSERT_FALSE(lines.empty());
    int rowStarts = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool continuation = StartsWith(lines[i], "\x1b[A");
        EXPECT_TRUE(i != 0 || !continuation) << "the first entry continues nothing";
        if (!continuation) ++rowStarts;
        EXPECT_EQ(CheckEntry(lines[i], continuation), "") << "entry " << i + 1;
    }
    EXPECT_EQ(rowStarts, kArtRows);
    const std::string_view last = lines.back().View();
    EXPECT_TRUE(last.size() >= 4 && last.substr(last.size() - 4) == "\x1b[0m")
        << "the last entry ends with ESC[0m";
}

TEST(TitleArt, EveryEntryStaysOnItsRowAndNeverWritesColumn80) {
    headless::Reset();
    console::ClearWindow();
    ansi::ResetAnsi();
    int row = 0;
    for (std::size_t i = 0; i < ansi::TitleArtLines.size(); ++i) {
        const console::ShortText &line = ansi::TitleArtLines[i];
        if (!StartsWith(line, "\x1b[A")) ++row;
        ansi::AnsiFeedText(line);
        EXPECT_EQ(console::CursorRow(), row) << "entry " << i + 1 << " wrapped or left its row";
        EXPECT_LE(console::CursorColumn(), 80) << "entry " << i + 1;
        EXPECT_FALSE(ansi::AnsiState.collecting) << "entry " << i + 1 << " ends inside a sequence";
        console::WriteLineBreak();
    }
    for (int r = 1; r <= console::kScreenRows; ++r) {
        EXPECT_EQ(ScreenNow().Char(80, r), ' ') << "row " << r;
        EXPECT_EQ(ScreenNow().Attr(80, r), 0x07) << "row " << r;
    }
}

TEST(TitleArt, DrawnOnAClearedScreenItIsThePictureFile) {
    std::string problem;
    const Screen golden = ReadPictureFile(problem);
    ASSERT_EQ(problem, "");

    headless::HeadlessMachine &machine = headless::Reset();
    console::ClearWindow();
    ansi::ResetAnsi();
    ansi::DrawTitleArt();

    const testsupport::Screen drawn = ScreenNow();
    int differences = 0;
    for (int row = 1; row <= console::kScreenRows; ++row) {
        for (int column = 1; column <= console::kScreenColumns; ++column) {
            const Cell want = golden[row - 1][column - 1];
            const std::uint8_t glyph = drawn.Char(column, row);
            const std::uint8_t attribute = drawn.Attr(column, row);
            if (glyph != want.glyph || attribute != want.attribute) {
                if (++differences <= 10)
                    ADD_FAILURE() << "cell " << column << "," << row << ": drawn " << int{glyph} << " in "
                                  << Hex(attribute) << ", the picture has " << int{want.glyph} << " in "
                                  << Hex(want.attribute);
            }
        }
    }
    EXPECT_EQ(differences, 0);

    // What the menu after it relies on.
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 14);
    EXPECT_EQ(int{console::TextAttribute}, 0x07);
    EXPECT_FALSE(ansi::AnsiState.bold);
    EXPECT_FALSE(ansi::AnsiState.blink);
    EXPECT_EQ(ansi::AnsiState.lastColour, 7);
    EXPECT_FALSE(ansi::AnsiState.collecting);
    // No wait, no key, no sound.
    EXPECT_EQ(machine.now, 0);
    EXPECT_EQ(machine.keyReads, 0);
    EXPECT_TRUE(machine.tones.empty());

    console::WriteText("x");
    EXPECT_EQ(ScreenNow().Attr(1, 14), 0x07) << "text after the art is light grey on black";
}

} // namespace
