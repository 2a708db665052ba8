// The light-bar menu: where the bar stands after a script of keys, the
// choice echoed on row 14, the row-by-row wipe, and the menu's return.

#include <gtest/gtest.h>

#include "crewapp/menu.h"
#include "tests/crewapp/scenario.h"

namespace {

using namespace scenario;

struct Entry {
    int column, row;
    const char *name;
};
constexpr Entry kEntries[4] = {{35, 15, "artist"}, {34, 16, "distro"}, {33, 17, "modder"}, {32, 18, "exit"}};

/* The entry under the bar (1-4) when the menu stands complete, that entry
   in white and the others in dark grey; 0 otherwise. */
int BarOn(const Screen &screen) {
    int bar = 0;
    for (int k = 0; k < 4; ++k) {
        const Entry &entry = kEntries[k];
        const std::string name = entry.name;
        if (screen.Trimmed(entry.row) != std::string(entry.column - 1, ' ') + name) return 0;
        const std::uint8_t colour = screen.Attr(entry.column, entry.row);
        for (int c = 1; c < static_cast<int>(name.size()); ++c)
            if (screen.Attr(entry.column + c, entry.row) != colour) return 0;
        if (colour == 15 && bar == 0)
            bar = k + 1;
        else if (colour != 8)
            return 0;
    }
    return bar;
}

using MenuTest = CrewappScenario;

struct BarCase {
    const char *keys;
    int bar; /* Where the bar stands at the next key read. */
};

// clang-format off
const BarCase kBarCases[] = {
    {"", 1},                                // The first menu opens on artist.
    {"<down>", 2},
    {"<down><down><down>", 4},
    {"<up>", 4},                            // Up on artist wraps to exit.
    {"<up><down>", 1},                      // Down on exit wraps to artist.
    {"H", 4},                               // The bytes of Up and Down typed as letters.
    {"P", 2},
    {"PPPP", 1},
    {"hp", 1},                              // Lower case moves nothing.
    {"7 <esc>x<left><right><home><end><del>", 1},
    {"P<0>", 2},                            // Half an extended key: its 0 matches nothing.
    {"<0>P", 2},                            // ... and its second byte is tested as read.
    {"<0>H<0><left>", 4},
};
// clang-format on

TEST_F(MenuTest, TheBarFollowsTheRawBytesRead) {
    for (const BarCase &test : kBarCases) {
        SCOPED_TRACE(std::string("keys: ") + test.keys);
        Restart();
        Keys(test.keys);

        EXPECT_EQ(Run(), -1);
        const Waited waiting = LastKeyRead();
        EXPECT_EQ(BarOn(waiting), test.bar) << waiting.RowText(15) << "\n" << waiting.RowText(18);
        EXPECT_EQ(crewapp::ProgramState.menuSelection, test.bar) << "what Enter would choose";
        EXPECT_FALSE(waiting.cursorShown);
        EXPECT_EQ(waiting.Trimmed(14), "");
        EXPECT_EQ(machine().keyReads, static_cast<int>(testsupport::KeyCodes(test.keys).size()))
            << "one read per byte: an extended key takes two";
        // The program had not left the menu: nothing was wiped or paused.
        EXPECT_EQ(machine().now, 0);
    }
}

struct ChoiceCase {
    const char *keys;
    int selection;
    const char *echo; /* Row 14 after the menu. */
};

const ChoiceCase kChoiceCases[] = {
    {"<enter>", 1, "                                  (artist)"},
    {"<down><enter>", 2, "                                  (distro)"},
    {"PP<enter>", 3, "                                  (modder)"},
    {"<up><enter>", 4, ""}, // No echo for exit.
};

TEST_F(MenuTest, EnterWipesTheMenuRowByRowAndEchoesTheChoice) {
    for (const ChoiceCase &test : kChoiceCases) {
        SCOPED_TRACE(std::string("keys: ") + test.keys);
        Restart();
        crewapp::ProgramState.artistChosen = 1; // Left from an earlier menu: cleared by this one.
        Keys(test.keys);

        ASSERT_EQ(RunMenuOnly(), 0);
        const crewapp::ProgramStateRecord &state = crewapp::ProgramState;
        EXPECT_EQ(state.menuSelection, test.selection);
        const int flags[4] = {state.artistChosen, state.distroChosen, state.modderChosen, state.exitChosen};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(flags[k], k + 1 == test.selection ? 1 : 0) << "flag " << k + 1;
        EXPECT_EQ(state.choiceName.Str(), kEntries[test.selection - 1].name);

        const Screen now = ScreenNow();
        EXPECT_EQ(now.Trimmed(14), test.echo);
        if (test.selection != 4) {
            const int length = static_cast<int>(std::string(kEntries[test.selection - 1].name).size());
            EXPECT_EQ(now.Attr(35, 14), 15) << "(";
            for (int c = 0; c < length; ++c)
                EXPECT_EQ(now.Attr(36 + c, 14), 8) << "name";
            EXPECT_EQ(now.Attr(36 + length, 14), 15) << ")";
        }
        EXPECT_EQ(console::TextAttribute, 15);

        // Four pauses of 700 ms, each after one more menu row went blank,
        // the others still showing their entries without the bar.
        const std::vector<Waited> wipes = Waits(Wait::Pause, 700);
        ASSERT_EQ(wipes.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(wipes[k].time, k * 700'000);
            for (int row = 15; row <= 18; ++row) {
                const Entry &entry = kEntries[row - 15];
                if (row <= 15 + k) {
                    EXPECT_EQ(wipes[k].Trimmed(row), "") << "row " << row << " at wipe " << k;
                } else {
                    EXPECT_EQ(wipes[k].Text(entry.column, row, 1), std::string(1, entry.name[0]));
                    EXPECT_EQ(wipes[k].Attr(entry.column, row), 8) << "row " << row << " at wipe " << k;
                }
            }
        }
        EXPECT_EQ(machine().now, 2'800'000);
    }
}

TEST_F(MenuTest, TheNextMenuOpensOnTheEntryChosenLastAndRunsOnlyItsQuestionnaire) {
    Keys("<enter>" + Enters(10) + Answers({"ab"})); // artist
    Keys("<down><enter>" + Enters(11));             // distro; the abbreviation is known
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(BarOn(LastKeyRead()), 2);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"ab-art.app", "ab-dist.app"}));
    // The work area was cleared for the menu: no echo, no hint box, no prompt.
    for (int row = 14; row <= 25; ++row) {
        if (row < 15 || row > 18) {
            EXPECT_EQ(LastKeyRead().Trimmed(row), "") << "row " << row;
        }
    }
    // Two menus left behind, 2.8 s each.
    EXPECT_EQ(machine().now, 2 * 2'800'000);
}

TEST_F(MenuTest, TheTitleArtStaysAboveTheWorkArea) {
    Keys("<enter>" + Enters(10) + Answers({"ab"}) + "<down><enter>");
    EXPECT_EQ(Run(), -1);
    const std::vector<Waited> reads = Waits(Wait::KeyRead);
    const Waited &first = reads.front();
    int drawn = 0;
    for (int row = 1; row <= 13; ++row) {
        if (!first.Trimmed(row).empty()) ++drawn;
        for (const Waited &later : reads)
            EXPECT_EQ(later.RowText(row), first.RowText(row)) << "row " << row;
    }
    EXPECT_EQ(drawn, 13) << "every row of the picture holds something";
    for (int row = 14; row <= 25; ++row) {
        if (row < 15 || row > 18) {
            EXPECT_EQ(first.Trimmed(row), "") << "row " << row;
        }
    }
}

} // namespace
