// The light-bar menu. Its key loop tests the raw byte read, so an extended
// key takes two passes (0, then its scan code), and the letters H and P,
// which equal the scan codes of Up and Down, move the bar as well.

#include "crewapp/menu.h"

#include "console/coded.h"
#include "console/console.h"

namespace crewapp {

namespace {

constexpr std::uint8_t kUpByte = console::kScanUp;     // Also "H".
constexpr std::uint8_t kDownByte = console::kScanDown; // Also "P".
constexpr int kEchoColumn = 35;
constexpr int kEchoRow = 14;

void DrawEntries() {
    for (const MenuEntry &entry : MenuEntries) {
        console::PlaceCursor(entry.column, entry.row);
        console::WriteCodedLine(entry.normal);
    }
}

void DrawBar(std::int16_t selection) {
    const MenuEntry &entry = MenuEntries[selection - 1];
    console::PlaceCursor(entry.column, entry.row);
    console::WriteCodedLine(entry.highlighted);
}

void SetChoiceFlag(ProgramStateRecord &state) {
    std::uint8_t *const flags[4] = {&state.artistChosen, &state.distroChosen, &state.modderChosen,
                                    &state.exitChosen};
    *flags[state.menuSelection - 1] = 1;
}

} // namespace

void RunMenu() {
    ProgramStateRecord &state = ProgramState;
    if (state.menuSelection == 0) state.menuSelection = kMenuArtist;
    DrawEntries();
    state.artistChosen = state.distroChosen = state.modderChosen = state.exitChosen = 0;
    console::HideCursor();

    bool firstPass = true;
    std::uint8_t key = 0;
    do {
        if (!firstPass) key = console::NextKey();
        if (key == kUpByte) {
            if (state.menuSelection == kMenuArtist)
                state.menuSelection = kMenuExit;
            else
                --state.menuSelection;
        }
        if (key == kDownByte) {
            if (state.menuSelection == kMenuExit)
                state.menuSelection = kMenuArtist;
            else
                ++state.menuSelection;
        }
        if (firstPass || key == kUpByte || key == kDownByte) {
            DrawEntries();
            DrawBar(state.menuSelection);
        }
        firstPass = false;
    } while (key != console::kKeyEnter);

    // The menu goes away row by row.
    DrawEntries();
    for (const MenuEntry &entry : MenuEntries) {
        console::PlaceCursor(1, entry.row);
        console::ClearLineEnd();
        console::PauseMs(kMenuWipeMs);
    }

    console::PlaceCursor(1, kEchoRow);
    SetChoiceFlag(state);
    state.choiceName = MenuEntries[state.menuSelection - 1].name;
    console::PlaceCursor(kEchoColumn, kEchoRow);
    if (state.menuSelection != kMenuExit)
        console::WriteCodedLine(console::ShortText("|15(|08") + state.choiceName + "|15)");
    console::SetForeground(15);
    console::TextAttribute = 15;
}

} // namespace crewapp
