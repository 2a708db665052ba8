// The crewapp scenario fixture.

#include "tests/crewapp/scenario.h"

#include "console/console.h"
#include "crewapp/crewapp.h"
#include "crewapp/menu.h"

namespace scenario {

void CrewappScenario::Restart() {
    machine_ = &headless::Reset();
    machine_->logWaits = true;
}

int CrewappScenario::Run() {
    // As the program's main does: the code that the main sequence returns
    // goes to the console's one way out.
    return headless::Run([]() -> int { console::EndProgram(crewapp::RunCrewapp()); });
}

int CrewappScenario::RunMenuOnly() {
    return headless::Run([] {
        crewapp::RunMenu();
        return 0;
    });
}

} // namespace scenario
