#include "console/console.h"
#include "console/terminal/terminal.h"
#include "crewapp/crewapp.h"

int main() { terminal::StartTerminal(); console::EndProgram(crewapp::RunCrewapp()); }
