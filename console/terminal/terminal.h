#pragma once
// The terminal machine: the console shown on the controlling terminal of a
// Unix system (/dev/tty), for people. Raw keyboard, the cell grid sent as
// the changes since the last update, colours through the display palette,
// the speaker on the sound system, and the terminal restored on every way out.

#include "console/machine.h"
#include "console/options.h"

namespace terminal {

/* Opens the controlling terminal, snapshots its modes, goes raw and
   returns the terminal machine, with the encoding, colours, palette mode
   and sound the options force. Without a terminal it says so in one line
   on standard error and exits with code 1, touching nothing. */
console::Machine &StartTerminal(const options::Options &options);

} // namespace terminal
