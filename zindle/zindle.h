#pragma once
// zindle, the velmora network's application generator: the screen fades,
// a form of fifteen fields is filled in, Esc saves the answers into an
// application file named by a two-character abbreviation and tells where to
// upload it, Alt+A aborts. This is the main sequence and the run state that
// the form, the save dialogue and the file writer share.

#include <cstdint>

namespace zindle {

/* The run state, cleared at program start. */
struct RunStateRecord {
    std::int16_t currentField; /* Field being edited, 1 to 15; 99 in the save prompts. */
    bool saveRequested;        /* Esc ended a field; cleared by a confirmed abort. */
    bool abortRequested;       /* Alt+A ended a field, or the abort was confirmed. */
};

extern RunStateRecord RunState;

inline std::int16_t &CurrentField = RunState.currentField;
inline bool &SaveRequested = RunState.saveRequested;
inline bool &AbortRequested = RunState.abortRequested;

/* No field is current while the save prompts run; the navigation keys
   still count from this value. */
constexpr std::int16_t kNoFieldCurrent = 99;

/* The whole program after the console has started: the start fades, the
   form loop, the save or the abort, the end fade and the closing screen.
   Returns the exit code, 0. When the application file cannot be created the
   program ends from inside with code 0; a later file failure ends it with
   the run-time error report and its code. */
int RunZindle();

} // namespace zindle
