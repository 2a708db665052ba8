#pragma once
// The terminal's colours as commands, apart from the cells: its 16 colours
// set to the display palette (OSC 4, or the Linux console's ESC ] P), its
// default colours (OSC 10, 11), and all of them given back at the end as it
// reported them; the Linux console's colours as reported colours.

#include <cstdint>
#include <span>
#include <string_view>

#include "console/machine.h"
#include "console/vt/capabilities.h"
#include "console/vt/encoding.h"
#include "console/vt/output.h"

namespace vt {

/* One OSC 4 sequence that sets those of the 16 terminal colours that differ
   from what shown says they are, or on the Linux console an ESC ] P for
   each, then the redraw where the encoding asks for one; nothing when none
   differs. Returns whether any was set: then EndColourChange, where no
   other byte follows in the same write. */
bool EncodeColours(const ColourValue (&want)[16], const Encoding &encoding, ShownColours &shown, Bytes &out);
/* After a change of the 16 colours that no other byte follows at once:
   kShowColourChange for a terminal that takes xterm's colour values (xterm
   shows the change only once it reads a byte after it). */
void EndColourChange(const Encoding &encoding, Bytes &out);

/* The display palette as the 16 terminal colours, by ANSI index: each text
   colour's entry of the attribute map, 8 bits a component. */
void DisplayColours(const console::Display &display, ColourValue (&slots)[16]);

/* The Linux console's 16 colours as reported colours, each known and
   spelt "rrggbb": from its colour map (GIO_CMAP: red, green and blue of 8
   bits, in ANSI order), or without one the standard VGA colours it starts
   with. */
ReportedColours LinuxConsoleColours(std::span<const std::uint8_t, 48> map);
ReportedColours LinuxConsoleColours();

/* A colour written as an X11 colour value, "rgb:" and the components in hex;
   short: "#RRGGBB", each component rounded to 8 bits, as xterm's colour parser takes it. */
void AppendColourValue(const ColourValue &colour, Bytes &out, bool short_ = false);

/* The terminal's default foreground or background colour (OSC 10, 11) set to
   a colour, or to a colour value as the terminal spelt it. */
enum class DefaultColour { Foreground, Background };
void EncodeDefaultColour(DefaultColour which, const ColourValue &colour, const Encoding &encoding,
                         Bytes &out);
void EncodeDefaultColour(DefaultColour which, std::string_view value, Bytes &out);

/* A terminal's colours after palette mode: its 16 colours set back to
   what it reported, or to its own (OSC 104) where it reported none; its
   default colours likewise (OSC 10, 11), or reset (OSC 110, 111) where it
   reported none and the encoding resets them. On the Linux console its own
   colours (ESC ] R) where it reported none, then those it reported. */
void EncodeColoursBack(const Encoding &encoding, const ReportedColours &colours, Bytes &out);

} // namespace vt
