// The questionnaires on the whole program: each application file byte for
// byte, the fields' limits, the shared abbreviation and kept answers.

#include <gtest/gtest.h>

#include "tests/crewapp/scenario.h"

namespace {

using namespace scenario;

/* From the bar's entry down to exit and Enter: the program then shows the
   closing screen and ends by itself. */
std::string ExitFrom(int entry) {
    std::string script;
    for (int k = entry; k < 4; ++k)
        script += "<down>";
    return script + "<enter>";
}

/* The rows of a file, each without its CR LF; a file not ended by CR LF
   gets a last row "<no CR LF>". */
std::vector<std::string> Lines(const std::string &file) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(file.substr(start, end - start));
    if (start != file.size()) lines.push_back("<no CR LF>");
    return lines;
}

using QuestionnaireTest = CrewappScenario;

struct FileCase {
    const char *type;
    const char *menuKeys; /* From the first menu to the questionnaire. */
    int entry;
    std::string answers; /* In the order asked. */
    const char *fileName;
    std::string file;
};

const FileCase kFileCases[] = {
    {"artist", "<enter>", 1,
     Answers({"Grimlock", "Jane Roe", "555-0100", "six years", "10", "Blight, Umbra", "yes",
              "grim@example.net", "upload to my bbs", "I draw in blocks"}),
     "gr-art.app",
     "       handle:Grimlock\r\n"
     "         name:Jane Roe\r\n"
     "        phone:555-0100\r\n"
     "        years:six years\r\n"
     "    work-rate:10\r\n"
     "mod groups in:Blight, Umbra\r\n"
     " i-net access:yes\r\n"
     "   email addr:grim@example.net\r\n"
     "     get work:upload to my bbs\r\n"
     "      comment:I draw in blocks\r\n"
     "\r\n"},
    {"distro", "<down><enter>", 2,
     Answers({"Fennec", "Ola Nordmann", "555-0101", "The Sand Pit", "Renegade", "555-0102", "Tucson/AZ", "no",
              "", "ftp", "fast lines"}),
     "gr-dist.app",
     "       handle:Fennec\r\n"
     "         name:Ola Nordmann\r\n"
     "        phone:555-0101\r\n"
     "     bbs name:The Sand Pit\r\n"
     "       bbs sw:Renegade\r\n"
     "   bbs number:555-0102\r\n"
     "   city/state:Tucson/AZ\r\n"
     " i-net access:no\r\n"
     "   email addr:\r\n"
     "     get work:ftp\r\n"
     "      comment:fast lines\r\n"
     "\r\n"},
    {"modder", "<down><down><enter>", 3,
     Answers({"Wrench", "Max Muster", "Iniquity, Renegade", "yes", "Oil Pan", "iNiQUiTY", "555-0103",
              "555-0104", "yes", "wrench@example.org", "zmail", "mods for all"}),
     "gr-modd.app",
     "       handle:Wrench\r\n"
     "         name:Max Muster\r\n"
     "        phone:555-0104\r\n" // Asked eighth, written third.
     "       mod in:Iniquity, Renegade\r\n"
     "         draw:yes\r\n"
     "     bbs name:Oil Pan\r\n"
     "       bbs sw:iNiQUiTY\r\n"
     "   bbs number:555-0103\r\n"
     " i-net access:yes\r\n"
     "   email addr:wrench@example.org\r\n"
     "     get work:zmail\r\n"
     "      comment:mods for all\r\n"
     "\r\n"},
};

TEST_F(QuestionnaireTest, EachTypeWritesItsFileByteForByte) {
    for (const FileCase &test : kFileCases) {
        SCOPED_TRACE(test.type);
        Restart();
        Keys(test.menuKeys + test.answers + Answers({"gr"}) + ExitFrom(test.entry));
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(File(test.fileName), test.file);
    }
    EXPECT_EQ(Folder(), (std::vector<std::string>{"gr-art.app", "gr-dist.app", "gr-modd.app"}));
}

struct EmptyCase {
    const char *menuKeys;
    int entry, questions;
    const char *fileName;
    std::vector<std::string> labels;
};

const EmptyCase kEmptyCases[] = {
    {"<enter>",
     1,
     10,
     "e-art.app",
     {"       handle:", "         name:", "        phone:", "        years:", "    work-rate:",
      "mod groups in:", " i-net access:", "   email addr:", "     get work:", "      comment:", ""}},
    {"<down><enter>",
     2,
     11,
     "e-dist.app",
     {"       handle:", "         name:", "        phone:", "     bbs name:", "       bbs sw:",
      "   bbs number:", "   city/state:", " i-net access:", "   email addr:", "     get work:",
      "      comment:", ""}},
    {"<down><down><enter>",
     3,
     12,
     "e-modd.app",
     {"       handle:", "         name:", "        phone:", "       mod in:", "         draw:",
      "     bbs name:", "       bbs sw:", "   bbs number:", " i-net access:", "   email addr:",
      "     get work:", "      comment:", ""}},
};

