// The questionnaires and their application files.

#include "crewapp/questionnaire.h"

#include "ansi/ansi.h"
#include "console/app_file.h"
#include "console/coded.h"
#include "console/console.h"
#include "console/editor.h"
#include "console/module_state.h"

namespace crewapp {

QuestionnaireStateRecord QuestionnaireState;
CONSOLE_STATE_RESET(QuestionnaireState);

namespace {

constexpr int kHintRow = 15;
constexpr int kPromptRow = 18;
constexpr std::uint8_t kFillColour = 8; // Dark grey dots behind the answer.
constexpr std::uint8_t kFillChar = '.';
constexpr std::uint8_t kBoxHorizontal = 0xC4;

/* The prompt: the question in light grey, a dark grey colon, white for the answer. */
constexpr std::string_view kPromptStart = "|07";
constexpr std::string_view kPromptEnd = "|08:|15";

/* Every field and the cursor cell behind it fit on the prompt row, and the
   answers of a table fill each file line exactly once. */
template <int N> constexpr bool TableFits(const Question (&table)[N]) {
    bool lineTaken[N + 1] = {};
    for (const Question &question : table) {
        const int visiblePrompt = static_cast<int>(question.text.size()) + 1; // The colon.
        if (visiblePrompt + question.maxLength + 1 > console::kScreenColumns) return false;
        if (question.fileLine < 1 || question.fileLine > N || lineTaken[question.fileLine]) return false;
        if (question.label.size() != kLabelWidth) return false;
        lineTaken[question.fileLine] = true;
    }
    return true;
}
static_assert(TableFits(ArtistQuestions));
static_assert(TableFits(DistroQuestions));
static_assert(TableFits(ModderQuestions));

console::ShortText Repeated(unsigned char c, int count) {
    console::ShortText text;
    for (int k = 0; k < count; ++k)
        text.Append(c);
    return text;
}

/* One question on the prompt row; the answer is edited in place. */
void AskQuestion(const Question &question, console::ShortText &answer) {
    ClearPromptRow();
    console::WriteCoded(console::ShortText(kPromptStart) + console::ShortText(question.text) + kPromptEnd);
    console::EditAnswer(question.maxLength, console::TextAttribute, kFillColour, answer, kFillChar,
                        console::kStartBehindText, console::kEndOnEnterOrEsc);
}

template <int N>
void WriteApplicationFile(std::string_view suffix, const Question (&table)[N],
                          const console::ShortText (&answers)[N]) {
    QuestionnaireStateRecord &state = QuestionnaireState;
    state.applicationFileName = state.abbreviation + console::ShortText(suffix);

    // The first failed operation ends the program; the file of that name
    // keeps what it held before.
    console::AppFile file;
    console::CheckAppFile(file, console::CreateAppFile(file, state.applicationFileName));
    for (int line = 1; line <= N; ++line) {
        std::string_view label;
        for (const Question &question : table)
            if (question.fileLine == line) label = question.label;
        // Label and answer side by side, as typed: no separator, no padding.
        console::ShortText text = console::ShortText(label) + answers[line - 1];
        text.Append(std::string_view("\r\n"));
        console::CheckAppFile(file, console::WriteAppFile(file, text.View()));
    }
    console::CheckAppFile(file, console::WriteAppFile(file, "\r\n"));
    console::CheckAppFile(file, console::CloseAppFile(file));
}

template <int N> void RunQuestionnaire(const Question (&table)[N], console::ShortText (&answers)[N]) {
    QuestionnaireStateRecord &state = QuestionnaireState;
    DrawScrollHint();
    for (const Question &question : table)
        AskQuestion(question, answers[question.fileLine - 1]);
    if (state.abbreviation.empty()) {
        AskQuestion(AbbreviationQuestion, state.abbreviation);
        ClearPromptRow();
    }
}

} // namespace

void DrawScrollHint() {
    const console::ShortText lines[3] = {
        console::ShortText("\x1b[40m\x1b[0;1m\xda\x1b[0m\xb3\x1b[1m") + Repeated(kBoxHorizontal, 30),
        console::ShortText("\xb3\x1b[0m\xb3 \x1b[1;30muse the arrow keys to scroll."),
        console::ShortText("\x1b[37m\xc0\x1b[0m\xb3\x1b[1m") + Repeated(kBoxHorizontal, 14) +
            console::ShortText("\x1b[0m\x1b[255D"),
    };
    console::PlaceCursor(1, kHintRow);
    for (const console::ShortText &line : lines) {
        ansi::AnsiFeedText(line);
        console::WriteLineBreak();
    }
}

void ClearPromptRow() {
    console::PlaceCursor(1, kPromptRow);
    console::ClearLineEnd();
}

void AskArtist() {
    RunQuestionnaire(ArtistQuestions, QuestionnaireState.artistAnswers);
    WriteArtistFile();
}

void AskDistro() {
    RunQuestionnaire(DistroQuestions, QuestionnaireState.distroAnswers);
    WriteDistroFile();
}

void AskModder() {
    RunQuestionnaire(ModderQuestions, QuestionnaireState.modderAnswers);
    WriteModderFile();
}

void WriteArtistFile() {
    WriteApplicationFile(kArtistSuffix, ArtistQuestions, QuestionnaireState.artistAnswers);
}

void WriteDistroFile() {
    WriteApplicationFile(kDistroSuffix, DistroQuestions, QuestionnaireState.distroAnswers);
}

void WriteModderFile() {
    WriteApplicationFile(kModderSuffix, ModderQuestions, QuestionnaireState.modderAnswers);
}

} // namespace crewapp
