#include "console/console.h"
#include "console/terminal/terminal.h"
#include "console/window/window.h"
#include "crewapp/crewapp.h"

int main(int argc, char **argv) {
    const window::WindowChoice choice = window::ParseWindowArguments(argc, argv);
    if (choice.window)
        window::StartWindow(choice.settings);
    else
        terminal::StartTerminal();
    console::EndProgram(crewapp::RunCrewapp());
}
