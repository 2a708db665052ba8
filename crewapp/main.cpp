#include "console/console.h"
#include "console/door/door.h"
#include "console/options.h"
#include "console/terminal/terminal.h"
#include "crewapp/crewapp.h"

namespace {
constexpr options::Program kCrewapp = {"crewapp", "The Kestrovan mod group's application generator.",
                                       "XX-art.app, XX-dist.app or XX-modd.app"};
} // namespace

int main(int argc, char **argv) {
    const options::Options chosen = options::ParseCommandLine(argc, argv, kCrewapp);
    if (chosen.door)
        door::StartDoor(door::SettingsOf(chosen));
    else
        terminal::StartTerminal(chosen);
    console::EndProgram(crewapp::RunCrewapp());
}
