#pragma once
// The painting: the changes that bring the terminal from what it shows to
// the display, cell by cell. Only changed cells, the cheapest cursor move
// (or the cells on the way written again), a row or a whole frame one pen
// at a time where that is shorter, runs of blanks erased and repeated
// glyphs repeated where the terminal can; each way of painting a row, and
// a frame after a whole-screen erase, is tried in a buffer of its own, and
// only the cheapest reaches the output.

#include "console/machine.h"
#include "console/vt/encoding.h"
#include "console/vt/output.h"

namespace vt {

/* The changes that bring the terminal from shown to the display (the 16
   colours in palette mode, the cells, the cursor and its shape); shown is
   updated to match. */
void EncodeUpdate(const console::Display &display, const Encoding &encoding, ShownScreen &shown, Bytes &out);
/* The same for settings not resolved yet (tests, benchmarks). */
void EncodeUpdate(const console::Display &display, const EncoderSettings &settings, ShownScreen &shown,
                  Bytes &out);

} // namespace vt
