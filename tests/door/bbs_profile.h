#pragma once
// What an ANSI-BBS terminal knows, as a check of every byte sent to one.

#include <string>
#include <string_view>

namespace doortest {

/* "" when the bytes hold only what ANSI-BBS terminals know: printable
   bytes, CR, LF, BS, BEL, and the CSI sequences CUP, CUU/CUD/CUF/CUB, ED,
   EL, SGR with 0, 1, 5, 30-37, 40-47, and cursor show/hide. With
   startUpQueries, a door's questions at its start may come among the
   sequences before the first text: the encoding's measurement (CR, U+00E9
   in UTF-8 and the cursor position query, then CR and EL), the colour
   queries (OSC 4, 10 and 11 asking "?") and device attributes (CSI c), and device attributes once
   more as the very last bytes (the end's question). Otherwise, what is
   foreign, named one by one. */
std::string ForeignSequences(std::string_view bytes, bool startUpQueries = false);

} // namespace doortest
