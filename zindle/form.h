#pragma once
// The form screen: the screen image with its fifteen labelled fields, the
// answers drawn over it, and the field editor that edits one field in place
// and moves between the fields. The save prompts reuse the field editor.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/short_text.h"

namespace zindle {

constexpr int kFieldCount = 15;

/* One field of the form; columns and rows are 1-based screen positions. */
struct FormField {
    std::string_view label;   /* On the screen image, colon included, ending at the input place. */
    std::uint8_t labelColumn; /* Where the label begins. */
    std::uint8_t row;
    std::uint8_t inputColumn;    /* Where the input place begins. */
    std::uint8_t maxLength;      /* Most characters of the answer; the input place's width. */
    std::uint8_t finishWhenFull; /* 1: the field ends when the cursor reaches its last place. */
};

/* In the order of navigation, field 1 first. */
// clang-format off
inline constexpr FormField FormFields[kFieldCount] = {
    {"handle:",                        5, 11, 12, 29, 0},
    {"name:",                          5, 12, 10, 29, 0},
    {"voice #:",                       5, 13, 13, 12, 1},
    {"age:",                          29, 13, 33,  2, 1},
    {"name of bbs:",                   5, 14, 17, 28, 0},
    {"city/state of bbs:",             5, 15, 23, 22, 0},
    {"bbs #(s):",                      5, 16, 14, 49, 0},
    {"is bbs full time?:",             5, 17, 23,  4, 0},
    {"how long been up?:",            31, 17, 49, 11, 0},
    {"mailer type(fd,im,etc..):",      5, 18, 30, 20, 0},
    {"are you willing to hub?:",       5, 19, 29,  4, 0},
    {"other nets:",                    5, 20, 16, 47, 0},
    {"can you setup a mailer?:",       5, 21, 29,  4, 0},
    {"path to main bbs dir:",          5, 22, 26, 37, 0},
    {"want to hookup with tolmar?:",   5, 23, 33,  4, 0},
};
// clang-format on

/* Colours of a field: plain when not being edited, current while it is. */
constexpr std::uint8_t kPlainValueColour = 9;    /* light blue */
constexpr std::uint8_t kPlainDotColour = 8;      /* dark grey */
constexpr std::uint8_t kCurrentValueColour = 15; /* white */
constexpr std::uint8_t kCurrentDotColour = 7;    /* light grey */

struct FormStateRecord {
    console::ShortText fieldValues[kFieldCount]; /* The answers; field k at k - 1. */
};

extern FormStateRecord FormState;

inline console::ShortText (&FieldValues)[kFieldCount] = FormState.fieldValues;

/* The whole screen as VideoBuffer holds it: logo, frame, labels, dots and
   the credit box (drawn in zindle/form_image.txt). */
extern const std::uint8_t (&FormImage)[console::kVideoBufferSize];

/* The screen image and the two key hints; the cursor ends at 63,16. */
void PaintForm();
/* The plain dots behind every value. */
void RedrawFieldDots();
/* Every field in the plain style; the cursor ends behind field 15's value. */
void ShowFieldValues();
/* Edits the field that CurrentField names, if it names one, until that
   field's editing ends. */
void EditCurrentField();

/* The answer editor with the form's keys: PgUp, PgDn, Up and Down move to
   another field, Esc asks for a save and Alt+A for an abort, Enter (and a
   full finish-when-full field) moves on to the next field. Parameters as
   console::EditAnswer; changes CurrentField, SaveRequested and
   AbortRequested. */
void EditField(std::uint8_t maxLength, std::uint8_t textColour, std::uint8_t fillColour,
               console::ShortText &answer, std::uint8_t fillChar, std::uint8_t cursorAtEnd,
               std::uint8_t finishWhenFull);

} // namespace zindle
