#pragma once
// Time as every machine counts it: the monotonic clock in nanoseconds, the
// units it is converted with, and the display's 70 Hz frame ticks. The
// headless machine keeps its own virtual clock in the same frame ticks.

#include <time.h>

#include <cstdint>

namespace console {

using Nanos = std::int64_t;
constexpr Nanos kNanosPerSecond = 1'000'000'000;
constexpr Nanos kNanosPerMs = 1'000'000;

/* The monotonic clock. */
Nanos Now();
/* A time or a span of the clock as a timespec. */
timespec ToTimespec(Nanos t);
/* A span in whole milliseconds, rounded up (a wait never ends early); 0 for none left. */
constexpr int CeilMs(Nanos span) {
    return span <= 0 ? 0 : static_cast<int>((span + kNanosPerMs - 1) / kNanosPerMs);
}

/* The display runs at 70 frames a second; frame tick k begins at
   floor(k * unitsPerSecond / 70) on the machine's clock. */
constexpr int kFramesPerSecond = 70;
constexpr std::int64_t FrameTickTime(std::int64_t tick, std::int64_t unitsPerSecond) {
    return tick * unitsPerSecond / kFramesPerSecond;
}
/* The first frame tick that begins strictly after t. */
constexpr std::int64_t FirstTickAfter(std::int64_t t, std::int64_t unitsPerSecond) {
    std::int64_t tick = t * kFramesPerSecond / unitsPerSecond;
    while (FrameTickTime(tick, unitsPerSecond) <= t)
        ++tick;
    return tick;
}
/* When the first frame tick strictly after now begins, for ticks counted from base. */
constexpr std::int64_t NextFrameTick(std::int64_t base, std::int64_t now, std::int64_t unitsPerSecond) {
    return base + FrameTickTime(FirstTickAfter(now - base, unitsPerSecond), unitsPerSecond);
}

} // namespace console
