#pragma once
// crewapp's title art: stored ANSI lines drawn through the interpreter on
// rows 1 to 13 of a freshly cleared screen. The picture is kept readable in
// ansi/title_art.txt; tools/title_art.py turns it into the stored lines.

#include <span>

#include "console/short_text.h"

namespace ansi {

/* The stored lines, first to last: each starts a screen row, or goes on
   with the row above after ESC[A and ESC[nC. */
extern const std::span<const console::ShortText> TitleArtLines;

/* AnsiFeedText of the text, then WriteLineBreak straight to the console. */
void DrawArtLine(const console::ShortText &text);
/* DrawArtLine of every stored entry, first to last. */
void DrawTitleArt();

} // namespace ansi
