#pragma once
// The colour facts of the PC text screen that every realisation shares: the
// attribute controller's map from text colour to palette entry, the scaling
// of a palette entry's 6-bit components to 8-bit RGB, and the order of the
// ANSI colours against the PC's.

#include <cstdint>
#include <span>

#include "console/console.h"

namespace console {

/* The attribute controller's default map: text colour -> palette entry. */
inline constexpr std::uint8_t kPaletteEntryOfColour[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                           56, 57, 58, 59, 60, 61, 62, 63};

/* The eight ANSI colours in ANSI order (1 red, 4 blue) as PC colours (1
   blue, 4 red). The two orders differ by swapping 1 with 4 and 3 with 6, so
   the same table also gives the ANSI colour of a PC colour. */
inline constexpr std::uint8_t kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
static_assert([] {
    for (int c = 0; c < 8; ++c)
        if (kPcColourOfAnsi[kPcColourOfAnsi[c]] != c) return false;
    return true;
}());

/* The ANSI colour index 0-15 (as SGR 30-37 give 0-7, 90-97 give 8-15) of PC colour 0-15. */
constexpr int AnsiIndexOfPcColour(int colour) { return (colour & 8) | kPcColourOfAnsi[colour & 7]; }

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb &) const = default;
};

/* A 6-bit palette component as 8 bits, rounded: 0 -> 0, 42 -> 170, 63 -> 255. */
constexpr std::uint8_t ScaleComponent(std::uint8_t component) {
    return static_cast<std::uint8_t>(((component & 0x3F) * 255 + 31) / 63);
}

/* Palette entry 0-255 as RGB. */
constexpr Rgb PaletteEntryRgb(std::span<const std::uint8_t, kPaletteSize> palette, int entry) {
    const std::size_t at = 3 * static_cast<std::size_t>(entry & 0xFF);
    return {ScaleComponent(palette[at]), ScaleComponent(palette[at + 1]), ScaleComponent(palette[at + 2])};
}

/* Text colour 0-15 as RGB through the given display palette. */
constexpr Rgb TextColourRgb(std::span<const std::uint8_t, kPaletteSize> palette, int colour) {
    return PaletteEntryRgb(palette, kPaletteEntryOfColour[colour & 15]);
}

} // namespace console
