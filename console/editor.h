#pragma once
// The answer line editor: one line of text edited in place in a field that
// begins at the cursor, shown followed by fill characters, ended by Enter or
// Esc. A form editor can reuse it through EditorVariant, which adds its own
// keys and end actions to the same cycle.

#include <cstdint>

#include "console/short_text.h"

namespace console {

/* What an extra extended key did. */
enum class ExtraKeyOutcome {
    NotMine,   /* Not one of the variant's keys: the editing keys apply. */
    Ignored,   /* The variant took it and did nothing: on to the end test. */
    ReturnNow, /* The call ends at once: no end test, no line break. */
};

/* Where the insertion point starts (the cursorAtEnd argument). */
constexpr std::uint8_t kStartAtFront = 0;
constexpr std::uint8_t kStartBehindText = 1;
/* When the editing ends (the finishWhenFull argument). */
constexpr std::uint8_t kEndOnEnterOrEsc = 0;
constexpr std::uint8_t kEndAlsoWhenFull = 1;

/* Differences of a form editor from the plain answer editor. */
struct EditorVariant {
    /* Tested before the editing rules for every extended key. */
    ExtraKeyOutcome (*extendedKey)(std::uint8_t scanCode);
    /* Called when the end test ends the editing, before the line break,
       with the code that the end test read. */
    void (*finishing)(std::uint8_t lastCode, bool finishWhenFull);
};

/* Edits answer in a field of maxLength cells from the cursor; text drawn in
   textColour, the free places as fillChar in fillColour. cursorAtEnd 1 starts
   behind the text; finishWhenFull 1 also ends when the insertion point
   reaches maxLength. Returns with the cursor shown at column 1 of the next
   row and the foreground at fillColour. */
void EditAnswer(std::uint8_t maxLength, std::uint8_t textColour, std::uint8_t fillColour, ShortText &answer,
                std::uint8_t fillChar, std::uint8_t cursorAtEnd, std::uint8_t finishWhenFull);

/* The same editor with a variant's differences. */
void EditAnswerVariant(const EditorVariant &variant, std::uint8_t maxLength, std::uint8_t textColour,
                       std::uint8_t fillColour, ShortText &answer, std::uint8_t fillChar,
                       std::uint8_t cursorAtEnd, std::uint8_t finishWhenFull);

} // namespace console
