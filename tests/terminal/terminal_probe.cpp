// The terminal probe on the terminal machine, for the pseudo-terminal tests
// and benchmarks.

#include "console/console.h"
#include "console/terminal/terminal.h"
#include "tests/terminal/probe_screen.h"

int main() {
    terminal::StartTerminal();
    console::EndProgram(probe::RunProbe());
}
