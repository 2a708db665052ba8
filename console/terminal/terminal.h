#pragma once
// The terminal machine: the console shown on the controlling terminal of a
// Unix system (/dev/tty), for people. Raw keyboard, the cell grid sent as
// the changes since the last update, colours through the display palette,
// the speaker on the sound system, and the terminal restored on every way out.

namespace terminal {

/* Opens the controlling terminal, snapshots its modes, goes raw, installs
   the terminal machine and starts the console. Without a terminal it says so
   in one line on standard error and exits with code 1, touching nothing. */
void StartTerminal();

} // namespace terminal
