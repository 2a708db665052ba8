// The form screen, its fields and the field editor.

#include "zindle/form.h"

#include <cstring>

#include "console/coded.h"
#include "console/editor.h"
#include "console/module_state.h"
#include "zindle/zindle.h"

namespace zindle {

FormStateRecord FormState;
CONSOLE_STATE_RESET(FormState);

namespace {

constexpr std::uint8_t kFirstField = 1;
constexpr std::uint8_t kLastField = kFieldCount;

const FormField &Field(int number) { return FormFields[number - 1]; }

/* The navigation keys count from whatever CurrentField holds, also the 99
   of the save prompts, and wrap only between fields 1 and 15. */
void MoveToNextField() {
    CurrentField = CurrentField == kLastField ? kFirstField : static_cast<std::int16_t>(CurrentField + 1);
}

void MoveToPreviousField() {
    CurrentField = CurrentField == kFirstField ? kLastField : static_cast<std::int16_t>(CurrentField - 1);
}

console::ExtraKeyOutcome FieldExtendedKey(std::uint8_t scanCode) {
    using console::ExtraKeyOutcome;
    switch (scanCode) {
    case console::kScanAltA:
        AbortRequested = true;
        return ExtraKeyOutcome::ReturnNow;
    case console::kScanPgUp:
        if (CurrentField == kFirstField) return ExtraKeyOutcome::Ignored;
        CurrentField = kFirstField;
        break;
    case console::kScanPgDn:
        if (CurrentField == kLastField) return ExtraKeyOutcome::Ignored;
        CurrentField = kLastField;
        break;
    case console::kScanUp:
        MoveToPreviousField();
        break;
    case console::kScanDown:
        MoveToNextField();
        break;
    default:
        return ExtraKeyOutcome::NotMine;
    }
    ShowFieldValues();
    return ExtraKeyOutcome::ReturnNow;
}

/* Esc asks for a save and never moves on; Enter, or a finish-when-full
   field that filled up, moves on unless a save is already asked for (as in
   the save prompts). */
void FieldFinishing(std::uint8_t lastCode, bool finishWhenFull) {
    if (lastCode == console::kKeyEsc) SaveRequested = true;
    if ((lastCode == console::kKeyEnter || finishWhenFull) && !SaveRequested) {
        MoveToNextField();
        ShowFieldValues();
    }
}

constexpr console::EditorVariant kFieldEditor{FieldExtendedKey, FieldFinishing};

} // namespace

void PaintForm() {
    console::ClearWindow();
    std::memcpy(console::VideoBuffer, FormImage, console::kVideoBufferSize);
    console::PlaceCursor(63, 14);
    console::WriteCoded("|11esc |03to save");
    console::PlaceCursor(62, 15);
    console::WriteCoded("|11alt/a |03to abort");
    console::PlaceCursor(63, 16);
}

void RedrawFieldDots() {
    console::HideCursor();
    for (int number = kFirstField; number <= kLastField; ++number) {
        const FormField &field = Field(number);
        const int length = FieldValues[number - 1].size();
        console::PlaceCursor(field.inputColumn + length, field.row);
        for (int place = length + 1; place <= field.maxLength; ++place)
            console::WriteCoded("|08.");
    }
    console::ShowCursor();
}

void ShowFieldValues() {
    console::HideCursor();
    RedrawFieldDots();
    console::SetForeground(kPlainValueColour);
    console::HideCursor();
    for (int number = kFirstField; number <= kLastField; ++number) {
        const FormField &field = Field(number);
        console::PlaceCursor(field.inputColumn, field.row);
        console::WriteText(FieldValues[number - 1]);
    }
    console::ShowCursor();
}

void EditCurrentField() {
    RedrawFieldDots();
    if (CurrentField < kFirstField || CurrentField > kLastField) return;
    const FormField &field = Field(CurrentField);
    console::PlaceCursor(field.inputColumn, field.row);
    EditField(field.maxLength, kCurrentValueColour, kCurrentDotColour, FieldValues[CurrentField - 1], '.',
              console::kStartBehindText, field.finishWhenFull);
}

void EditField(std::uint8_t maxLength, std::uint8_t textColour, std::uint8_t fillColour,
               console::ShortText &answer, std::uint8_t fillChar, std::uint8_t cursorAtEnd,
               std::uint8_t finishWhenFull) {
    // Alt+A ends the editing at once, so it counts only as the key that
    // ended this call: no abort is asked when the editing starts.
    AbortRequested = false;
    console::EditAnswerVariant(kFieldEditor, maxLength, textColour, fillColour, answer, fillChar, cursorAtEnd,
                               finishWhenFull);
}

} // namespace zindle
