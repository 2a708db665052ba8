// An ANSI-BBS terminal on libvterm.

#include "tests/door/bbs_screen.h"

#include <vterm.h>

#include <cstdio>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/vt/colour.h"
#include "console/vt/screen_encoder.h"

namespace doortest {

namespace {

std::uint32_t RgbOf(const VTermColor &colour) {
    return std::uint32_t{colour.rgb.red} << 16 | std::uint32_t{colour.rgb.green} << 8 | colour.rgb.blue;
}

std::uint32_t Packed(console::Rgb rgb) {
    return std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue;
}

std::string Hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFF);
    return text;
}

struct Callbacks {
    static void Output(const char *bytes, std::size_t length, void *user) {
        static_cast<std::string *>(user)->append(bytes, length);
    }
};

} // namespace

struct ScreenHooks {
    static int SetTermProp(VTermProp prop, VTermValue *value, void *user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<BbsScreen *>(user)->cursorVisible_ = value->boolean;
        return 1;
    }
    static int PushLine(int, const VTermScreenCell *, void *user) {
        ++static_cast<BbsScreen *>(user)->scrolledLines_;
        return 1;
    }
};

BbsScreen::BbsScreen(bool utf8, const testsupport::ColourTerminal &colours) : utf8_(utf8) {
    vt_ = vterm_new(console::kScreenRows, console::kScreenColumns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::Output, &replies_);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &ScreenHooks::SetTermProp, nullptr, nullptr, &ScreenHooks::PushLine,
        nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
    vterm_state_set_bold_highbright(state_, 1);
    colours_ = std::make_unique<testsupport::ColourEmulation>(
        vt_, colours, [this](std::string_view reply) { replies_.append(reply); });
}

BbsScreen::~BbsScreen() { vterm_free(vt_); }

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
    vterm_input_write(vt_, text.data(), text.size());
}

std::string BbsScreen::TakeReplies() {
    std::string replies;
    replies.swap(replies_);
    return replies;
}

Cell BbsScreen::CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
    vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
    const char32_t glyph = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    return {glyph, RgbOf(cell.fg), RgbOf(cell.bg), cell.attrs.blink != 0};
}

std::string BbsScreen::RowText(int row) const {
    std::string text;
    char utf8[4];
    for (int column = 1; column <= console::kScreenColumns; ++column)
        text.append(utf8, console::EncodeUtf8(CellAt(column, row).glyph, utf8));
    return text;
}

std::string BbsScreen::ScreenText() const {
    std::string text;
    for (int row = 1; row <= console::kScreenRows; ++row)
        text += RowText(row) + "\n";
    return text;
}

int BbsScreen::CursorColumn() const {
    VTermPos position;
    vterm_state_get_cursorpos(state_, &position);
    return position.col + 1;
}

int BbsScreen::CursorRow() const {
    VTermPos position;
    vterm_state_get_cursorpos(state_, &position);
    return position.row + 1;
}

std::uint32_t BbsScreen::Indexed(int index) const {
    VTermColor colour;
    vterm_state_get_palette_color(state_, index, &colour);
    vterm_state_convert_color_to_rgb(state_, &colour);
    return RgbOf(colour);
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
            const Cell expected{glyph,
                                paletteMode_ ? Packed(fgRgb) : Indexed(console::AnsiIndexOfPcColour(fg)),
                                paletteMode_ ? Packed(bgRgb) : Indexed(console::AnsiIndexOfPcColour(bg)),
                                (attribute & 0x80) != 0};
            const Cell shown = CellAt(column, row);
            // A blank shows its background alone.
            const bool blank = expected.glyph == U' ' && shown.glyph == U' ';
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
    if (scrolledLines_ > 0) report += "the terminal scrolled " + std::to_string(scrolledLines_) + " lines\n";
    if (!report.empty()) report += "the terminal shows:\n" + ScreenText();
    return report;
}

} // namespace doortest
