// The console operations over the headless machine.

#include "console/console.h"

#include <gtest/gtest.h>

#include "console/headless/headless.h"
#include "tests/support/screen.h"

namespace {

using testsupport::ScreenNow;

TEST(Console, StartsBlankInLightGreyWithTheStandardPalette) {
    headless::Reset();
    EXPECT_EQ(console::TextAttribute, 0x07);
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 1);
    EXPECT_EQ(ScreenNow().Char(80, 25), ' ');
    EXPECT_EQ(ScreenNow().Attr(80, 25), 0x07);
    // Entry 20 is the brown of text colour 6; 56-63 the light colours.
    const std::uint8_t *p = console::Console.displayPalette;
    EXPECT_EQ((std::vector<int>{p[60], p[61], p[62]}), (std::vector<int>{42, 21, 0}));
    EXPECT_EQ((std::vector<int>{p[3 * 63], p[3 * 63 + 1], p[3 * 63 + 2]}), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ((std::vector<int>{p[3 * 57], p[3 * 57 + 1], p[3 * 57 + 2]}), (std::vector<int>{21, 21, 63}));
    EXPECT_EQ((std::vector<int>{p[3 * 4], p[3 * 4 + 1], p[3 * 4 + 2]}), (std::vector<int>{42, 0, 0}));
}

TEST(Console, PlaceCursorIgnoresPositionsOutsideTheWindow) {
    const struct {
        int column, row;
        bool moves;
    } cases[] = {{1, 1, true}, {80, 25, true}, {0, 5, false}, {81, 5, false}, {5, 0, false}, {5, 26, false}};
    for (const auto &c : cases) {
        headless::Reset();
        console::PlaceCursor(40, 12);
        console::PlaceCursor(c.column, c.row);
        EXPECT_EQ(console::CursorColumn(), c.moves ? c.column : 40) << c.column << "," << c.row;
        EXPECT_EQ(console::CursorRow(), c.moves ? c.row : 12) << c.column << "," << c.row;
    }
}

TEST(WriteText, TeletypeControlsWrapAndScroll) {
    headless::HeadlessMachine &machine = headless::Reset();
    console::PlaceCursor(79, 1);
    console::WriteText("abc");
    EXPECT_EQ(ScreenNow().Text(79, 1, 2), "ab");
    EXPECT_EQ(ScreenNow().Char(1, 2), 'c');
    EXPECT_EQ(console::CursorColumn(), 2);

    console::WriteText("\r");
    EXPECT_EQ(console::CursorColumn(), 1);
    console::PlaceCursor(5, 3);
    console::WriteText("\n");
    EXPECT_EQ(console::CursorColumn(), 5);
    EXPECT_EQ(console::CursorRow(), 4);
    console::WriteText("xy\b\bz");
    EXPECT_EQ(ScreenNow().Text(5, 4, 2), "zy") << "backspace moves left, erasing nothing";
    console::PlaceCursor(1, 6);
    console::WriteText("\b\a");
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(ScreenNow().Char(1, 6), ' ') << "BEL shows nothing";

    // Writing past the last cell scrolls, blanking row 25 in the attribute of the moment.
    console::PlaceCursor(80, 25);
    console::TextAttribute = 0x1E;
    console::WriteText("!");
    EXPECT_EQ(ScreenNow().Char(80, 24), '!');
    EXPECT_EQ(ScreenNow().Char(1, 1), 'c') << "row 2 moved up to row 1";
    EXPECT_EQ(ScreenNow().Attr(1, 25), 0x1E);
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 25);
}

TEST(Console, ClearingAndDeletingLines) {
    headless::Reset();
    for (int row = 1; row <= 25; ++row) {
        console::PlaceCursor(1, row);
        console::WriteText(std::string(1, static_cast<char>('A' + row - 1)));
    }
    console::TextAttribute = 0x4F;
    console::PlaceCursor(1, 3);
    console::ClearLineEnd();
    EXPECT_EQ(ScreenNow().Char(1, 3), ' ');
    EXPECT_EQ(ScreenNow().Attr(80, 3), 0x4F);
    EXPECT_EQ(console::CursorColumn(), 1);

    console::PlaceCursor(7, 10);
    console::DeleteLine();
    EXPECT_EQ(ScreenNow().Char(1, 10), 'K');
    EXPECT_EQ(ScreenNow().Char(1, 24), 'Y');
    EXPECT_EQ(ScreenNow().Char(1, 25), ' ');
    EXPECT_EQ(ScreenNow().Attr(1, 25), 0x4F);
    EXPECT_EQ(ScreenNow().Char(1, 9), 'I');
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 10);

    console::PlaceCursor(1, 25);
    console::DeleteLine();
    EXPECT_EQ(ScreenNow().Char(1, 24), 'Y') << "on the last row only that row is blanked";

    console::TextAttribute = 0x20;
    console::ClearWindow();
    EXPECT_EQ(ScreenNow().Char(1, 1), ' ');
    EXPECT_EQ(ScreenNow().Attr(40, 13), 0x20);
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 1);
}

