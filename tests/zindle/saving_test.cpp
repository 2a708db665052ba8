// Saving: the abbreviation prompt and its rules, the abort confirmation,
// the application file byte for byte, the upload screen, and the files
// that cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "console/console.h"
#include "tests/support/file_size_limit.h"
#include "tests/zindle/scenario.h"
#include "zindle/saving.h"
#include "zindle/zindle.h"

namespace {

using namespace scenario;

class Saving : public ZindleRun {
  protected:
    /* The lines of a file, each without its CR LF. */
    std::vector<std::string> Lines(const std::string &name) const {
        const std::string bytes = FileBytes(name);
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(bytes.substr(start, end - start));
        EXPECT_EQ(start, bytes.size()) << "the file ends with CR LF";
        return lines;
    }

    /* Checks a stretch of a row: its text and one attribute for all of it. */
    static void ExpectCells(int column, int row, std::string_view text, std::uint8_t attribute) {
        const testsupport::Screen now = ScreenNow();
        EXPECT_EQ(now.Text(column, row, static_cast<int>(text.size())), text) << "row " << row;
        for (std::size_t k = 0; k < text.size(); ++k)
            EXPECT_EQ(now.Attr(column + static_cast<int>(k), row), attribute)
                << "column " << column + static_cast<int>(k) << ", row " << row;
    }
};

TEST_F(Saving, EscShowsTheAbbreviationPromptOverTheKeyHints) {
    RunUntilWaiting("<esc>");
    EXPECT_EQ(zindle::CurrentField, zindle::kNoFieldCurrent);
    ExpectCells(63, 14, "enter your  ", 0x03);
    ExpectCells(62, 15, "abbreviation", 0x03);
    ExpectCells(74, 15, ":", 0x09);
    ExpectCells(75, 15, "[", 0x0B);
    ExpectCells(76, 15, "\xfa\xfa", 0x07);
    ExpectCells(78, 15, "]", 0x0B);
    ExpectCells(63, 16, "(", 0x03);
    ExpectCells(64, 16, "esc", 0x0B);
    ExpectCells(67, 16, ") ", 0x03);
    ExpectCells(69, 16, "to abort.", 0x0F);
    const Cursor at = CursorAtWait();
    EXPECT_EQ(at.column, 76);
    EXPECT_EQ(at.row, 15);
    EXPECT_TRUE(at.visible);
    ExpectOthersPlain(0, {});

    RunUntilWaiting("<esc>Q");
    ExpectCells(76, 15, "Q", 0x0F);
    ExpectCells(77, 15, "\xfa", 0x07);
    EXPECT_EQ(CursorAtWait().column, 77);
}

struct AbbreviationCase {
    const char *name;
    std::string keys;         /* In the abbreviation prompt. */
    std::string abbreviation; /* As the file's name and line 19 have it. */
    std::string fileName;     /* On the disk (UTF-8 glyphs of code page 437). */
    std::string shown;        /* On the upload screen. */
    std::string alias = {};   /* A link to fileName made ahead, as a file system that ignores case has. */
};
void PrintTo(const AbbreviationCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const AbbreviationCase kAbbreviationCases[] = {
    {"two letters", "ab<enter>", "ab", "ab-velm.app", "ab"},
    {"capitals keep their case where the lower case names another file", "AB<enter>", "AB",
     "AB-velm.app", "AB"},
    {"capitals are lowered on the screen where that names the same file", "AB<enter>", "AB",
     "AB-velm.app", "ab", "ab-velm.app"},
    {"one character is completed with X", "a<enter>", "aX", "aX-velm.app", "aX"},
    {"a blank and a full stop become X", " .<enter>", "XX", "XX-velm.app", "XX"},
    {"a full stop after a letter becomes X", "a.<enter>", "aX", "aX-velm.app", "aX"},
    {"code 255 becomes X", "<255>b<enter>", "Xb", "Xb-velm.app", "Xb"},
    {"esc after characters accepts them", "ab<esc>", "ab", "ab-velm.app", "ab"},
    {"a third character does not fit", "abc<enter>", "ab", "ab-velm.app", "ab"},
    {"the prompt is edited like a field", "a<bs>cd<home><del><enter>", "dX",
     "dX-velm.app", "dX"},
    {"up after characters accepts them", "Zq<up>", "Zq", "Zq-velm.app", "Zq"},
    {"down after a character accepts it", "q<down>", "qX", "qX-velm.app", "qX"},
    {"code page 437 letters name the file by their glyphs", "<130>z<enter>", "\x82z",
     "\xc3\xa9z-velm.app", "\x82z"},
};
// clang-format on

class AbbreviationRules : public Saving, public ::testing::WithParamInterface<AbbreviationCase> {};

TEST_P(AbbreviationRules, NameTheFileAndShowOnTheUploadScreen) {
    const AbbreviationCase &c = GetParam();
    std::vector<std::string> names{c.fileName};
    if (!c.alias.empty()) {
        std::filesystem::create_symlink(c.fileName, directory / c.alias);
        names = {c.fileName, c.alias};
    }
    EXPECT_EQ(RunToEnd("<esc>" + c.keys), 0);
    ASSERT_EQ(Files(), names);
    const std::vector<std::string> lines = Lines(c.fileName);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[18], "        now upload " + c.abbreviation + "-velm.app to");
    EXPECT_EQ(ScreenNow().Text(24, 1, 25), "now upload " + c.shown + "-velm.app to");
}

INSTANTIATE_TEST_SUITE_P(Zindle, AbbreviationRules, ::testing::ValuesIn(kAbbreviationCases), CaseName());

enum class Outcome { Saved, Aborted };

struct ConfirmationCase {
    const char *name;
    std::string keys; /* After Esc in the form. */
    Outcome outcome;
    std::string fileName; /* When saved. */
    int confirmations;    /* Abort confirmations answered, 250 ms each. */
};
void PrintTo(const ConfirmationCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const ConfirmationCase kConfirmationCases[] = {
    {"enter with nothing typed, then y", "<enter>y", Outcome::Aborted, "", 1},
    {"enter with nothing typed, then Y", "<enter>Y", Outcome::Aborted, "", 1},
    {"esc with nothing typed asks too", "<esc>y", Outcome::Aborted, "", 1},
    {"alt+a with nothing typed asks too", "<alt-a>Y", Outcome::Aborted, "", 1},
    {"any other answer asks for the abbreviation again", "<enter>nab<enter>", Outcome::Saved,
     "ab-velm.app", 1},
    {"enter at the confirmation asks again", "<enter><enter>ab<enter>", Outcome::Saved, "ab-velm.app", 1},
    {"esc at the confirmation asks again", "<enter><esc>ab<enter>", Outcome::Saved, "ab-velm.app", 1},
    {"alt+a at the confirmation is not a yes", "<enter><alt-a>ab<enter>", Outcome::Saved, "ab-velm.app", 1},
    {"asked twice, then yes", "<enter>x<enter>y", Outcome::Aborted, "", 2},
    {"alt+a after a character aborts", "a<alt-a>", Outcome::Aborted, "", 0},
    {"alt+a after two characters aborts", "ab<alt-a>", Outcome::Aborted, "", 0},
    {"up with nothing typed asks", "<up>y", Outcome::Aborted, "", 1},
    {"down at the confirmation asks again", "<enter><down>ab<enter>", Outcome::Saved, "ab-velm.app", 1},
    // PgUp makes field 1 current; a second PgUp is then ignored and the entry
    // goes on (had it ended the entry, "a" would have answered a confirmation).
    {"pgup twice: the second is ignored", "<pgup><enter><pgup>ab<enter>", Outcome::Saved, "ab-velm.app",
     1},
    {"pgdn twice: the second is ignored at the confirmation", "<pgdn><pgdn>y", Outcome::Aborted, "", 1},
};
// clang-format on

class AbortConfirmation : public Saving, public ::testing::WithParamInterface<ConfirmationCase> {};

TEST_P(AbortConfirmation, EndsInASaveOrAnAbort) {
    const ConfirmationCase &c = GetParam();
    EXPECT_EQ(RunToEnd("<esc>" + c.keys), 0);
    const headless::Micros prompts = TickTime(63) + c.confirmations * 250'000;
    if (c.outcome == Outcome::Saved) {
        EXPECT_EQ(Files(), std::vector<std::string>{c.fileName});
        EXPECT_EQ(ScreenNow().Text(24, 1, 10), "now upload");
        EXPECT_EQ(machine->frames.at(63).time, TickTime(FirstTickAfter(prompts + 3'500'000)));
    } else {
        EXPECT_TRUE(Files().empty());
        EXPECT_EQ(ScreenNow().RowText(1).substr(0, 17), "zindle aborted...");
        EXPECT_EQ(machine->frames.at(63).time, TickTime(FirstTickAfter(prompts + 1'500'000)));
    }
    EXPECT_FALSE(zindle::SaveRequested && zindle::AbortRequested);
}

INSTANTIATE_TEST_SUITE_P(Zindle, AbortConfirmation, ::testing::ValuesIn(kConfirmationCases), CaseName());

TEST_F(Saving, TheConfirmationShowsItsAnswerAndIsWipedForTheNextTry) {
    RunUntilWaiting("<esc><enter>");
    ExpectCells(63, 17, "are you sure you", 0x03);
    ExpectCells(62, 18, "wish to abort", 0x03);
    ExpectCells(75, 18, ":", 0x09);
    ExpectCells(76, 18, "[", 0x0B);
    ExpectCells(77, 18, "\xfa", 0x07);
    ExpectCells(78, 18, "]", 0x0B);
    EXPECT_EQ(CursorAtWait().column, 77);
    EXPECT_EQ(CursorAtWait().row, 18);
    EXPECT_EQ(machine->now, TickTime(63));

    RunUntilWaiting("<esc><enter>n");
    EXPECT_EQ(ScreenNow().Text(62, 17, 17), std::string(17, ' '));
    EXPECT_EQ(ScreenNow().Text(62, 18, 17), std::string(17, ' '));
    EXPECT_EQ(machine->now, TickTime(63) + 250'000) << "the answer stands for 250 ms";
    EXPECT_EQ(CursorAtWait().column, 76);
    EXPECT_EQ(CursorAtWait().row, 15);
    ExpectCells(76, 15, "\xfa\xfa", 0x07);
}

const std::vector<std::string> kAnswers = {
    "Night Owl",
    "Ada Quist",
    "555-867-5309",
    "27",
    "The Sunken Archive",
    "Duluth, MN",
    "(218) 555-0110 / (218) 555-0111",
    "yes",
    "3 years",
    "FrontDoor 2.02",
    "No",
    "\x84rde \xe1net, FidoNet",
    "y",
    "C:\\BBS\\MAIN",
};

const char kExpectedFile[] = "      [zindle 1.0, the velmora application generator, coded by tarsk]\r\n"
                             " i am applying to become part of velmora..\r\n"
                             "        name:Ada Quist\r\n"
                             "      handle:Night Owl\r\n"
                             "      voice#:555-867-5309\r\n"
                             "         age:27\r\n"
                             "  board name:The Sunken Archive\r\n"
                             "    location:Duluth, MN\r\n"
                             "     bbs#(s):(218) 555-0110 / (218) 555-0111\r\n"
                             "bbs fulltime:yes\r\n"
                             " been up for:3 years\r\n"
                             " mailer used:FrontDoor 2.02\r\n"
                             "   will hub?:No\r\n"
                             "  other nets:\x84rde \xe1net, FidoNet\r\n"
                             "setup mailer:y\r\n"
                             "main bbs dir:C:\\BBS\\MAIN\r\n"
                             "want tolmar?:\r\n"
                             "\r\n"
                             "        now upload Zq-velm.app to\r\n"
                             "   Kelvandry (415) 555-0142 to user morlek\r\n"
                             "   or Dravo \xfd (212) 555-0187 to user tazen\r\n"
                             " And if we accept you we'll call your bbs with the nodelist and\r\n"
                             "           other valuable shit..\r\r\n";

/* What stands at the file's name before the save. */
enum class Earlier { File, LinkToOutsideFile, DanglingLink, Fifo };

TEST_F(Saving, TheApplicationFileReplacesWhateverHadItsNameByteForByte) {
    const struct {
        const char *what;
        Earlier earlier;
    } cases[] = {
        {"an earlier application", Earlier::File},
        {"a link to a file outside", Earlier::LinkToOutsideFile},
        {"a link to nothing", Earlier::DanglingLink},
        {"a FIFO", Earlier::Fifo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir outside("zindle-outside");
        const std::filesystem::path theirs = std::filesystem::path(outside.Path()) / "theirs";
        const std::filesystem::path name = directory / "Zq-velm.app";
        std::filesystem::remove(name);
        switch (c.earlier) {
        case Earlier::File:
            std::ofstream(name, std::ios::binary) << std::string(5000, '#');
            break;
        case Earlier::LinkToOutsideFile:
            std::ofstream(theirs, std::ios::binary) << "their bytes";
            std::filesystem::create_symlink(theirs, name);
            break;
        case Earlier::DanglingLink:
            std::filesystem::create_symlink(theirs, name);
            break;
        case Earlier::Fifo:
            ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            break;
        }
        // Fields 1 to 14 filled, Esc on the empty field 15.
        EXPECT_EQ(RunToEnd(FillForm(kAnswers) + "<esc>Zq<enter>"), 0);
        EXPECT_EQ(Files(), std::vector<std::string>{"Zq-velm.app"});
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(name)));
        EXPECT_EQ(FileBytes("Zq-velm.app"), std::string(kExpectedFile));
        EXPECT_EQ(outside.Names(), c.earlier == Earlier::LinkToOutsideFile
                                       ? std::vector<std::string>{"theirs"}
                                       : std::vector<std::string>{});
        if (c.earlier == Earlier::LinkToOutsideFile) {
            EXPECT_EQ(outside.File("theirs"), "their bytes");
        }
    }
}

TEST_F(Saving, EscBeforeAnythingIsTypedSavesEmptyAnswers) {
    EXPECT_EQ(RunToEnd("<esc>ab<enter>"), 0);
    const std::vector<std::string> lines = Lines("ab-velm.app");
    ASSERT_EQ(lines.size(), 23u);
    const char *labels[] = {
        "        name:", "      handle:", "      voice#:", "         age:", "  board name:",
        "    location:", "     bbs#(s):", "bbs fulltime:", " been up for:", " mailer used:",
        "   will hub?:", "  other nets:", "setup mailer:", "main bbs dir:", "want tolmar?:"};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(lines[2 + k], labels[k]);
}

TEST_F(Saving, TheUploadScreenSaysWhereToSendTheFile) {
    EXPECT_EQ(RunToEnd("<esc>Zq<enter>"), 0);
    ExpectCells(1, 1, std::string(23, ' ') + "now upload ", 0x0F);
    ExpectCells(35, 1, "Zq-velm.app ", 0x07);
    ExpectCells(47, 1, "to      ", 0x0F);
    ExpectCells(1, 2, std::string(19, ' ') + "Kelvandry (415) 555-0142 to user ", 0x0F);
    ExpectCells(53, 2, "morlek       ", 0x08);
    ExpectCells(1, 3, std::string(19, ' ') + "or Dravo \xfd (212) 555-0187 to user ", 0x0F);
    ExpectCells(54, 3, "tazen     ", 0x08);
    // The rest was cleared in light grey on black.
    ExpectCells(55, 1, std::string(26, ' '), 0x07);
    for (int row = 4; row <= 25; ++row)
        ExpectCells(1, row, std::string(80, ' '), 0x07);
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 5);
    EXPECT_EQ(console::Console.cursorShape.start, console::kUnderlineCursor.start);
}

struct CannotCreateCase {
    const char *name;
    std::string keys;                /* The abbreviation. */
    std::vector<std::string> before; /* Directories made before the run. */
};
void PrintTo(const CannotCreateCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const CannotCreateCase kCannotCreateCases[] = {
    {"a slash would leave the directory", "a/<enter>", {}},
    {"a slash is refused even where the directory exists", "a/<enter>", {"a"}},
    {"a directory holds the file's name", "ab<enter>", {"ab-velm.app"}},
};
// clang-format on

class CannotCreate : public Saving, public ::testing::WithParamInterface<CannotCreateCase> {};

TEST_P(CannotCreate, SaysSoOverTheFormAndEndsWithCodeZero) {
    const CannotCreateCase &c = GetParam();
    for (const std::string &name : c.before)
        std::filesystem::create_directory(directory / name);

    EXPECT_EQ(RunToEnd("<esc>" + c.keys), 0);
    EXPECT_EQ(Files(), c.before) << "nothing is created anywhere";
    ExpectCells(8, 16, "error cannot create a new file!", 0x09);
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 17);
    EXPECT_EQ(console::Console.cursorShape.start, console::kUnderlineCursor.start);
    // No end fade: the form and the prompt stay on the screen.
    EXPECT_EQ(machine->frames.size(), 63u);
    EXPECT_EQ(machine->now, TickTime(63) + 3'500'000);
    EXPECT_EQ(ScreenNow().Char(2, 10), 0xDA);
    EXPECT_EQ(ScreenNow().Text(62, 15, 12), "abbreviation");
    EXPECT_EQ(ScreenNow().Text(5, 11, 7), "handle:");
}

INSTANTIATE_TEST_SUITE_P(Zindle, CannotCreate, ::testing::ValuesIn(kCannotCreateCases), CaseName());

TEST_F(Saving, AFailedWriteEndsWithTheRunTimeErrorReportAndKeepsTheEarlierFile) {
    // The disk fills up after the first few lines.
    const std::string earlier(5000, '#');
    std::ofstream(directory / "ab-velm.app", std::ios::binary) << earlier;
    int exitCode;
    {
        testsupport::FileSizeLimit limit(200);
        exitCode = RunToEnd("<esc>ab<enter>");
    }
    EXPECT_EQ(exitCode, 101);
    EXPECT_NE(ScreenNow().AllText().find("Runtime error 101 at "), std::string::npos);
    EXPECT_EQ(machine->frames.size(), 63u) << "no end fade";
    EXPECT_EQ(Files(), std::vector<std::string>{"ab-velm.app"}) << "no temporary file left";
    EXPECT_EQ(FileBytes("ab-velm.app"), earlier);
}

} // namespace
