#include "console/console.h"
#include "console/options.h"
#include "console/terminal/terminal.h"
#include "zindle/zindle.h"

namespace {
constexpr options::Program kZindle = {"zindle", "The velmora network's application generator.",
                                      "XX-velm.app"};
} // namespace

int main(int argc, char **argv) {
    terminal::StartTerminal(options::ParseCommandLine(argc, argv, kZindle));
    console::EndProgram(zindle::RunZindle());
}
