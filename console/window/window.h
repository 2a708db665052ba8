#pragma once
// The window machine: the console as the PC's 80x25 VGA text screen in a
// window of its own, drawn pixel for pixel from the VGA font and the display
// palette, with the keyboard as a PC keyboard and the speaker on the sound
// system.

#include "console/machine.h"
#include "console/options.h"

namespace window {

/* How the 720x400 screen is shaped in the window. */
enum class Aspect {
    Native,    /* Square pixels: 720x400 and its whole multiples. */
    FourThree, /* Stretched to 4:3, as a CRT showed it. */
};

struct WindowSettings {
    Aspect aspect = Aspect::Native;
    bool sound = true; /* The speaker sounds; off: tones are kept silent. */
};

/* Reads the font, opens the window and returns the window machine. Without the font or a display it says so
   in one line on standard error and exits with code 1. */
console::Machine &StartWindow(const WindowSettings &settings);

/* Whether a program started without a choice should open a window: it has
   no terminal (/dev/tty cannot be opened) but a graphical display. */
bool WindowByDefault();

/* The window's settings of a program's command line. */
WindowSettings SettingsOf(const options::Options &chosen);

} // namespace window
