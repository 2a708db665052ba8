// The machine chosen and the program run on it.

#include "console/run/run.h"

#include "console/console.h"
#include "console/door/door.h"
#include "console/machine.h"
#include "console/terminal/terminal.h"
#include "console/window/window.h"

namespace console {

namespace {

Machine &StartChosen(const options::Options &chosen) {
    if (chosen.door) return door::StartDoor(door::SettingsOf(chosen));
    // A window when asked for, or when there is a display but no terminal.
    if (chosen.window || window::WindowByDefault()) return window::StartWindow(window::SettingsOf(chosen));
    return terminal::StartTerminal(chosen);
}

} // namespace

void Run(const options::Options &chosen, int (*program)()) {
    StartConsoleOn(StartChosen(chosen));
    EndProgram(program());
}

} // namespace console