TEST_F(QuestionnaireTest, EmptyAnswersLeaveTheirLabelsAlone) {
    for (const EmptyCase &test : kEmptyCases) {
        SCOPED_TRACE(test.fileName);
        Restart();
        Keys(test.menuKeys + Enters(test.questions) + Answers({"e"}) + ExitFrom(test.entry));
        EXPECT_EQ(Run(), 0);
        const std::string file = File(test.fileName);
        EXPECT_EQ(Lines(file), test.labels);
        EXPECT_EQ(file.size(), 16u * test.questions + 2);
    }
}

struct LengthCase {
    const char *menuKeys;
    int entry;
    const char *fileName;
    std::vector<int> fileLineOfAsked; /* For each question asked, the line it fills. */
    std::vector<int> lengths;         /* Longest answer of each file line. */
};

const LengthCase kLengthCases[] = {
    {"<enter>", 1, "ab-art.app", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {35, 35, 12, 20, 2, 30, 4, 30, 50, 70}},
    {"<down><enter>",
     2,
     "ab-dist.app",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {35, 35, 12, 45, 35, 12, 40, 4, 30, 30, 70}},
    // The modder's way to get the mods takes 5 characters, not 50.
    {"<down><down><enter>",
     3,
     "ab-modd.app",
     {1, 2, 4, 5, 6, 7, 8, 3, 9, 10, 11, 12},
     {40, 40, 12, 35, 4, 35, 30, 12, 4, 45, 5, 70}},
};

TEST_F(QuestionnaireTest, EveryAnswerStopsAtItsFieldsLength) {
    for (const LengthCase &test : kLengthCases) {
        SCOPED_TRACE(test.fileName);
        Restart();
        // Question k gets 80 times its own letter; the field keeps what fits.
        std::string keys = test.menuKeys;
        for (std::size_t k = 0; k < test.fileLineOfAsked.size(); ++k)
            keys += std::string(80, static_cast<char>('a' + k)) + "<enter>";
        Keys(keys + Answers({"abc"}) + ExitFrom(test.entry));
        EXPECT_EQ(Run(), 0);

        const std::vector<std::string> lines = Lines(File(test.fileName));
        ASSERT_EQ(lines.size(), test.lengths.size() + 1);
        for (std::size_t k = 0; k < test.fileLineOfAsked.size(); ++k) {
            const int line = test.fileLineOfAsked[k];
            const std::string answer(test.lengths[line - 1], static_cast<char>('a' + k));
            EXPECT_EQ(lines[line - 1].substr(14), answer) << "line " << line;
            EXPECT_EQ(lines[line - 1].size(), 14 + answer.size()) << "line " << line;
        }
        EXPECT_EQ(lines.back(), "");
    }
}

TEST_F(QuestionnaireTest, TheCommentFieldReachesColumn78) {
    Keys("<enter>" + Enters(9) + std::string(70, 'z'));
    EXPECT_EQ(Run(), -1);
    const Waited waiting = LastKeyRead();
    EXPECT_EQ(waiting.RowText(18), "comment:" + std::string(70, 'z') + "  ");
    EXPECT_EQ(waiting.cursorColumn, 79);
    EXPECT_EQ(waiting.cursorRow, 18);
    EXPECT_TRUE(waiting.cursorShown);
}

