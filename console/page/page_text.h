#pragma once
// The screen as text for assistive technology: each row's characters as
// UTF-8, the drawing characters (boxes, shades, blocks) and the blanks
// between words read as one space, so a screen reader speaks the words on
// the screen and not the frames around them.

#include <cstdint>
#include <span>
#include <string>

#include "console/console.h"

namespace page {

/* The text of each of the screen's rows, ended by a newline; a row with no
   words is an empty line. */
std::string ScreenText(std::span<const std::uint8_t, console::kVideoBufferSize> cells);

} // namespace page
