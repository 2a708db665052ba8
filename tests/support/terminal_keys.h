#pragma once
// The bytes a terminal sends for the keys of a key script: one table of the
// named keys as xterm and as SyncTERM send them, for every test that types
// into a real program (in a pseudo-terminal, or as a BBS caller).

#include <string>
#include <string_view>

namespace testsupport {

/* Whose bytes: xterm's (and most terminals'), or SyncTERM's, a BBS caller's
   terminal (Backspace as 8, Del as 127, its own End, PgUp, PgDn, Ins). */
enum class KeyDialect { Xterm, SyncTerm };

/* A script as the terminal sends it: named keys from the table, printable
   ASCII as such, a byte from 128 given by its number (or typed as such) as
   its code page 437 glyph in UTF-8 (utf8) or as the byte itself. Throws
   std::invalid_argument for a name the table lacks and for a control code
   not given by its name. */
std::string TerminalKeyBytes(std::string_view script, KeyDialect dialect, bool utf8 = true);

} // namespace testsupport
