#pragma once
// The terminal machine: the console shown on the controlling terminal of a
// Unix system (/dev/tty), for people. Raw keyboard, the cell grid sent as
// the changes since the last update, colours through the display palette,
// the speaker on the sound system, and the terminal restored on every way out.

namespace terminal {

/* Whether the terminal's own 16 colours carry the display palette. */
enum class PaletteChoice {
    Auto, /* Where the terminal answers a colour query at start. */
    On,   /* Always; colours the terminal did not report are reset to its defaults at the end. */
    Off,  /* Never: the cells are repainted in the colours of each palette frame. */
};

/* The palette mode that StartTerminal uses (Auto unless set). */
void UsePaletteMode(PaletteChoice choice);

/* Opens the controlling terminal, snapshots its modes, goes raw, installs
   the terminal machine and starts the console. Without a terminal it says so
   in one line on standard error and exits with code 1, touching nothing. */
void StartTerminal();

} // namespace terminal
