// libvterm read back cell by cell against the console's grid.

#include "tests/support/grid_emulator.h"

#include "tests/support/colour_terminal.h"

#include <algorithm>
#include <cstdio>

#include "console/cp437.h"

namespace testsupport {

GridEmulator::GridEmulator(int rows, int columns) : screen_(rows, columns, true) {
    static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, nullptr,
                                                   &Osc,    nullptr, nullptr};
    vterm_screen_set_unrecognised_fallbacks(screen_.Screen(), &fallbacks, this);
}

/* OSC 4 ; index ; colour [; index ; colour ...]: the indexed colours set. */
int GridEmulator::Osc(const char *command, std::size_t length, void *user) {
    VTermState *state = static_cast<GridEmulator *>(user)->screen_.State();
    return testsupport::ParseSetColours(std::string(command, length),
                                        [state](int index, std::uint32_t rgb) {
                                            if (index < 0 || index > 255) return;
                                            VTermColor colour;
                                            vterm_color_rgb(&colour, static_cast<std::uint8_t>(rgb >> 16),
                                                            static_cast<std::uint8_t>(rgb >> 8),
                                                            static_cast<std::uint8_t>(rgb));
                                            vterm_state_set_palette_color(state, index, &colour);
                                        })
               ? 1
               : 0;
}

VTermScreenCell GridEmulator::Cell(int column, int row) const { return screen_.RawCell(column, row); }

VTermPos GridEmulator::Cursor() const {
    return VTermPos{screen_.CursorRow() - 1, screen_.CursorColumn() - 1};
}

console::Rgb RgbOf(const VTermColor &colour) { return {colour.rgb.red, colour.rgb.green, colour.rgb.blue}; }

console::Rgb GridEmulator::PaletteRgb(int index) const {
    const std::uint32_t rgb = screen_.IndexedColour(index);
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb)};
}

std::string GridEmulator::Difference(const console::Display &display,
                                     const std::function<console::Rgb(console::Rgb)> &shownAs) const {
    const auto expected = [&](int colour) {
        const console::Rgb rgb = console::TextColourRgb(display.palette, colour);
        return shownAs ? shownAs(rgb) : rgb;
    };
    for (int row = 1; row <= console::kScreenRows; ++row) {
        for (int column = 1; column <= console::kScreenColumns; ++column) {
            const std::uint8_t code = display.cells[console::CellOffset(column, row)];
            const std::uint8_t attribute = display.cells[console::CellOffset(column, row) + 1];
            const VTermScreenCell cell = Cell(column, row);
            const char32_t glyph = cell.chars[0] ? cell.chars[0] : U' ';
            const std::string where = "cell " + std::to_string(column) + "," + std::to_string(row);
            // A glyph in its own background's colour may show as a blank.
            const bool unseen = expected(attribute & 15) == expected((attribute >> 4) & 7);
            if (glyph != console::kCp437Glyphs[code] && !(unseen && glyph == U' ')) return where + " glyph";
            if (glyph == U' ') {
                if (!(RgbOf(cell.bg) == expected((attribute >> 4) & 7))) return where + " background";
                continue;
            }
            if (!(RgbOf(cell.fg) == expected(attribute & 15))) return where + " foreground";
            if (!(RgbOf(cell.bg) == expected((attribute >> 4) & 7))) return where + " background";
            if (static_cast<bool>(cell.attrs.blink) != ((attribute & 0x80) != 0)) return where + " blink";
        }
    }
    VTermColor defaultForeground, defaultBackground;
    vterm_state_get_default_colors(screen_.State(), &defaultForeground, &defaultBackground);
    vterm_state_convert_color_to_rgb(screen_.State(), &defaultBackground);
    for (int row = 1; row <= screen_.Rows(); ++row)
        for (int column = 1; column <= screen_.Columns(); ++column) {
            if (row <= console::kScreenRows && column <= console::kScreenColumns) continue;
            const VTermScreenCell cell = Cell(column, row);
            const std::string where = "margin cell " + std::to_string(column) + "," + std::to_string(row);
            if (cell.chars[0] && cell.chars[0] != U' ') return where + " glyph";
            if (!(RgbOf(cell.bg) == RgbOf(defaultBackground))) return where + " background";
        }
    if (display.CursorVisible()) {
        const VTermPos cursor = Cursor();
        if (cursor.col + 1 != display.cursorColumn || cursor.row + 1 != display.cursorRow) return "cursor";
    }
    if (screen_.ScrolledLines()) return "the screen scrolled";
    return "";
}

std::string ColoursBeyondTheSixteen(std::string_view bytes) {
    std::string found;
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == ':'))
            ++end;
        if (end >= bytes.size() || bytes[end] != 'm') continue;
        // The start's pen asked back (DECRQSS) measures direct colour: no cell's colour.
        if (bytes.substr(end + 1, 5) == "\x1bP$qm") continue;
        const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
        std::size_t from = 0;
        for (;;) {
            const std::size_t to = std::min(parameters.find(';', from), parameters.size());
            const std::string_view p = parameters.substr(from, to - from);
            const bool allowed =
                p.empty() || p == "0" || p == "5" || p == "25" ||
                (p.size() == 2 && (p[0] == '3' || p[0] == '9' || p[0] == '4') && p[1] >= '0' && p[1] <= '7');
            if (!allowed) {
                found += " " + std::string(parameters);
                break;
            }
            if (to == parameters.size()) break;
            from = to + 1;
        }
    }
    return found;
}

} // namespace testsupport
