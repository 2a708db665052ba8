#include "console/console.h"
#include "console/door/door.h"
#include "console/options.h"
#include "console/terminal/terminal.h"
#include "console/window/window.h"
#include "crewapp/crewapp.h"

namespace {
constexpr options::Program kCrewapp = {"crewapp", "The Kestrovan mod group's application generator.",
                                       "XX-art.app, XX-dist.app or XX-modd.app"};
} // namespace

int main(int argc, char **argv) {
    const options::Options chosen = options::ParseCommandLine(argc, argv, kCrewapp);
    if (chosen.door) door::StartDoor(door::SettingsOf(chosen));
    // A window when asked for, or when there is a display but no terminal.
    else if (chosen.window || window::WindowByDefault())
        window::StartWindow(window::SettingsOf(chosen));
    else
        terminal::StartTerminal(chosen);
    console::EndProgram(crewapp::RunCrewapp());
}
