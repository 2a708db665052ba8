#include "tests/window/reference_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "console/colours.h"
#include "console/vga/font_file.h"
#include "console/window/window_machine.h"

namespace windowtest {

vga::Pixel ExpectedPixel(const console::Display &display, const vga::GlyphTable &glyphs, vga::Phases phases,
                         int x, int y) {
    const int column = x / 9, row = y / 16, line = y % 16, dot = x % 9;
    const std::size_t at = static_cast<std::size_t>(console::CellOffset(column + 1, row + 1));
    const std::uint8_t code = display.cells[at], attribute = display.cells[at + 1];
    const vga::Pixel fg = vga::PixelOf(console::TextColourRgb(display.palette, attribute & 15));
    const vga::Pixel bg = vga::PixelOf(console::TextColourRgb(display.palette, (attribute >> 4) & 7));
    // The underline cursor: the cell's two bottom lines in its foreground.
    const bool cursorCell = column + 1 == display.cursorColumn && row + 1 == display.cursorRow;
    if (cursorCell && display.CursorVisible() && phases.cursorOn && line >= 14) return fg;
    if ((attribute & 0x80) && !phases.blinkOn) return bg;
    // The ninth dot repeats the eighth for the line-drawing codes only.
    int bit = dot;
    if (dot == 8) {
        if (code < 0xC0 || code > 0xDF) return bg;
        bit = 7;
    }
    return (glyphs.glyphs[code][static_cast<std::size_t>(line)] >> (7 - bit)) & 1 ? fg : bg;
}

std::string PixelDifference(const std::vector<vga::Pixel> &pixels, int width, int height,
                            const console::Display &display, const vga::GlyphTable &glyphs,
                            vga::Phases phases) {
    const SDL_Rect place = window::ScreenPlace(width, height, window::Aspect::Native);
    const int scale = place.w / vga::kScreenWidth;
    if (scale < 1 || place.h != vga::kScreenHeight * scale) return "the window is not a whole multiple";
    std::string difference;
    int cellsReported = 0;
    for (int row = 0; row < 25 && cellsReported < 5; ++row)
        for (int column = 0; column < 80 && cellsReported < 5; ++column) {
            bool same = true;
            for (int y = row * 16; y < row * 16 + 16 && same; ++y)
                for (int x = column * 9; x < column * 9 + 9 && same; ++x) {
                    const std::size_t at =
                        static_cast<std::size_t>((place.y + y * scale) * width + place.x + x * scale);
                    same = pixels[at] == ExpectedPixel(display, glyphs, phases, x, y);
                }
            if (!same) {
                difference += "cell " + std::to_string(column + 1) + "," + std::to_string(row + 1) + "; ";
                ++cellsReported;
            }
        }
    for (int y = 0; y < height && difference.empty(); ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside =
                x >= place.x && x < place.x + place.w && y >= place.y && y < place.y + place.h;
            if (!inside && pixels[static_cast<std::size_t>(y * width + x)] != 0) {
                difference = "the border is not black";
                break;
            }
        }
    return difference;
}

void UseTestRenderer() {
    for (const char *setting : kRendererEnvironment) {
        const std::string entry = setting;
        const std::size_t equals = entry.find('=');
        const std::string value = entry.substr(equals + 1);
        if (value.empty())
            unsetenv(entry.substr(0, equals).c_str());
        else
            setenv(entry.substr(0, equals).c_str(), value.c_str(), 1);
    }
}

const vga::GlyphTable &InstalledGlyphs() {
    static const std::optional<vga::GlyphTable> table = [] {
        std::string error;
        auto loaded = vga::LoadGlyphTable(vga::kConsoleFontFolder, error);
        EXPECT_TRUE(loaded.has_value()) << error;
        return loaded;
    }();
    static const vga::GlyphTable empty{};
    return table ? *table : empty;
}

} // namespace windowtest
