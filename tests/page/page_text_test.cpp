// The screen as the text a screen reader speaks.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/page/page_text.h"

namespace {

/* A blank screen with text written from column 1 of each listed row (code page 437 bytes). */
std::array<std::uint8_t, console::kVideoBufferSize>
Screen(std::initializer_list<std::pair<int, std::string_view>> rows) {
    std::array<std::uint8_t, console::kVideoBufferSize> cells{};
    for (int cell = 0; cell < console::kScreenColumns * console::kScreenRows; ++cell) {
        cells[2 * cell] = ' ';
        cells[2 * cell + 1] = 0x07;
    }
    for (const auto &[row, text] : rows)
        for (std::size_t column = 0; column < text.size(); ++column)
            cells[(row * console::kScreenColumns + column) * 2] = static_cast<std::uint8_t>(text[column]);
    return cells;
}

TEST(PageText, RowsAreTheirWordsWithoutTheDrawing) {
    const auto cells = Screen({
        {0, "\xC9\xCD\xCD\xBB  Handle:   Vexa\xB0\xB0\xB0\xB0  \xBA"}, // a frame, a field filled with shade
        {2, "Ren\x82"
            "e \x01 \xDB\xDB"}, // é as UTF-8; a face and blocks are no words
        {24, "\xB1\xB1\xB1"},
    });
    std::string expected = "Handle: Vexa\n\nRen\xC3\xA9"
                           "e\n";
    for (int row = 3; row < console::kScreenRows; ++row)
        expected += '\n';
    EXPECT_EQ(page::ScreenText(cells), expected);
}

} // namespace
