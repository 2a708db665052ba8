#pragma once
// The door machine: the console served to a BBS caller. The board starts the
// program with the caller's connection on standard input and output (or
// hands it a socket, named in a DOOR32.SYS drop file; or a door server's
// inetd or socket unit starts it on an rlogin connection) and expects ANSI-BBS
// output: code page 437, or UTF-8 where the caller's terminal is measured
// to decode it. No terminal modes, no /dev/tty, no terminal signals: the
// screen is always 80x25. Each caller's files go into a folder
// of their own; a hang-up, the idle limit or the caller's time running out
// ends the program.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/options.h"

namespace door {

struct DoorSettings {
    std::string dropFile; /* DOOR32.SYS, or a folder holding it; empty: none. */
    int idleMinutes = 10; /* No key for this long ends the program. */
    /* Glyphs and typed characters as UTF-8 (true) or code page 437 (false);
       unset: as the caller's terminal is measured at start, code page 437
       where it does not answer. */
    std::optional<bool> utf8;
    /* The caller's own 16 colours as the display palette: where its
       terminal answers the colour query at start (auto), always, or never. */
    options::Palette palette = options::Palette::Auto;
    /* How long a minute of the idle and time limits lasts: a minute, except
       for tests that run the limits on a quicker clock. */
    std::int64_t nanosPerMinute = 60'000'000'000;
    /* The caller comes over rlogin on standard input, a socket of its own
       (inetd, a systemd socket unit): the handle from its handshake. */
    bool rlogin = false;
    /* The addresses an rlogin caller may come from; empty: this host only. */
    std::vector<options::AddressRange> allowed;
    /* How long an rlogin client has for its handshake. */
    int handshakeMs = 10000;
};

/* The door's settings from the command line. */
DoorSettings SettingsOf(const options::Options &chosen);

/* Reads the drop file (or lets the rlogin caller in), moves into the
   caller's folder and returns the door machine; it ends with
   console::kExitGone after a hang-up and after the idle or time limit. A
   missing or malformed drop file, a socket that is no caller's connection,
   or a folder that cannot be made: one line on standard error and exit
   code 1, nothing sent. An rlogin caller from an address not allowed, or
   without a handshake that names a handle: told so as rlogind tells it, one
   line, exit code 1, nothing made. A caller without ANSI gets one line
   saying so, then the program ends with code 0. */
console::Machine &StartDoor(const DoorSettings &settings);

} // namespace door
