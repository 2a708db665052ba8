#pragma once
// The terminal's own colours in its colour sequences: X11 colour
// values read and scaled, and the answers to the colour queries
// (OSC 4, 10, 11) taken into the reported colours.

#include <string_view>

#include "console/vt/capabilities.h"

namespace vt {

/* An answer's body (between ESC ] and its end: "4;1;rgb:cdcd/0000/0000",
   "11;rgb:0/0/0") taken into colours; false when it is no colour answer. */
bool TakeColourAnswer(std::string_view body, ReportedColours &colours);

/* "rgb:h/h/h" with 1 to 4 hex digits a component as 16-bit components; false when it is not that form. */
bool ParseColourValue(std::string_view text, ColourValue &colour);

/* A colour scaled by numerator / denominator, written with two digits a component. */
ColourValue ScaleColour(const ColourValue &colour, long numerator, long denominator);

} // namespace vt
