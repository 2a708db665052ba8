// The main sequence: start-up, title art, the menu loop, the closing screen.

#include "crewapp/crewapp.h"

#include "ansi/ansi.h"
#include "ansi/title_art.h"
#include "console/console.h"
#include "console/module_state.h"
#include "crewapp/closing_screen.h"
#include "crewapp/menu.h"
#include "crewapp/questionnaire.h"

namespace crewapp {

ProgramStateRecord ProgramState;
CONSOLE_STATE_RESET(ProgramState);

namespace {

constexpr int kWorkAreaTop = 14;
constexpr int kWorkAreaBottom = 24; // Row 25 is never written by the menu loop.

} // namespace

int RunCrewapp() {
    // The console is already up; the renderer must not be inside an escape
    // sequence, and the cursor gets its normal shape. No video mode is set.
    ansi::ResetAnsi();
    console::ShowCursor();

    console::ClearWindow();
    ansi::DrawTitleArt(); // Rows 1 to 13, for the whole run.

    ProgramStateRecord &state = ProgramState;
    do {
        for (int row = kWorkAreaTop; row <= kWorkAreaBottom; ++row) {
            console::PlaceCursor(1, row);
            console::ClearLineEnd();
        }
        RunMenu();
        console::ShowCursor();
        // RunMenu clears every flag before a choice, so exactly one holds.
        if (state.artistChosen) AskArtist();
        if (state.distroChosen) AskDistro();
        if (state.exitChosen) state.finished = 1;
        if (state.modderChosen) AskModder();
    } while (!state.finished);

    ShowClosingScreen();
    return 0;
}

} // namespace crewapp
