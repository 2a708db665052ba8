#pragma once
// The light-bar menu: four entries on a diagonal, the bar keeps its entry
// between menus, and the choice is wiped row by row and echoed.

#include <cstdint>
#include <string_view>

#include "console/short_text.h"
#include "crewapp/crewapp.h"

namespace crewapp {

struct MenuEntry {
    std::uint8_t column, row;     /* Where the entry stands. */
    std::string_view normal;      /* Text without the bar. */
    std::string_view highlighted; /* Text under the bar. */
    std::string_view name;        /* Echoed after the choice. */
};

/* A diagonal, each entry one column left of the one above it. */
// clang-format off
inline constexpr MenuEntry MenuEntries[4] = {
    {35, 15, "|08artist", "|15artist", "artist"},
    {34, 16, "|08distro", "|15distro", "distro"},
    {33, 17, "|08modder", "|15modder", "modder"},
    {32, 18, "|08exit",   "|15exit",   "exit"},
};
// clang-format on

constexpr std::int16_t kMenuArtist = 1;
constexpr std::int16_t kMenuExit = 4;

constexpr int kMenuWipeMs = 700;

/* Draws the menu, moves the bar on byte 72 (Up, "H") and 80 (Down, "P")
   until Enter, wipes the menu row by row, sets the choice flags and
   ChoiceName, echoes the choice on row 14 and leaves TextAttribute at 15. */
void RunMenu();

} // namespace crewapp
