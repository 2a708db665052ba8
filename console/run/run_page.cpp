// The programs' start in the web build: the page is the one machine there,
// and a page has no command line.

#include "console/console.h"
#include "console/machine.h"
#include "console/page/page.h"
#include "console/run/run.h"

namespace console {

void Run(const options::Options &, int (*program)()) {
    StartConsoleOn(page::StartPage());
    EndProgram(program());
}

} // namespace console
