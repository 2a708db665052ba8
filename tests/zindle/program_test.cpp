// The main sequence: the fades and pauses in virtual time, and the two
// ends of the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "tests/zindle/scenario.h"
#include "zindle/zindle.h"

namespace {

using namespace scenario;

class Program : public ZindleRun {
  protected:
    bool IsStandard(std::size_t frame) const {
        return std::memcmp(machine->frames.at(frame).components, console::kStandardVgaPalette,
                           console::kPaletteSize) == 0;
    }
    bool IsBlack(std::size_t frame) const {
        const std::uint8_t *c = machine->frames.at(frame).components;
        return std::all_of(c, c + console::kPaletteSize, [](std::uint8_t v) { return v == 0; });
    }
    /* The frames from first on go out at consecutive ticks from tick on. */
    void ExpectConsecutiveFrames(std::size_t first, std::size_t count, std::int64_t tick) const {
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(machine->frames.at(first + k).time, TickTime(tick + static_cast<std::int64_t>(k)))
                << "frame " << first + k;
    }
    /* A fade out over steps and in over 1, from first on. */
    void ExpectOutAndIn(std::size_t first, std::size_t steps) const {
        EXPECT_TRUE(IsStandard(first));
        EXPECT_FALSE(IsStandard(first + 1));
        // White (entry 63) half way: the fade out's frame k is its step steps - k.
        const std::size_t step = steps - steps / 2;
        EXPECT_EQ(machine->frames.at(first + steps / 2).components[3 * 63], 63 * step / steps);
        EXPECT_TRUE(IsBlack(first + steps));
        EXPECT_TRUE(IsBlack(first + steps + 1));
        EXPECT_TRUE(IsStandard(first + steps + 2));
    }
};

TEST_F(Program, StartsWithAFadeOutOverSixtyStepsAndInOverOne) {
    RunUntilWaiting("");
    ASSERT_EQ(machine->frames.size(), 61u + 2u);
    ExpectConsecutiveFrames(0, 63, 1);
    ExpectOutAndIn(0, 60);
    EXPECT_EQ(machine->now, TickTime(63)) << "the form waits for its first key right after the fades";
    EXPECT_EQ(ScreenNow().Char(2, 10), 0xDA) << "the form is drawn";
}

TEST_F(Program, AfterASavePausesThreeAndAHalfSecondsThenFadesOverSeventySteps) {
    EXPECT_EQ(RunToEnd("<esc>ab<enter>"), 0);
    ASSERT_EQ(machine->frames.size(), 63u + 71u + 2u);
    const std::int64_t endFade = FirstTickAfter(TickTime(63) + 2'000'000 + 1'500'000);
    ExpectConsecutiveFrames(63, 73, endFade);
    ExpectOutAndIn(63, 70);
    EXPECT_EQ(machine->now, TickTime(endFade + 72));
    EXPECT_TRUE(IsStandard(machine->frames.size() - 1)) << "the palette is back for the upload screen";
}

TEST_F(Program, AfterAnAbortPausesOneAndAHalfSecondsThenFades) {
    EXPECT_EQ(RunToEnd("abc<alt-a>"), 0);
    ASSERT_EQ(machine->frames.size(), 63u + 73u);
    const std::int64_t endFade = FirstTickAfter(TickTime(63) + 1'500'000);
    ExpectConsecutiveFrames(63, 73, endFade);
    ExpectOutAndIn(63, 70);
}

TEST_F(Program, AnAbortLeavesOnlyTheMessageOnTheTopRow) {
    EXPECT_EQ(RunToEnd("<down>x<alt-a>"), 0);
    const testsupport::Screen now = ScreenNow();
    EXPECT_EQ(now.Text(1, 1, 17), "zindle aborted...");
    for (int column = 1; column <= 14; ++column)
        EXPECT_EQ(now.Attr(column, 1), 0x0F);
    for (int column = 15; column <= 17; ++column)
        EXPECT_EQ(now.Attr(column, 1), 0x08);
    for (int column = 18; column <= 80; ++column) {
        EXPECT_EQ(now.Char(column, 1), ' ');
        EXPECT_EQ(now.Attr(column, 1), 0x07);
    }
    for (int row = 2; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(now.Char(column, row), ' ') << column << "," << row;
            ASSERT_EQ(now.Attr(column, row), 0x07) << column << "," << row;
        }
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 2);
    EXPECT_EQ(console::Console.cursorShape.start, console::kUnderlineCursor.start);
    EXPECT_TRUE(Files().empty());
}

TEST_F(Program, AConfirmedAbortEndsAsAltADoes) {
    EXPECT_EQ(RunToEnd("abc<esc><enter>y"), 0);
    EXPECT_TRUE(zindle::AbortRequested);
    EXPECT_FALSE(zindle::SaveRequested);
    EXPECT_EQ(ScreenNow().Text(1, 1, 17), "zindle aborted...");
    EXPECT_EQ(ScreenNow().RowText(2), std::string(80, ' '));
    EXPECT_TRUE(Files().empty());
}

} // namespace
