// The main sequence: start fades, the form loop, saving or aborting, the
// end fade and the closing screen.

#include "zindle/zindle.h"

#include "console/coded.h"
#include "console/console.h"
#include "console/module_state.h"
#include "palette/palette.h"
#include "zindle/form.h"
#include "zindle/saving.h"

namespace zindle {

RunStateRecord RunState;
CONSOLE_STATE_RESET(RunState);

namespace {

constexpr std::int16_t kStartFadeSteps = 60;
constexpr std::int16_t kEndFadeSteps = 70;
constexpr int kAfterAbbreviationMs = 2000;
constexpr int kBeforeWritingMs = 1500;
constexpr int kAfterAbortMs = 1500;
constexpr int kClosingColour = 7;

} // namespace

int RunZindle() {
    console::HideCursor();
    // The palette on the screen when the program starts is the one every
    // fade scales, so it is saved before the mode is set.
    palette::SavePalette();
    palette::FadeOut(kStartFadeSteps);
    palette::FadeIn(1);
    console::SetColourTextMode();
    CurrentField = 1;
    console::ClearWindow();
    PaintForm();
    console::ShowCursor();
    ShowFieldValues();

    do {
        EditCurrentField();
    } while (!SaveRequested && !AbortRequested);

    // Every field back in the plain style: the one left loses its highlight.
    ShowFieldValues();
    RedrawFieldDots();
    console::HideCursor();

    if (SaveRequested) {
        CurrentField = kNoFieldCurrent;
        AskAbbreviation();
        if (SaveRequested) {
            // The prompt stays on the screen during both pauses.
            console::HideCursor();
            console::PauseMs(kAfterAbbreviationMs);
            ShowFieldValues();
            console::HideCursor();
            console::PauseMs(kBeforeWritingMs);
        }
    }
    console::HideCursor();
    if (AbortRequested) {
        ShowFieldValues();
        console::HideCursor();
        console::PauseMs(kAfterAbortMs);
    }
    if (SaveRequested) WriteApplicationFile();

    // The cells cleared below take light grey on black.
    console::SetForeground(kClosingColour);
    palette::FadeOut(kEndFadeSteps);
    palette::FadeIn(1);
    if (AbortRequested) console::ClearWindow();
    if (SaveRequested) {
        ShowUploadScreen();
        console::PlaceCursor(1, 5);
    }
    if (AbortRequested) {
        console::PlaceCursor(1, 1);
        console::ClearLineEnd();
        console::WriteCodedLine("\r|15zindle aborted|08...");
    }
    console::ShowCursor();
    return 0;
}

} // namespace zindle
