#include "console/console.h"
#include "console/door/door.h"
#include "console/terminal/terminal.h"
#include "zindle/zindle.h"

int main(int argc, char **argv) {
    if (const auto door = door::DoorArguments(argc, argv))
        door::StartDoor(*door);
    else
        terminal::StartTerminal();
    console::EndProgram(zindle::RunZindle());
}
