#pragma once
// The three questionnaires (artist, distro, modder) and the application
// files they write. Every question is asked on row 18 below a small hint
// box; answers and the shared abbreviation live for the whole run, so a
// questionnaire run again starts from the earlier answers.

#include <cstdint>
#include <string_view>

#include "console/short_text.h"

namespace crewapp {

constexpr int kArtistLines = 10;
constexpr int kDistroLines = 11;
constexpr int kModderLines = 12;
constexpr int kAbbreviationLength = 2;
constexpr int kLabelWidth = 14;

struct QuestionnaireStateRecord {
    console::ShortText artistAnswers[kArtistLines]; /* The answers, by file line. */
    console::ShortText distroAnswers[kDistroLines];
    console::ShortText modderAnswers[kModderLines];
    console::ShortText abbreviation;        /* Names every file; asked while empty. */
    console::ShortText applicationFileName; /* The file being written. */
};

extern QuestionnaireStateRecord QuestionnaireState;

struct Question {
    std::string_view text;  /* Shown in the prompt before the colon. */
    std::uint8_t maxLength; /* Most characters of the answer; the field's width. */
    std::uint8_t fileLine;  /* Line of the file, and the answer's place, 1-based. */
    std::string_view label; /* Right-aligned in 14 columns, before the answer. */
};

/* In the order asked. */
// clang-format off
inline constexpr Question ArtistQuestions[kArtistLines] = {
    {"handle",                                             35,  1, "       handle:"},
    {"name",                                               35,  2, "         name:"},
    {"phone number",                                       12,  3, "        phone:"},
    {"how long have you been drawing",                     20,  4, "        years:"},
    {"rate your work between 1-10 (10 being the highest)",  2,  5, "    work-rate:"},
    {"were you ever in a mod group before",                30,  6, "mod groups in:"},
    {"are you on the internet",                             4,  7, " i-net access:"},
    {"if so what is your email address",                   30,  8, "   email addr:"},
    {"how would we get your work",                         50,  9, "     get work:"},
    {"comment",                                            70, 10, "      comment:"},
};
// clang-format on

// clang-format off
inline constexpr Question DistroQuestions[kDistroLines] = {
    {"handle",                                     35,  1, "       handle:"},
    {"real name",                                  35,  2, "         name:"},
    {"phone number",                               12,  3, "        phone:"},
    {"bbs name",                                   45,  4, "     bbs name:"},
    {"bbs software",                               35,  5, "       bbs sw:"},
    {"bbs number",                                 12,  6, "   bbs number:"},
    {"city/state",                                 40,  7, "   city/state:"},
    {"are you on the net",                          4,  8, " i-net access:"},
    {"email address",                              30,  9, "   email addr:"},
    {"how would you be gettting the distro files", 30, 10, "     get work:"},
    {"comment",                                    70, 11, "      comment:"},
};
// clang-format on

/* The phone number is asked eighth but written as line 3. */
// clang-format off
inline constexpr Question ModderQuestions[kModderLines] = {
    {"handle",                     40,  1, "       handle:"},
    {"name",                       40,  2, "         name:"},
    {"what softwares can you mod", 35,  4, "       mod in:"},
    {"can you draw ansi",           4,  5, "         draw:"},
    {"bbs name",                   35,  6, "     bbs name:"},
    {"bbs software",               30,  7, "       bbs sw:"},
    {"bbs number",                 12,  8, "   bbs number:"},
    {"phone number",               12,  3, "        phone:"},
    {"are you on the internet",     4,  9, " i-net access:"},
    {"e-mail address",             45, 10, "   email addr:"},
    {"how would we get the mods",   5, 11, "     get work:"},
    {"comment",                    70, 12, "      comment:"},
};
// clang-format on

inline constexpr Question AbbreviationQuestion = {"abbreviation", kAbbreviationLength, 0, ""};

inline constexpr std::string_view kArtistSuffix = "-art.app";
inline constexpr std::string_view kDistroSuffix = "-dist.app";
inline constexpr std::string_view kModderSuffix = "-modd.app";

/* The hint box, every question in turn, the abbreviation while it is
   empty, then the application file. */
void AskArtist();
void AskDistro();
void AskModder();

/* The hint box on rows 15 to 17, drawn through the ANSI renderer; the
   cursor ends at column 1 of row 18. */
void DrawScrollHint();
/* Row 18 blanked; the cursor at its column 1. */
void ClearPromptRow();

/* Each writes its file, named by Abbreviation and the type's suffix, from
   the answers: a labelled line per answer and an empty line. The first
   failing file operation ends the program with the run-time error report. */
void WriteArtistFile();
void WriteDistroFile();
void WriteModderFile();

} // namespace crewapp
