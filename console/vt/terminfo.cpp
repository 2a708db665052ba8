// The terminal's description from the system's terminfo library.

#include "console/vt/probe.h"

// Last: term.h defines every capability's name as a macro.
#include <curses.h>
#include <term.h>

namespace vt {

void ReadTerminfo(const char *term, TerminalCapabilities &capabilities) {
    if (!term || !*term) return;
    TERMINAL *const before = cur_term;
    int error = 0;
    // fd -1: only the description is read; the terminal is left alone.
    if (setupterm(term, -1, &error) != OK) {
        set_curterm(before);
        return;
    }
    capabilities.described = true;
    capabilities.colours = tigetnum("colors");
    const auto flag = [](const char *name) { return tigetflag(name) > 0; };
    capabilities.directColour = flag("RGB") || flag("Tc");
    capabilities.backColourErase = flag("bce");
    const char *rep = tigetstr("rep");
    capabilities.repeat = rep != nullptr && rep != reinterpret_cast<char *>(-1);
    TERMINAL *const ours = set_curterm(before);
    del_curterm(ours);
}

} // namespace vt
