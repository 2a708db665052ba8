#pragma once
// The exit codes that more than one part of the program gives, each spelt once.

#include <signal.h>

namespace console {

/* The program could not start (no terminal, a bad drop file, ...): one line on standard error. */
constexpr int kExitCannotStart = 1;
/* The command line was wrong. */
constexpr int kExitUsage = 2;
/* Ctrl+Break (or Ctrl+C) ended the program, as the PC's break handler ends it. */
constexpr int kExitBreak = 255;
/* The terminal, window or caller went away, as a hang-up ends a program; also a
   door's idle and time limits. */
constexpr int kExitGone = 128 + SIGHUP;
/* Ended by signal sig. */
constexpr int ExitBySignal(int sig) { return 128 + sig; }

} // namespace console
