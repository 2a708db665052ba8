#include "console/console.h"
#include "console/door/door.h"
#include "console/options.h"
#include "console/terminal/terminal.h"
#include "zindle/zindle.h"

namespace {
constexpr options::Program kZindle = {"zindle", "The velmora network's application generator.",
                                      "XX-velm.app"};
} // namespace

int main(int argc, char **argv) {
    const options::Options chosen = options::ParseCommandLine(argc, argv, kZindle);
    if (chosen.door)
        door::StartDoor(door::SettingsOf(chosen));
    else
        terminal::StartTerminal(chosen);
    console::EndProgram(zindle::RunZindle());
}
