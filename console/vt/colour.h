#pragma once
// Colours as the terminal gets them. A text colour goes through the
// attribute controller's map to a display palette entry, whose 6-bit
// components scale to 8-bit RGB; the terminal is then sent that RGB, the
// nearest of the 256-colour cube and grey ramp, or the nearest of the 16
// ANSI colours, as its colour mode allows.

#include <cstdint>

#include "console/colours.h"
#include "console/console.h"

namespace vt {

enum class ColourMode {
    Ansi16,     /* The 16 ANSI colours (SGR 30-37, 90-97, 40-47, 100-107). */
    Indexed256, /* xterm's 256 colours (SGR 38;5;n and 48;5;n). */
    TrueColour, /* 24-bit colour (SGR 38;2;r;g;b and 48;2;r;g;b). */
};

using console::Rgb;

/* The colour mode that TERM and COLORTERM announce (either may be null). */
ColourMode ColourModeFor(const char *term, const char *colorterm);

/* Nearest entry 16-255 of the 256-colour cube and grey ramp. */
int Nearest256(Rgb colour);
/* Nearest PC colour 0-15, by the colours of the standard palette. */
int Nearest16(Rgb colour);
/* Nearest of the PC colours 0 to count-1, by the colours of the standard palette. */
int NearestPcColour(Rgb colour, int count);

/* What a colour is sent as in a mode: 0xRRGGBB, an index 16-255, or a PC colour 0-15. */
std::uint32_t TerminalColour(ColourMode mode, Rgb colour);

} // namespace vt
