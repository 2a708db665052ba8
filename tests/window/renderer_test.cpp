// The renderer against the pixel-by-pixel reference, and what it draws again.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/vga/renderer.h"
#include "tests/window/reference_screen.h"

namespace {

using vga::Phases;

/* A screen of every code in every colour pair, blinking and not, with the
   cursor on a line-drawing code. */
struct TestScreen {
    std::uint8_t cells[console::kVideoBufferSize];
    std::uint8_t palette[console::kPaletteSize];
    int cursorColumn = 5, cursorRow = 12;
    console::CursorShape shape = console::kUnderlineCursor;

    TestScreen() {
        for (int cell = 0; cell < 2000; ++cell) {
            cells[2 * cell] = static_cast<std::uint8_t>(cell);
            cells[2 * cell + 1] = static_cast<std::uint8_t>(cell * 7 + cell / 256);
        }
        std::memcpy(palette, console::kStandardVgaPalette, sizeof palette);
        cells[console::CellOffset(cursorColumn, cursorRow)] = 0xC4;
    }
    console::Display View() const { return {cells, cursorColumn, cursorRow, shape, palette}; }
};

std::vector<vga::Pixel> Copy(const vga::ScreenRenderer &renderer) {
    return {renderer.Pixels(), renderer.Pixels() + vga::kScreenWidth * vga::kScreenHeight};
}

TEST(Renderer, EveryCodeAndPhaseMatchesTheAdapter) {
    const vga::GlyphTable &glyphs = windowtest::InstalledGlyphs();
    TestScreen screen;
    vga::ScreenRenderer renderer(glyphs);
    const Phases phases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (int hidden = 0; hidden < 2; ++hidden) {
        screen.shape = hidden ? console::kHiddenCursor : console::kUnderlineCursor;
        for (const Phases &phase : phases) {
            renderer.Render(screen.View(), phase);
            EXPECT_EQ(windowtest::PixelDifference(Copy(renderer), vga::kScreenWidth, vga::kScreenHeight,
                                                  screen.View(), glyphs, phase),
                      "")
                << "blink " << phase.blinkOn << ", cursor " << phase.cursorOn << ", hidden " << hidden;
        }
    }
}

TEST(Renderer, DrawsOnlyWhatChanged) {
    TestScreen screen;
    vga::ScreenRenderer renderer(windowtest::InstalledGlyphs());
    const Phases on{true, true};
    const vga::CellRect first = renderer.Render(screen.View(), on);
    EXPECT_EQ(first.right - first.left, 80);
    EXPECT_EQ(first.bottom - first.top, 25);
    EXPECT_TRUE(renderer.Render(screen.View(), on).Empty()) << "nothing changed";

    screen.cells[console::CellOffset(40, 3)] ^= 1;
    const vga::CellRect one = renderer.Render(screen.View(), on);
    EXPECT_EQ(one.left, 39);
    EXPECT_EQ(one.top, 2);
    EXPECT_EQ(one.right, 40);
    EXPECT_EQ(one.bottom, 3);

    // The cursor phase touches the cursor's cell alone.
    const vga::CellRect cursor = renderer.Render(screen.View(), {true, false});
    EXPECT_EQ(cursor.left, screen.cursorColumn - 1);
    EXPECT_EQ(cursor.right, screen.cursorColumn);
    EXPECT_EQ(cursor.top, screen.cursorRow - 1);
    EXPECT_EQ(cursor.bottom, screen.cursorRow);

    // A palette change redraws the cells of the colours it changes.
    std::memset(screen.cells, 0, sizeof screen.cells); // every cell black on black
    renderer.Render(screen.View(), {true, false});
    screen.palette[3 * 1] = 63; // entry 1 (blue) is no colour of any cell
    EXPECT_TRUE(renderer.Render(screen.View(), {true, false}).Empty());
    screen.palette[0] = 10; // entry 0 is every cell's colour
    const vga::CellRect all = renderer.Render(screen.View(), {true, false});
    EXPECT_EQ(all.right - all.left, 80);
    EXPECT_EQ(all.bottom - all.top, 25);
}

TEST(Renderer, CursorShapesScaleToTheSixteenLineCell) {
    const struct {
        console::CursorShape shape;
        int first, last;
    } cases[] = {
        {console::kUnderlineCursor, 14, 15}, // the two bottom lines
        {{0, 7}, 0, 15},                     // a full block
        {{0, 1}, 0, 1},                      // the top lines stay at the top
        {{4, 7}, 12, 15},                    // the lower half
    };
    for (const auto &c : cases) {
        const vga::CursorLines lines = vga::CursorLinesOf(c.shape);
        EXPECT_EQ(lines.first, c.first) << int(c.shape.start) << "-" << int(c.shape.end);
        EXPECT_EQ(lines.last, c.last) << int(c.shape.start) << "-" << int(c.shape.end);
    }
    const vga::CursorLines hidden = vga::CursorLinesOf(console::kHiddenCursor);
    EXPECT_GT(hidden.first, hidden.last);
}

TEST(Renderer, BlinkAndCursorPhasesFollowTheFrameCount) {
    const struct {
        int frame;
        Phases phases;
    } cases[] = {{0, {true, true}},   {7, {true, true}},    {8, {true, false}}, {15, {true, false}},
                 {16, {false, true}}, {24, {false, false}}, {32, {true, true}}};
    for (const auto &c : cases)
        EXPECT_EQ(vga::PhasesAtFrame(c.frame), c.phases) << "frame " << c.frame;
}

} // namespace
