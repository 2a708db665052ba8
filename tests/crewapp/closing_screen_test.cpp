// The closing screen: its rows, the key prompt's frames and their timing,
// the ways the animation ends, and the credit line kept scrambled.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "crewapp/closing_screen.h"
#include "crewapp/menu.h"
#include "tests/crewapp/scenario.h"

namespace {

using namespace scenario;

constexpr headless::Micros kMs = 1000;
/* The menu's wipe ends 2.8 s after Enter, which is read at time 0. */
constexpr headless::Micros kAnimationStart = 2800 * kMs;
constexpr const char *kCredit = "[crewapp] coded for the Kestrovan mod group";
constexpr const char *kCreditCoded = "|08[|07crewapp|08] |07coded for the |15Kestrovan|07 mod group";

/* "press a key" as each frame colours it, one hex digit per cell: the white
   highlight (F) walks from the first letter to the last between light grey
   (7), the rest dark grey (8). */
// clang-format off
constexpr const char *kFrameColours[10] = {
    "",
    "F7888888888", "7F788888888", "87F78888888", "887F7788888", "8887F777888",
    "888877FF788", "88888877F78", "888888887F7", "8888888887F",
};
// clang-format on

std::string PromptColours(const Screen &screen) {
    std::string colours;
    for (int column = 35; column <= 45; ++column)
        colours += "0123456789ABCDEF"[screen.Attr(column, 24) & 15];
    return colours;
}

using ClosingScreenTest = CrewappScenario;

TEST_F(ClosingScreenTest, ExitShowsWhereToSendTheFilesAndTheCreditLine) {
    Keys("<up><enter>");
    EXPECT_EQ(Run(), 0);
    const Screen now = ScreenNow();
    const std::string expected[12] = {
        "",
        "                            Kestrovan Mod Group",
        "    Moding the hell of of door games, iNiQUiTY, Renegade and other's!",
        "           Send us a demo of what you have made with your app(s)..",
        "",
        "               Send This Appilcation To Me On The Ineternet at:",
        "                                apply@kestrovan.example",
        "  Or Send It To Me <Corvalline> On My BBS <Hollowmere (Hlwm)> at:",
        "                                 (212) 555-0147",
        "",
        std::string(23, ' ') + kCredit,
        "",
    };
    for (int row = 14; row <= 25; ++row)
        EXPECT_EQ(now.Trimmed(row), expected[row - 14]) << "row " << row;
    for (int row = 15; row <= 22; ++row)
        for (int column = 1; column <= static_cast<int>(expected[row - 14].size()); ++column)
            ASSERT_EQ(now.Attr(column, row), 15)
                << column << "," << row << ": white on black, as the menu left it";
    // The credit line carries its own colours.
    EXPECT_EQ(now.Attr(24, 24), 8);
    EXPECT_EQ(now.Attr(25, 24), 7);
    EXPECT_EQ(now.Attr(32, 24), 8);
    EXPECT_EQ(now.Attr(48, 24), 15);
    EXPECT_EQ(now.Attr(57, 24), 7);
    // The program ends with the screen standing and the cursor shown at the
    // start of row 25.
    const Waited end = End();
    EXPECT_EQ(end.cursorColumn, 1);
    EXPECT_EQ(end.cursorRow, 25);
    EXPECT_TRUE(end.cursorShown);
}

TEST_F(ClosingScreenTest, ThePromptRunsOneHundredFramesOfTwoHundredMilliseconds) {
    Keys("<up><enter>");
    EXPECT_EQ(Run(), 0);
    const std::vector<Waited> frames = Waits(Wait::Pause, 200);
    ASSERT_EQ(frames.size(), 100u);
    // 2, 3, ..., 9, 8, ..., 1, 2, ...: sixteen frames a cycle.
    int frame = 1, step = 1;
    for (int k = 0; k < 100; ++k) {
        frame += step;
        if (frame == 9) step = -1;
        if (frame == 1) step = 1;
        const Waited &shown = frames[k];
        ASSERT_EQ(shown.Text(35, 24, 11), "press a key") << "frame " << k + 1;
        ASSERT_EQ(PromptColours(shown), kFrameColours[frame]) << "pass " << k + 1 << " shows frame " << frame;
        ASSERT_EQ(shown.time, kAnimationStart + k * 200 * kMs);
        ASSERT_FALSE(shown.cursorShown);
    }
    EXPECT_EQ(frame, 5) << "the last frame shown";
    EXPECT_EQ(crewapp::ProgramState.frameCount, 100);
    EXPECT_EQ(crewapp::ProgramState.promptFrame, 5);
    EXPECT_EQ(machine().now, kAnimationStart + 20'000 * kMs) << "20 seconds of prompt";
    // Each frame waited for its key test; nothing else waited.
    EXPECT_EQ(Waits(Wait::KeyTest).size(), 100u);
    EXPECT_EQ(Waits(Wait::KeyRead).size(), 3u) << "only the menu's Up (two reads) and Enter";
}

struct StopCase {
    const char *name;
    headless::Micros at; /* When the key arrives. */
    const char *keys;
    int frames; /* Frames shown before the credit line. */
};

const StopCase kStopCases[] = {
    {"a plain key stops after the frame that sees it", kAnimationStart + 2000 * kMs, "x", 10},
    {"arriving during the tenth frame's pause", kAnimationStart + 1999 * kMs, "x", 10},
    {"just after the tenth key test", kAnimationStart + 2000 * kMs + 1, "x", 11},
    {"an extended key stops one frame later", kAnimationStart + 2000 * kMs, "<left>", 11},
    {"Enter", kAnimationStart + 200 * kMs, "<enter>", 1},
    {"an extended key in the first frame", kAnimationStart + 1, "<down>", 2},
    {"a key in the last frame", kAnimationStart + 19'900 * kMs, "q", 100},
};

TEST_F(ClosingScreenTest, AKeyStopsThePrompt) {
    for (const StopCase &test : kStopCases) {
        SCOPED_TRACE(test.name);
        Restart();
        Keys("<up><enter>");
        KeysAt(test.at, test.keys);
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(crewapp::ProgramState.frameCount, test.frames);
        EXPECT_EQ(static_cast<int>(Waits(Wait::Pause, 200).size()), test.frames);
        EXPECT_EQ(machine().now, kAnimationStart + test.frames * 200 * kMs);
        EXPECT_EQ(ScreenNow().Trimmed(24), std::string(23, ' ') + kCredit);
        EXPECT_EQ(machine().nextKeyIndex, machine().keys.size()) << "every byte that arrived was read";
    }
}

TEST_F(ClosingScreenTest, TheCreditLineIsHeldOnlyScrambled) {
    EXPECT_EQ(crewapp::UnscrambleLine(crewapp::CreditLine).Str(), kCreditCoded);
    EXPECT_EQ(crewapp::UnscrambleLine("").size(), 0);
    const std::string stored = crewapp::CreditLine.Str();
    const std::string plain = kCreditCoded;
    ASSERT_EQ(stored.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k)
        EXPECT_NE(stored[k], plain[k]) << "byte " << k;

    // Neither the coded text nor what it shows is in the program's code.
    for (const char *path : {CREWAPP_CORE_LIBRARY, CREWAPP_PROGRAM}) {
        if (*path == '\0') continue;
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read the built program";
        const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_GT(image.size(), 1000u);
        EXPECT_EQ(image.find(kCreditCoded), std::string::npos);
        EXPECT_EQ(image.find(kCredit), std::string::npos);
        EXPECT_EQ(image.find("coded for the"), std::string::npos);
        EXPECT_NE(image.find("Kestrovan Mod Group"), std::string::npos)
            << "the plain closing texts are found";
    }
}

} // namespace
