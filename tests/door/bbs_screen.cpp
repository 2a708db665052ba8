// An ANSI-BBS terminal on libvterm.

#include "tests/door/bbs_screen.h"

#include <cstdio>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/vt/colour.h"
#include "console/vt/screen_encoder.h"

namespace doortest {

namespace {

std::uint32_t Packed(console::Rgb rgb) {
    return std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue;
}

std::string Hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFF);
    return text;
}

} // namespace

BbsScreen::BbsScreen(bool utf8, const testsupport::ColourTerminal &colours)
    : utf8_(utf8), screen_(console::kScreenRows, console::kScreenColumns, true,
                           {[this](const char *bytes, std::size_t length) { replies_.append(bytes, length); },
                            {},
                            {},
                            false,
                            true}) {
    colours_ = std::make_unique<testsupport::ColourEmulation>(
        screen_.Vt(), colours, [this](std::string_view reply) { replies_.append(reply); });
}

void BbsScreen::Feed(std::string_view bytes) {
    std::string text;
    if (utf8_) {
        // libvterm turns a character split across two writes into U+FFFD.
        text = held_ + std::string(bytes);
        held_.clear();
        std::size_t start = text.size();
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
            if ((c & 0xC0) == 0x80) continue;
            if (c >= 0xC0 && back < (c >= 0xF0 ? 4u : c >= 0xE0 ? 3u : 2u)) start = text.size() - back;
            break;
        }
        held_ = text.substr(start);
        text.resize(start);
    } else {
        // Code page 437: the bytes from 128 up are glyphs; sequences are ASCII.
        for (char byte : bytes) {
            const unsigned char code = static_cast<unsigned char>(byte);
            if (code < 0x80) {
                text += byte;
            } else {
                char utf8[4];
                text.append(utf8, console::EncodeUtf8(console::kCp437Glyphs[code], utf8));
            }
        }
    }
    screen_.Write(text);
}

std::string BbsScreen::TakeReplies() {
    std::string replies;
    replies.swap(replies_);
    return replies;
}

std::string BbsScreen::Difference(const testsupport::Screen &screen) const {
    std::string report;
    int differences = 0;
    for (int row = 1; row <= console::kScreenRows; ++row) {
        for (int column = 1; column <= console::kScreenColumns; ++column) {
            const int offset = console::CellOffset(column, row);
            const std::uint8_t code = screen.cells[offset];
            const std::uint8_t attribute = screen.cells[offset + 1];
            const bool lastCell = column == console::kScreenColumns && row == console::kScreenRows;
            const char32_t glyph = lastCell ? U' '
                                   : utf8_  ? console::kCp437Glyphs[code]
                                            : console::kCp437Glyphs[vt::RawGlyph(code)];
            const auto palette = std::span<const std::uint8_t, console::kPaletteSize>(screen.palette);
            const console::Rgb fgRgb = console::TextColourRgb(palette, attribute & 15),
                               bgRgb = console::TextColourRgb(palette, (attribute >> 4) & 7);
            const int fg = vt::Nearest16(fgRgb);
            const int bg = vt::NearestPcColour(bgRgb, 8);
            const Cell expected{
                glyph, paletteMode_ ? Packed(fgRgb) : IndexedColour(console::AnsiIndexOfPcColour(fg)),
                paletteMode_ ? Packed(bgRgb) : IndexedColour(console::AnsiIndexOfPcColour(bg)),
                (attribute & 0x80) != 0};
            const Cell shown = CellAt(column, row);
            // A blank shows its background alone.
            // A glyph in its own background's colour may show as a blank.
            const bool blank = (expected.glyph == U' ' || expected.fg == expected.bg) && shown.glyph == U' ';
            if (blank ? shown.bg == expected.bg
                      : shown.glyph == expected.glyph && shown.fg == expected.fg && shown.bg == expected.bg &&
                            shown.blink == expected.blink)
                continue;
            if (++differences > 8) continue;
            char where[32];
            std::snprintf(where, sizeof where, "cell %d,%d:", column, row);
            report += where;
            if (shown.glyph != expected.glyph) {
                char text[48];
                std::snprintf(text, sizeof text, " glyph U+%04X instead of U+%04X",
                              static_cast<unsigned>(shown.glyph), static_cast<unsigned>(expected.glyph));
                report += text;
            }
            if (shown.fg != expected.fg) report += " fg " + Hex(shown.fg) + " instead of " + Hex(expected.fg);
            if (shown.bg != expected.bg) report += " bg " + Hex(shown.bg) + " instead of " + Hex(expected.bg);
            if (shown.blink != expected.blink) report += expected.blink ? " not blinking" : " blinking";
            report += "\n";
        }
    }
    if (differences > 8) report += std::to_string(differences - 8) + " more cells differ\n";
    if (CursorVisible() != screen.cursorShown)
        report += std::string("cursor ") + (CursorVisible() ? "shown" : "hidden") + " instead of " +
                  (screen.cursorShown ? "shown" : "hidden") + "\n";
    else if (screen.cursorShown && (CursorColumn() != screen.cursorColumn || CursorRow() != screen.cursorRow))
        report += "cursor at " + std::to_string(CursorColumn()) + "," + std::to_string(CursorRow()) +
                  " instead of " + std::to_string(screen.cursorColumn) + "," +
                  std::to_string(screen.cursorRow) + "\n";
    if (ScrolledLines() > 0)
        report += "the terminal scrolled " + std::to_string(ScrolledLines()) + " lines\n";
    if (!report.empty()) report += "the terminal shows:\n" + ScreenText();
    return report;
}

} // namespace doortest
