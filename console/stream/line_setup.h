#pragma once
// What every line of a stream sets up on its descriptors and signals the
// same way: the raw modes of a terminal or pseudo-terminal, and a signal
// handler installed.

#include <termios.h>

namespace stream {

/* Every byte as it comes, no echo, no signals from keys, no changes to our
   bytes on the way out, eight bits; from the modes saved. */
termios RawModes(const termios &saved);

/* Installs handler for sig with flags (SA_RESTART, SA_RESETHAND, ...) and an
   empty mask. */
void InstallHandler(int sig, void (*handler)(int), int flags);

} // namespace stream
