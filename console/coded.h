#pragma once
// The colour-code writer: short texts with embedded colour codes ("|" and two
// decimal digits, "@X" and two capital hex digits, each setting the whole
// TextAttribute) stored straight into VideoBuffer. It never wraps or scrolls
// and moves the cursor once, at the end.

#include <cstdint>

#include "console/short_text.h"

namespace console {

/* Shows text at the cursor with its codes applied; the cursor ends right
   after the last character shown, or stays put when that passes column 80. */
void WriteCoded(ShortText text);
/* WriteCoded of text and a carriage return, then WriteLineBreak. */
void WriteCodedLine(ShortText text);
/* Stores run in TextAttribute from (column, row), 1-based, cut after column
   80; the cursor does not move. */
void PutCellRun(std::uint8_t column, std::uint8_t row, const ShortText &run);

} // namespace console
