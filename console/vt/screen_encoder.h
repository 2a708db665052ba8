#pragma once
// The screen encoder: given what the terminal shows and the display it must
// show (cells, cursor and its shape, display palette), the bytes that bring the
// terminal up to date, and nothing more (the painting); in palette mode the
// cells take the 16 indexed colours and the display palette goes to the
// terminal's own 16 colours (the colour commands). Here too the session's
// own bytes: the takeover, the notices and the restore. It keeps no
// terminal of its own, so it can be tested and measured without one.
//
// This header is the encoder's whole interface; its parts have their own:
// encoding.h, output.h, glyphs.h, cursor_moves.h, pens.h,
// colour_commands.h, painting.h.

#include <cstddef>
#include <string_view>

#include "console/vt/capabilities.h"
#include "console/vt/colour_commands.h"
#include "console/vt/encoding.h"
#include "console/vt/glyphs.h"
#include "console/vt/output.h"
#include "console/vt/painting.h"

namespace vt {

/* Takes the terminal over: colours reset, terminal cleared, cursor home,
   autowrap off unless it stays; every cell is sent again by the next update. */
void EncodeTakeOver(const Encoding &encoding, ShownScreen &shown, Bytes &out);

/* The terminal cleared and the one-line notice that a terminal of
   columns x rows is too small, cut to the width; the cursor hidden. */
void EncodeNotice(int columns, int rows, ShownScreen &shown, Bytes &out);

/* The bytes that hand the terminal back, small enough for a signal
   handler to keep ready. */
struct RestoreSequence {
    char bytes[1024];
    std::size_t length;
    std::string_view View() const { return {bytes, length}; }
};

/* Hands the terminal back: colours reset, the cursor at column,row (left
   where it is for 0,0) and shown, in the terminal's default shape and
   autowrap on where the encoding changed them, then the modes the program
   changed at start handed back (modesOff); with colours, the terminal's
   colours as EncodeColoursBack gives them back. */
RestoreSequence EncodeRestore(const Encoding &encoding, int column, int row, std::string_view modesOff = {},
                              const ReportedColours *colours = nullptr);

/* A last word to an ANSI-BBS terminal before the line closes: colours
   reset, the notice on row 25 erased first, the cursor shown. */
void EncodeBbsNotice(std::string_view notice, Bytes &out);

} // namespace vt
