#include "console/console.h"
#include "console/terminal/terminal.h"
#include "zindle/zindle.h"

int main() { terminal::StartTerminal(); console::EndProgram(zindle::RunZindle()); }
