// The save dialogue, the application file and the upload screen.

#include "zindle/saving.h"

#include "console/app_file.h"
#include "console/coded.h"
#include "console/console.h"
#include "console/editor.h"
#include "console/module_state.h"
#include "zindle/form.h"
#include "zindle/zindle.h"

namespace zindle {

SaveStateRecord SaveState;
CONSOLE_STATE_RESET(SaveState);

namespace {

using console::ShortText;

constexpr std::uint8_t kFreePlace = 250; /* "·": a place of the prompts not yet typed. */
constexpr int kAbbreviationLength = 2;
constexpr std::uint8_t kEntryColour = 15; /* What is typed at the prompts. */
constexpr std::uint8_t kFreeColour = 7;   /* The free places. */

/* The answers in the order of the file, each behind its label. */
struct AnswerLine {
    std::string_view label; /* 13 characters, right-aligned, ending in a colon. */
    int field;              /* The form's field number. */
};

// clang-format off
constexpr AnswerLine kAnswerLines[kFieldCount] = {
    {"        name:",  2},
    {"      handle:",  1},
    {"      voice#:",  3},
    {"         age:",  4},
    {"  board name:",  5},
    {"    location:",  6},
    {"     bbs#(s):",  7},
    {"bbs fulltime:",  8},
    {" been up for:",  9},
    {" mailer used:", 10},
    {"   will hub?:", 11},
    {"  other nets:", 12},
    {"setup mailer:", 13},
    {"main bbs dir:", 14},
    {"want tolmar?:", 15},
};
// clang-format on

/* A place of the abbreviation that would not name a file well. */
bool IsBlankPlace(std::uint8_t c) { return c == ' ' || c == '.' || c == 0 || c == 255; }

std::uint8_t UpperCase(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

/* The confirmation asked when no abbreviation was typed: "y" or "Y" turns
   the save into an abort, any other answer wipes the question. */
void ConfirmAbort() {
    AbbreviationDone = false;
    console::PlaceCursor(63, 17);
    AbbreviationEntry.Clear();
    console::WriteCodedLine("|03are you sure you");
    console::PlaceCursor(62, 18);
    console::WriteCodedLine("|03wish to abort|09:|11[ ]");
    // Nothing typed reads as code 0 below.
    AbbreviationEntry[0] = 0;
    console::PlaceCursor(77, 18);
    EditField(1, kEntryColour, kFreeColour, AbbreviationEntry, kFreePlace, console::kStartAtFront,
              console::kEndAlsoWhenFull);
    console::PlaceCursor(77, 18);
    console::WriteCoded(ShortText("|15") + AbbreviationEntry);
    console::PauseMs(250);
    if (UpperCase(AbbreviationEntry[0]) != 'Y') {
        // Both lines of the question wiped, the prompt drawn again above them.
        console::PlaceCursor(63, 17);
        console::WriteText("                ");
        console::PlaceCursor(62, 18);
        console::WriteText("                 ");
    } else {
        AbbreviationDone = true;
        SaveRequested = false;
        AbortRequested = true;
    }
}

void WriteLine(console::AppFile &file, ShortText line) {
    line.Append(std::string_view("\r\n"));
    console::CheckAppFile(file, console::WriteAppFile(file, line));
}

} // namespace

void AskAbbreviation() {
    do {
        console::ShowCursor();
        Abbreviation.Clear();
        AbbreviationEntry.Clear();
        console::PlaceCursor(63, 14);
        console::WriteCoded("|03enter your  ");
        console::PlaceCursor(62, 15);
        console::WriteCoded("|03abbreviation|09:|11[  ]");
        console::PlaceCursor(63, 16);
        console::WriteCoded("|03(|11esc|03) |15to abort.");
        console::PlaceCursor(76, 15);
        EditField(kAbbreviationLength, kEntryColour, kFreeColour, AbbreviationEntry, kFreePlace,
                  console::kStartAtFront, console::kEndOnEnterOrEsc);
        for (int k = 0; k < AbbreviationEntry.size() && k < kAbbreviationLength; ++k)
            Abbreviation.Append(AbbreviationEntry[k]);

        if (Abbreviation.empty()) ConfirmAbort();
        if (!Abbreviation.empty()) {
            AbbreviationDone = true;
            // Alt+A after a character: the person asked to abort, as Alt+A
            // does everywhere else in the program, so the save is dropped.
            if (AbortRequested) SaveRequested = false;
        }

        ShortText places;
        for (int k = 0; k < kAbbreviationLength; ++k) {
            const bool typed = k < Abbreviation.size();
            places.Append(typed && !IsBlankPlace(Abbreviation[k]) ? Abbreviation[k] : 'X');
        }
        Abbreviation = places;
    } while (!AbbreviationDone);
}

ShortText LowerCaseText(ShortText text) {
    for (int k = 0; k < text.size(); ++k)
        if (text[k] >= 'A' && text[k] <= 'Z') text[k] = static_cast<unsigned char>(text[k] + 32);
    return text;
}

void WriteApplicationFile() {
    ShortText name = Abbreviation;
    name.Append(kFileSuffix);

    console::AppFile file;
    // Created empty, then turned to reading: either failing means the file
    // cannot be created. A name holding "/" is refused, so nothing is ever
    // written outside the current directory. Until the close, a file of the
    // name keeps what it held.
    const bool created =
        console::CreateAppFile(file, name) == 0 && console::ReopenAppFileForReading(file) == 0;
    if (!created) {
        console::DropAppFile(file);
        console::PlaceCursor(8, 16);
        console::WriteText("error cannot create a new file!");
        console::WriteLineBreak();
        console::ShowCursor();
        console::EndProgram(0);
    }
    console::CheckAppFile(file, console::ReopenAppFileForAppend(file));

    WriteLine(file, kCreditLine);
    WriteLine(file, " i am applying to become part of velmora..");
    for (const AnswerLine &answer : kAnswerLines) {
        ShortText line(answer.label);
        line.Append(FieldValues[answer.field - 1]);
        WriteLine(file, line);
    }
    WriteLine(file, "");
    WriteLine(file,
              ShortText("        now upload ") + Abbreviation + ShortText(kFileSuffix) + ShortText(" to"));
    WriteLine(file, ShortText("   Kelvandry ") + ShortText(kFirstHubNumber) + ShortText(" to user morlek"));
    WriteLine(file,
              ShortText("   or Dravo \xfd ") + ShortText(kSecondHubNumber) + ShortText(" to user tazen"));
    WriteLine(file, " And if we accept you we'll call your bbs with the nodelist and");
    WriteLine(file, "           other valuable shit..\r");
    console::CheckAppFile(file, console::CloseAppFile(file));
}

void ShowUploadScreen() {
    // The name in lower case where that still leads to the file just
    // written (a file system that ignores case); otherwise as it was
    // written, so the person is never sent a name that is not on the disk.
    ShortText shown = LowerCaseText(Abbreviation);
    if (shown != Abbreviation &&
        !console::NamesSameFile(shown + ShortText(kFileSuffix), Abbreviation + ShortText(kFileSuffix)))
        shown = Abbreviation;
    console::ClearWindow();
    console::PlaceCursor(1, 1);
    console::WriteCodedLine(ShortText("|15                       now upload |07") + shown +
                            ShortText(kFileSuffix) + ShortText(" |15to      "));
    console::WriteCodedLine(ShortText("|15                   Kelvandry ") + ShortText(kFirstHubNumber) +
                            ShortText(" to user |08morlek       "));
    console::WriteCodedLine(ShortText("|15                   or Dravo \xfd ") + ShortText(kSecondHubNumber) +
                            ShortText(" to user |08tazen     |07"));
}

} // namespace zindle
