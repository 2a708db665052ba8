#pragma once
// crewapp, the Kestrovan mod group's application generator: title art, a
// light-bar menu of three application types and exit, a questionnaire per
// type that writes its application file, and the closing screen.

#include <cstdint>

#include "console/short_text.h"

namespace crewapp {

/* The main loop's state, shared by the menu and the closing screen. */
struct ProgramStateRecord {
    std::int16_t menuSelection; /* Entry under the bar, 1-4; 0 before the first menu. */
    std::uint8_t artistChosen;  /* Picked in the last menu. */
    std::uint8_t distroChosen;
    std::uint8_t modderChosen;
    std::uint8_t exitChosen;
    console::ShortText choiceName; /* Name of the entry picked last. */
    std::uint8_t finished;         /* Exit was chosen: ends the main loop. */
    std::int16_t promptFrame;      /* Key prompt frame on screen, 1-9. */
    std::uint8_t ascending;        /* The highlight moves towards the last letter. */
    std::int16_t frameCount;       /* Frames shown so far; the prompt stops at 100. */
};

extern ProgramStateRecord ProgramState;

/* The whole program after the console has started: the renderer reset,
   the cursor shown, then the title art, the menu loop and the closing
   screen. Returns the exit code, 0; a failed file operation ends the
   program from inside with the run-time error report instead. */
int RunCrewapp();

} // namespace crewapp
