#include "console/page/page_text.h"

#include "console/cp437.h"

namespace page {

namespace {

/* Whether a code shows as a drawing rather than a character of a word: the
   blank ones, the control pictures below 32, the boxes, shades and blocks. */
bool Drawing(std::uint8_t code) {
    return code < 32 || code == 127 || (code >= 0xB0 && code <= 0xDF) || code == 0xFF;
}

} // namespace

std::string ScreenText(std::span<const std::uint8_t, console::kVideoBufferSize> cells) {
    std::string text;
    for (int row = 0; row < console::kScreenRows; ++row) {
        bool gap = false; // a blank or a drawing since the last character of a word
        bool words = false;
        for (int column = 0; column < console::kScreenColumns; ++column) {
            const std::uint8_t code = cells[(row * console::kScreenColumns + column) * 2];
            if (code == ' ' || Drawing(code)) {
                gap = true;
                continue;
            }
            if (gap && words) text += ' ';
            gap = false;
            words = true;
            char utf8[4];
            text.append(utf8, console::EncodeUtf8(console::kCp437Glyphs[code], utf8));
        }
        text += '\n';
    }
    return text;
}

} // namespace page
