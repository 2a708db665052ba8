// The palette fader on the headless machine: every frame it sends is
// recorded with its virtual time and its 768 components.

#include "palette/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/screen.h"

namespace {

using testsupport::ScreenNow;

using console::kPaletteSize;
using headless::FirstTickAfter;
using headless::Micros;
using headless::TickTime;

bool AllBlack(const std::uint8_t *components) {
    return std::all_of(components, components + kPaletteSize, [](std::uint8_t c) { return c == 0; });
}

/* The display starts from a palette whose every component is value. */
void ShowUniformPalette(std::uint8_t value) {
    std::memset(console::Console.displayPalette, value, kPaletteSize);
}

enum class Fade { In, Out };

struct StepValue {
    int step;
    int component;
};

struct FadeCase {
    const char *name;
    std::uint8_t saved; /* Every saved component. */
    Fade fade;
    std::int16_t steps;
    std::vector<StepValue> expected; /* Components of chosen steps' frames. */
};

// clang-format off
const FadeCase kFadeCases[] = {
    {"fade in over one step: black, then the saved colour", 42, Fade::In, 1, {{0, 0}, {1, 42}}},
    {"fade out over 60 from 42", 42, Fade::Out, 60, {{60, 42}, {59, 41}, {30, 21}, {2, 1}, {1, 0}, {0, 0}}},
    {"63 half way through 60 steps truncates", 63, Fade::In, 60, {{0, 0}, {30, 31}, {59, 61}, {60, 63}}},
    {"63 over 2000 steps needs a 32-bit product", 63, Fade::Out, 2000,
     {{2000, 63}, {1999, 62}, {1041, 32}, {32, 1}, {31, 0}}},
    {"a component of 1 stays black until the last step", 1, Fade::In, 70, {{69, 0}, {70, 1}}},
};
// clang-format on

void PrintTo(const FadeCase &c, std::ostream *os) { *os << c.name; }

class FadeFrames : public ::testing::TestWithParam<FadeCase> {};

TEST_P(FadeFrames, EachStepScalesTheSavedPalette) {
    const FadeCase &c = GetParam();
    headless::HeadlessMachine &machine = headless::Reset();
    ShowUniformPalette(c.saved);
    palette::SavePalette();
    ASSERT_TRUE(machine.frames.empty()) << "saving waits for no retrace and sends nothing";

    if (c.fade == Fade::In)
        palette::FadeIn(c.steps);
    else
        palette::FadeOut(c.steps);

    ASSERT_EQ(machine.frames.size(), static_cast<std::size_t>(c.steps) + 1);
    for (const StepValue &e : c.expected) {
        // Fading in sends step 0 first; fading out sends step n first.
        const int index = c.fade == Fade::In ? e.step : c.steps - e.step;
        const std::uint8_t *frame = machine.frames[static_cast<std::size_t>(index)].components;
        for (int k = 0; k < kPaletteSize; ++k)
            ASSERT_EQ(frame[k], e.component) << "step " << e.step << ", component " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Palette, FadeFrames, ::testing::ValuesIn(kFadeCases),
                         [](const ::testing::TestParamInfo<FadeCase> &caseInfo) {
                             std::string name;
                             for (const char *p = caseInfo.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Palette, EveryEntryFadesFromItsOwnSavedColours) {
    headless::HeadlessMachine &machine = headless::Reset();
    palette::SavePalette(); // The standard VGA palette of a fresh display.
    palette::FadeOut(60);
    palette::FadeIn(1);

    ASSERT_EQ(machine.frames.size(), 61u + 2u);
    EXPECT_EQ(0, std::memcmp(machine.frames[0].components, console::kStandardVgaPalette, kPaletteSize));
    // Step 30 of 60: brown (entry 20: 42, 21, 0) becomes 21, 10, 0; white
    // (entry 63: 63, 63, 63) becomes 31 each; blue (entry 1: 0, 0, 42) 0, 0, 21.
    const std::uint8_t *halfWay = machine.frames[30].components;
    EXPECT_EQ(halfWay[3 * 20 + 0], 21);
    EXPECT_EQ(halfWay[3 * 20 + 1], 10);
    EXPECT_EQ(halfWay[3 * 20 + 2], 0);
    EXPECT_EQ(halfWay[3 * 63 + 0], 31);
    EXPECT_EQ(halfWay[3 * 1 + 2], 21);
    EXPECT_EQ(halfWay[3 * 1 + 0], 0);
    EXPECT_TRUE(AllBlack(machine.frames[60].components));
    EXPECT_TRUE(AllBlack(machine.frames[61].components));
    EXPECT_EQ(0, std::memcmp(machine.frames[62].components, console::kStandardVgaPalette, kPaletteSize));
    EXPECT_EQ(0, std::memcmp(console::Console.displayPalette, console::kStandardVgaPalette, kPaletteSize));
    EXPECT_EQ(0, std::memcmp(palette::SavedPalette, console::kStandardVgaPalette, kPaletteSize))
        << "fades never change the saved palette";
}

TEST(Palette, FadesBeforeAnySaveSendOnlyBlack) {
    headless::HeadlessMachine &machine = headless::Reset();
    palette::FadeIn(5);
    palette::FadeOut(5);
    palette::RestorePalette();
    ASSERT_EQ(machine.frames.size(), 6u + 6u + 1u);
    for (const headless::PaletteFrame &frame : machine.frames)
        EXPECT_TRUE(AllBlack(frame.components));
}

TEST(Palette, AFadeOutLeavesTheDisplayBlackUntilTheNextWrite) {
    headless::HeadlessMachine &machine = headless::Reset();
    palette::SavePalette();
    palette::FadeOut(3);
    console::PauseMs(500);
    console::WriteText("text");
    EXPECT_TRUE(AllBlack(console::Console.displayPalette));
    EXPECT_EQ(ScreenNow().Text(1, 1, 4), "text");
    ASSERT_EQ(machine.frames.size(), 4u);

    palette::RestorePalette();
    ASSERT_EQ(machine.frames.size(), 5u);
    EXPECT_EQ(0, std::memcmp(machine.frames[4].components, console::kStandardVgaPalette, kPaletteSize));

    palette::BlackPalette();
    ASSERT_EQ(machine.frames.size(), 6u);
    EXPECT_TRUE(AllBlack(machine.frames[5].components));
    EXPECT_TRUE(AllBlack(palette::WorkingPalette));
}

TEST(Palette, LoadingATableSendsItAndFadesStartFromIt) {
    headless::HeadlessMachine &machine = headless::Reset();
    palette::SavePalette();
    palette::FadeOut(2); // WorkingPalette ends black.
    std::uint8_t table[kPaletteSize];
    for (int k = 0; k < kPaletteSize; ++k)
        table[k] = static_cast<std::uint8_t>(k % 64);

    palette::LoadPalette(table);
    ASSERT_EQ(machine.frames.size(), 3u + 1u);
    EXPECT_EQ(0, std::memcmp(machine.frames[3].components, table, kPaletteSize));
    EXPECT_TRUE(AllBlack(palette::WorkingPalette)) << "loading leaves the working palette as it was";
    EXPECT_GT(machine.frames[3].time, machine.frames[2].time) << "a load waits for its own retrace";

    palette::FadeOut(2);
    ASSERT_EQ(machine.frames.size(), 4u + 3u);
    EXPECT_EQ(0, std::memcmp(machine.frames[4].components, table, kPaletteSize));
    EXPECT_EQ(machine.frames[5].components[63], 31); // 63 x 1 / 2
    EXPECT_EQ(machine.frames[5].components[3], 1);   // 3 x 1 / 2
}

TEST(Palette, AFadeTakesOneDisplayFramePerStepAndOneMore) {
    headless::HeadlessMachine &machine = headless::Reset();
    palette::SavePalette();
    palette::FadeOut(60);
    ASSERT_EQ(machine.frames.size(), 61u);
    for (std::size_t k = 0; k < machine.frames.size(); ++k)
        ASSERT_EQ(machine.frames[k].time, TickTime(static_cast<std::int64_t>(k) + 1)) << "frame " << k;
    EXPECT_EQ(machine.now, TickTime(61));

    // A frame after a pause goes out at the first retrace after it.
    console::PauseMs(1000);
    const Micros paused = machine.now;
    palette::FadeIn(1);
    ASSERT_EQ(machine.frames.size(), 63u);
    const std::int64_t nextTick = FirstTickAfter(paused);
    EXPECT_EQ(machine.frames[61].time, TickTime(nextTick));
    EXPECT_EQ(machine.frames[62].time, TickTime(nextTick + 1));
}

TEST(Palette, StepsBelowOneSendNothing) {
    headless::HeadlessMachine &machine = headless::Reset();
    palette::SavePalette();
    palette::FadeIn(0);
    palette::FadeOut(0);
    palette::FadeOut(-5);
    EXPECT_TRUE(machine.frames.empty());
    EXPECT_EQ(machine.now, 0);
}

} // namespace