TEST(Console, ForegroundAndBackground) {
    const struct {
        std::uint8_t before;
        bool foreground;
        int c;
        std::uint8_t after;
    } cases[] = {
        {0x17, true, 14, 0x1E}, {0x97, true, 4, 0x14},        {0x17, true, 16 + 4, 0x94},
        {0x17, true, 31, 0x9F}, {0x17, true, 128 + 12, 0x9C}, {0x8E, false, 4, 0xCE},
        {0x0E, false, 9, 0x1E}, {0xF1, false, 0, 0x81},
    };
    for (const auto &c : cases) {
        headless::Reset();
        console::TextAttribute = c.before;
        if (c.foreground)
            console::SetForeground(c.c);
        else
            console::SetBackground(c.c);
        EXPECT_EQ(console::TextAttribute, c.after) << std::hex << int(c.before) << " " << std::dec << c.c;
    }
}

TEST(Console, PausesTonesAndTextModeOnTheVirtualMachine) {
    headless::HeadlessMachine &machine = headless::Reset();
    console::PauseMs(0);
    EXPECT_EQ(machine.now, 0);
    console::ToneOn(440);
    console::PauseMs(250);
    console::ToneOn(18); // Too low: ignored, 440 goes on.
    console::PauseMs(50);
    console::ToneOff();
    ASSERT_EQ(machine.tones.size(), 1u);
    EXPECT_EQ(machine.tones[0].hz, 440);
    EXPECT_EQ(machine.tones[0].length, 300'000);

    console::TextAttribute = 0x4E;
    console::PlaceCursor(9, 9);
    console::WriteText("x");
    console::SetColourTextMode();
    EXPECT_EQ(console::TextAttribute, 0x07);
    EXPECT_EQ(ScreenNow().Char(9, 9), ' ');
    EXPECT_EQ(ScreenNow().Attr(9, 9), 0x07);
    EXPECT_EQ(console::CursorColumn(), 1);
}

TEST(Console, CtrlBreakActsAtTheNextKeyReadOrText) {
    for (bool atKeyRead : {true, false}) {
        SCOPED_TRACE(atKeyRead ? "key read" : "text output");
        headless::HeadlessMachine &machine = headless::Reset();
        machine.keys = {'a'};
        console::PlaceCursor(5, 10);
        console::TextAttribute = 0x0C;
        const int code = headless::Run([&] {
            machine.PressBreak();
            console::PlaceCursor(5, 10); // Operations other than those two go on.
            if (atKeyRead)
                console::NextKey();
            else
                console::WriteText("more");
            return 0;
        });
        EXPECT_EQ(code, 255);
        EXPECT_EQ(ScreenNow().Text(5, 10, 4), "^C  ");
        EXPECT_EQ(ScreenNow().Attr(5, 10), 0x0C);
        EXPECT_EQ(console::CursorColumn(), 1);
        EXPECT_EQ(console::CursorRow(), 11);
        EXPECT_EQ(machine.nextKeyIndex, 0u);
    }
}

TEST(Console, RunTimeErrorReportsAtTheCursorAndEndsWithItsCode) {
    for (int code : {3, 5, 101}) {
        headless::Reset();
        console::PlaceCursor(1, 19);
        const int exitCode = headless::Run([&]() -> int { console::RunTimeError(code); });
        EXPECT_EQ(exitCode, code);
        char expected[40];
        std::snprintf(expected, sizeof expected, "Runtime error %03d at 0001:02A4.", code);
        EXPECT_EQ(ScreenNow().Text(1, 19, 32), std::string(expected) + " ");
        EXPECT_EQ(console::CursorRow(), 20);
        EXPECT_EQ(console::CursorColumn(), 1);
    }
}

TEST(Console, DisplayPaletteFramesFollowTheRetrace) {
    headless::HeadlessMachine &machine = headless::Reset();
    std::uint8_t palette[console::kPaletteSize];
    console::ReadDisplayPalette(palette);
    palette[0] = 63;
    console::WaitRetrace();
    console::WriteDisplayPalette(palette);
    console::WaitRetrace();
    console::WriteDisplayPalette(palette);
    ASSERT_EQ(machine.frames.size(), 2u);
    EXPECT_EQ(machine.frames[0].time, 14'285);
    EXPECT_EQ(machine.frames[1].time, 28'571);
    EXPECT_EQ(machine.frames[1].components[0], 63);
    // A pause in between moves the next frame to the tick after it.
    console::PauseMs(100);
    console::WaitRetrace();
    EXPECT_EQ(machine.now, 10 * 1'000'000 / 70) << "a pause ending on a tick waits for the next one";
}

} // namespace
