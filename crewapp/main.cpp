#include "console/console.h"
#include "console/options.h"
#include "console/terminal/terminal.h"
#include "crewapp/crewapp.h"

namespace {
constexpr options::Program kCrewapp = {"crewapp", "The Kestrovan mod group's application generator.",
                                       "XX-art.app, XX-dist.app or XX-modd.app"};
} // namespace

int main(int argc, char **argv) {
    terminal::StartTerminal(options::ParseCommandLine(argc, argv, kCrewapp));
    console::EndProgram(crewapp::RunCrewapp());
}
