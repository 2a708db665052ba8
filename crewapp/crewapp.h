#pragma once
// crewapp, the Kestrovan mod group's application generator: title art, a
// light-bar menu of three application types and exit, a questionnaire per
// type that writes its application file, and the closing screen.

namespace crewapp {

/* The whole program after the console has started: the renderer reset,
   the cursor shown, then the title art, the menu loop and the closing
   screen. Returns the exit code, 0; a failed file operation ends the
   program from inside with the run-time error report instead. */
int RunCrewapp();

} // namespace crewapp
