// The terminal probe on the terminal machine, for the pseudo-terminal tests
// and benchmarks. It takes the programs' command line, so the tests can
// force an encoding or a colour depth.

#include "console/console.h"
#include "console/options.h"
#include "console/terminal/terminal.h"
#include "tests/terminal/probe_screen.h"

namespace {
constexpr options::Program kProbe = {"terminal_probe", "The terminal machine's test probe.", "no file"};
} // namespace

int main(int argc, char **argv) {
    console::StartConsoleOn(terminal::StartTerminal(options::ParseCommandLine(argc, argv, kProbe)));
    console::EndProgram(probe::RunProbe());
}
