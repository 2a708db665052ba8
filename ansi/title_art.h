#pragma once
// crewapp's title art: stored ANSI lines drawn through the interpreter on
// rows 1 to 13 of a freshly cleared screen.

#include "console/short_text.h"

namespace ansi {

/* AnsiFeedText of the text, then WriteLineBreak straight to the console. */
void DrawArtLine(const console::ShortText &text);
/* DrawArtLine of every stored entry, first to last. */
void DrawTitleArt();

} // namespace ansi
