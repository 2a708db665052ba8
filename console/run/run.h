#pragma once
// The one start of both programs: the machine the command line asks for
// (a BBS door, a window, or the terminal), the console started on it, the
// program run and its exit code given. Above every machine, so that the
// console and the machines never call up into each other.

#include "console/options.h"

namespace console {

/* Starts the machine chosen, runs program on it and ends with its exit code. */
[[noreturn]] void Run(const options::Options &chosen, int (*program)());

} // namespace console
