// The closing screen: where to send the application files, a "press a key"
// prompt whose white highlight walks to and fro until a key or 100 frames
// (20 seconds), and the credit line, unscrambled only here at the end.

#include "crewapp/closing_screen.h"
#include "console/coded.h"
#include "console/console.h"
#include "crewapp/crewapp.h"
#include "crewapp/menu.h"

namespace crewapp {

namespace {

constexpr int kPromptColumn = 35;
constexpr int kPromptRow = 24;
constexpr int kCreditColumn = 24;
constexpr int kLastPromptFrame = 9;

/* One pass of the animation: the next frame, then 200 ms for a key. An
   extended key's first byte reads as 0, so it stops the prompt one frame
   later, when its scan code is read. */
std::uint8_t ShowNextFrame(ProgramStateRecord &state) {
    ++state.frameCount;
    state.promptFrame = static_cast<std::int16_t>(state.promptFrame + (state.ascending ? 1 : -1));
    console::PlaceCursor(kPromptColumn, kPromptRow);
    console::WriteCodedLine(KeyPromptFrames[state.promptFrame - 1]);
    if (state.promptFrame == kLastPromptFrame)
        state.ascending = 0;
    else if (state.promptFrame == 1)
        state.ascending = 1;
    console::PauseMs(kPromptFrameMs);
    return console::KeyWaiting() ? console::NextKey() : 0;
}

} // namespace

console::ShortText UnscrambleLine(console::ShortText scrambled) {
    console::ShortText plain;
    for (int k = 0; k < scrambled.size(); ++k)
        plain.Append(static_cast<unsigned char>(scrambled[k] ^ kCreditKey));
    return plain;
}

void ShowClosingScreen() {
    ProgramStateRecord &state = ProgramState;
    console::PlaceCursor(1, 14);
    console::DeleteLine();
    console::HideCursor();

    // White on black, as the menu left it.
    console::PlaceCursor(1, 15);
    for (std::string_view text : ClosingTextsAbove)
        console::WriteCodedLine(text);
    console::WriteLineBreak();
    for (std::string_view text : ClosingTextsBelow)
        console::WriteCodedLine(text);

    state.promptFrame = 1;
    console::PlaceCursor(1, 14);
    console::ClearLineEnd();
    console::PlaceCursor(kPromptColumn, kPromptRow);
    console::WriteCodedLine("|08press a key");

    state.ascending = 1;
    state.frameCount = 0;
    std::uint8_t key;
    do {
        key = ShowNextFrame(state);
    } while (key == 0 && state.frameCount != kPromptFrameLimit);

    console::PlaceCursor(1, 23);
    console::ClearLineEnd();
    // Over what it covers of the prompt; the row is not cleared first.
    console::PlaceCursor(kCreditColumn, kPromptRow);
    console::WriteCodedLine(UnscrambleLine(CreditLine));
    console::ShowCursor();
}

} // namespace crewapp
