// What every machine shares: when the display's frame ticks fall, and how a
// palette component of 6 bits becomes 8 bits of RGB. The expected numbers are
// worked out by hand, not by the formulas under test.

#include "console/machine.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "console/colours.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;

TEST(FrameTicks, FallSeventyTimesASecondOnEitherClock) {
    const struct {
        std::int64_t tick, unitsPerSecond, time;
    } ticks[] = {
        {0, kNanosPerSecond, 0},
        {1, kNanosPerSecond, 14'285'714},
        {7, kNanosPerSecond, 100'000'000},
        {61, kNanosPerSecond, 871'428'571},
        {70, kNanosPerSecond, 1'000'000'000},
        {252'000, kNanosPerSecond, 3'600'000'000'000}, // an hour on
        {1, kMicrosPerSecond, 14'285},
        {2, kMicrosPerSecond, 28'571},
        {140, kMicrosPerSecond, 2'000'000},
    };
    for (const auto &t : ticks)
        EXPECT_EQ(console::FrameTickTime(t.tick, t.unitsPerSecond), t.time)
            << "tick " << t.tick << " at " << t.unitsPerSecond << " units a second";

    const struct {
        std::int64_t time, unitsPerSecond, next;
    } after[] = {
        {0, kNanosPerSecond, 1},
        {14'285'713, kNanosPerSecond, 1},
        {14'285'714, kNanosPerSecond, 2}, // a time on a tick waits for the next one
        {999'999'999, kNanosPerSecond, 70},
        {1'000'000'000, kNanosPerSecond, 71},
        {14'284, kMicrosPerSecond, 1},
        {14'285, kMicrosPerSecond, 2},
        {100'000, kMicrosPerSecond, 8},
    };
    for (const auto &a : after)
        EXPECT_EQ(console::FirstTickAfter(a.time, a.unitsPerSecond), a.next)
            << "after " << a.time << " at " << a.unitsPerSecond << " units a second";
}

TEST(Colours, SixBitComponentsScaleToTheNearestEightBitValue) {
    // component * 255 / 63, rounded to the nearest whole number.
    const struct {
        std::uint8_t component, scaled;
    } cases[] = {
        {0, 0},    {1, 4},    {2, 8},    {5, 20},   {10, 40},  {11, 45},  {21, 85},
        {31, 125}, {32, 130}, {42, 170}, {53, 215}, {60, 243}, {62, 251}, {63, 255},
    };
    for (const auto &c : cases)
        EXPECT_EQ(int{console::ScaleComponent(c.component)}, int{c.scaled})
            << "component " << int{c.component};

    // Text colour 14 shows palette entry 62.
    std::uint8_t palette[console::kPaletteSize] = {};
    palette[3 * 62] = 11;
    palette[3 * 62 + 1] = 32;
    palette[3 * 62 + 2] = 53;
    EXPECT_EQ(console::TextColourRgb(palette, 14), (console::Rgb{45, 130, 215}));
}

} // namespace
