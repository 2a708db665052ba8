#pragma once
// Saving: the two-character abbreviation that names the application file,
// the abort confirmation for an empty one, the application file itself and
// the upload screen that says where to send it.

#include <cstdint>
#include <string_view>

#include "console/short_text.h"

namespace zindle {

struct SaveStateRecord {
    console::ShortText abbreviation;      /* Two characters once given; names the file. */
    console::ShortText abbreviationEntry; /* What the prompts edit. */
    bool abbreviationDone;                /* Ends the prompt loop. */
};

extern SaveStateRecord SaveState;

inline console::ShortText &Abbreviation = SaveState.abbreviation;
inline console::ShortText &AbbreviationEntry = SaveState.abbreviationEntry;
inline bool &AbbreviationDone = SaveState.abbreviationDone;

/* Behind the abbreviation in the file's name. */
inline constexpr std::string_view kFileSuffix = "-velm.app";
/* The dial-up numbers of the two hubs that take applications. */
inline constexpr std::string_view kFirstHubNumber = "(415) 555-0142";
inline constexpr std::string_view kSecondHubNumber = "(212) 555-0187";
/* The first line of every application file. */
inline constexpr std::string_view kCreditLine =
    "      [zindle 1.0, the velmora application generator, coded by tarsk]";

/* Asks for the abbreviation until one is given or the abort is confirmed.
   Returns with SaveRequested set and a two-character Abbreviation, or with
   SaveRequested cleared and AbortRequested set. Alt+A after a character
   aborts, as it does everywhere else. */
void AskAbbreviation();
/* A copy of text with A to Z turned to a to z; every other byte kept. */
console::ShortText LowerCaseText(console::ShortText text);
/* Writes the application file. When it cannot be created the program ends
   here with code 0 and a message over the form; a later failure ends it
   with the run-time error report. */
void WriteApplicationFile();
/* Clears the screen and shows the three upload lines; the cursor is left
   at the start of row 4. The file is named in lower case only where that
   name leads to the same file on the disk. */
void ShowUploadScreen();

} // namespace zindle