TEST_F(QuestionnaireTest, AQuestionShowsHintBoxPromptAndField) {
    Keys("<enter>" + Answers({"Grimlock"}) + "Ja");
    EXPECT_EQ(Run(), -1);
    const Waited waiting = LastKeyRead();
    EXPECT_EQ(waiting.Trimmed(14), std::string(34, ' ') + "(artist)");
    EXPECT_EQ(waiting.Trimmed(15), "\xda\xb3" + std::string(30, '\xc4'));
    EXPECT_EQ(waiting.Trimmed(16), "\xb3\xb3 use the arrow keys to scroll.");
    EXPECT_EQ(waiting.Trimmed(17), "\xc0\xb3" + std::string(14, '\xc4'));
    const std::string attributesOfBox[3] = {
        "F7" + std::string(30, 'F'),
        "F77" + std::string(29, '8'),
        "F7" + std::string(14, 'F'),
    };
    for (int row = 15; row <= 17; ++row) {
        std::string attributes;
        for (int column = 1; column <= static_cast<int>(attributesOfBox[row - 15].size()); ++column)
            attributes += "0123456789ABCDEF"[waiting.Attr(column, row) & 15];
        EXPECT_EQ(attributes, attributesOfBox[row - 15]) << "row " << row;
    }

    // The second question, with two letters typed: light grey question, dark
    // grey colon, white answer, dark grey dots, the cursor behind the text.
    EXPECT_EQ(waiting.RowText(18), "name:Ja" + std::string(33, '.') + std::string(40, ' '));
    for (int column = 1; column <= 4; ++column)
        EXPECT_EQ(waiting.Attr(column, 18), 7);
    EXPECT_EQ(waiting.Attr(5, 18), 8);
    EXPECT_EQ(waiting.Attr(6, 18), 15);
    EXPECT_EQ(waiting.Attr(7, 18), 15);
    for (int column = 8; column <= 40; ++column)
        EXPECT_EQ(waiting.Attr(column, 18), 8);
    EXPECT_EQ(waiting.cursorColumn, 8);
    EXPECT_EQ(waiting.cursorRow, 18);
    for (int row = 19; row <= 25; ++row)
        EXPECT_EQ(waiting.Trimmed(row), "") << "row " << row;
}

TEST_F(QuestionnaireTest, TheAbbreviationIsAskedOnceAndNamesEveryFile) {
    Keys("<enter>" + Enters(10) + "ab");
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(LastKeyRead().Trimmed(18), "abbreviation:ab");
    EXPECT_EQ(LastKeyRead().cursorColumn, 16);

    Restart();
    Keys("<enter>" + Enters(10) + Answers({"ab"}) + "<down><down><enter>" + Enters(12));
    EXPECT_EQ(Run(), -1);
    // After the modder's last answer the program is back at the menu.
    EXPECT_EQ(LastKeyRead().Trimmed(15), std::string(34, ' ') + "artist");
    EXPECT_EQ(LastKeyRead().Trimmed(18), std::string(31, ' ') + "exit");
    EXPECT_EQ(Folder(), (std::vector<std::string>{"ab-art.app", "ab-modd.app"}));
}

TEST_F(QuestionnaireTest, AnEmptyAbbreviationIsAskedAgainByTheNextQuestionnaire) {
    Keys("<enter>" + Enters(10) + Answers({""}));        // artist: no abbreviation
    Keys("<down><enter>" + Enters(11) + Answers({"x"})); // distro asks again: one character
    Keys("<up><enter>" + Enters(10) + ExitFrom(1));      // artist again: asked no more
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"-art.app", "x-art.app", "x-dist.app"}));
    EXPECT_EQ(File("-art.app"), File("x-art.app"));
}

TEST_F(QuestionnaireTest, AnswersAreKeptForTheNextRunOfTheSameQuestionnaire) {
    const std::string first = Answers(
        {"Grimlock", "Jane Roe", "555-0100", "six years", "10", "none", "yes", "g@example.net", "bbs", "hi"});
    Keys("<enter>" + first + Answers({"gr"}) + "<enter>");
    EXPECT_EQ(Run(), -1);
    // The second run opens each field on the earlier answer, cursor behind it.
    const Waited reopened = LastKeyRead();
    EXPECT_EQ(reopened.RowText(18), "handle:Grimlock" + std::string(27, '.') + std::string(38, ' '));
    EXPECT_EQ(reopened.cursorColumn, 16);
    const std::string firstFile = File("gr-art.app");

    Restart();
    // Handle edited, name emptied, phone edited in the middle, the rest confirmed.
    Keys("<enter>" + first + Answers({"gr"}) + "<enter>" + "<bs>x<enter>" + "<ctrl-y><enter>" +
         "<home><right><right><right><del>7<enter>" + Enters(7) + ExitFrom(1));
    EXPECT_EQ(Run(), 0);
    const std::vector<std::string> lines = Lines(File("gr-art.app"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "       handle:Grimlocx");
    EXPECT_EQ(lines[1], "         name:");
    EXPECT_EQ(lines[2], "        phone:55570100");
    const std::vector<std::string> before = Lines(firstFile);
    for (int k = 3; k < 11; ++k)
        EXPECT_EQ(lines[k], before[k]);
}

TEST_F(QuestionnaireTest, EscEndsAFieldAndKeepsItsText) {
    Keys("<enter>" + std::string("Grim<esc>") + "Jane<left><left>x<esc>" + Enters(8) + "q<esc>" +
         ExitFrom(1));
    EXPECT_EQ(Run(), 0);
    const std::vector<std::string> lines = Lines(File("q-art.app"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "       handle:Grim");
    EXPECT_EQ(lines[1], "         name:Jaxne");
}

} // namespace
