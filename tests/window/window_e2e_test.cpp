// Both programs in their windows on a virtual X display, keys pressed as a
// person presses them, every step compared pixel for pixel with the
// headless run of the same keys, and the same application file at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "console/console.h"
#include "console/headless/headless.h"
#include "crewapp/crewapp.h"
#include "tests/window/xvfb_session.h"
#include "zindle/zindle.h"

namespace {

using windowtest::Pressed;
using windowtest::Typed;
using windowtest::WindowKey;

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

const WindowKey kEnter = Pressed("Return", {console::kKeyEnter});
const WindowKey kEsc = Pressed("Escape", {console::kKeyEsc});
const WindowKey kBackspace = Pressed("BackSpace", {console::kKeyBackspace});
const WindowKey kUp = Pressed("Up", {0, console::kScanUp});
const WindowKey kDown = Pressed("Down", {0, console::kScanDown});
/* zindle's pause after Alt+A, before the end fade. */
constexpr int kPauseAfterAbortMs = 1500;

const WindowKey kAltA = Pressed("alt+a", {0, console::kScanAltA});

class WindowEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display.Failure().empty()) GTEST_SKIP() << display.Failure();
    }
    windowtest::VirtualDisplay display;
};

TEST_F(WindowEndToEnd, CrewappSessionWritesTheSameFile) {
    testsupport::ScratchDir windowFolder("window-crewapp");
    testsupport::ScratchDir headlessFolder("window-crewapp-headless");
    windowtest::WindowProgram program(display, CREWAPP_PROGRAM, windowFolder.Path());
    windowtest::WindowSideBySide run(display, program, RunCrewappProgram);

    ASSERT_TRUE(run.Press({}, "the title art and the menu, bar on artist"));
    ASSERT_TRUE(run.Press(kDown, "the bar on distro"));
    ASSERT_TRUE(run.Press(kUp, "the bar back on artist"));
    ASSERT_TRUE(run.Press(kEnter, "the first artist question"));
    const struct {
        WindowKey typed;
        const WindowKey &ending;
    } answers[] = {
        {Typed("Vexa"), kEnter},
        {Typed("Ren\xc3\xa9" "e Marlow", {'R', 'e', 'n', 0x82, 'e', ' ', 'M', 'a', 'r', 'l', 'o', 'w'}), kEnter},
        {Typed("555-0142"), kBackspace},
        {Typed("3"), kEnter},
        {Typed("six years"), kEsc},
        {Typed("8"), kEnter},
        {{}, kEnter},
        {Typed("yes"), kEnter},
        {Typed("vexa@example.org"), kEnter},
        {Typed("upload to the board"), kEnter},
        {Typed("long time lurker, first app"), kEnter},
        {Typed("vx"), kEnter},
    };
    for (const auto &answer : answers) {
        if (!answer.typed.xdotool.empty()) {
            ASSERT_TRUE(run.Press(answer.typed, "the answer in its field"));
        }
        ASSERT_TRUE(run.Press(answer.ending, "the next question, or the menu"));
    }
    ASSERT_TRUE(run.Press(kUp, "the bar on exit"));
    ASSERT_TRUE(run.Send(kEnter));

    // The closing screen's key prompt, then a key ends the program.
    const e2e::HeadlessRun unstopped = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(unstopped.exitCode, 0);
    std::vector<e2e::Screen> prompt;
    for (const auto &pause : unstopped.pauses)
        if (pause.screen.Text(35, 24, 11) == "press a key") prompt.push_back(pause.screen);
    ASSERT_FALSE(prompt.empty());
    ASSERT_TRUE(run.WaitForScreen(prompt, "the key prompt of the closing screen"));
    ASSERT_TRUE(run.Send(Typed(" ")));
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 0);

    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"vx-art.app"});
    EXPECT_EQ(windowFolder.Names(), headlessFolder.Names());
    const std::string file = windowFolder.File("vx-art.app");
    EXPECT_EQ(file, headlessFolder.File("vx-art.app"));
    EXPECT_NE(file.find("         name:Ren\x82" "e Marlow\r\n"), std::string::npos);
}

TEST_F(WindowEndToEnd, ZindleSessionWritesTheSameFile) {
    testsupport::ScratchDir windowFolder("window-zindle");
    testsupport::ScratchDir headlessFolder("window-zindle-headless");
    windowtest::WindowProgram program(display, ZINDLE_PROGRAM, windowFolder.Path());
    windowtest::WindowSideBySide run(display, program, RunZindleProgram);

    const struct {
        WindowKey key;
        const char *shown;
    } steps[] = {
        {{}, "the form after the start fades, field 1 current"},
        {Typed("Quill"), "the handle in field 1"},
        {kEnter, "field 2 current"},
        {Typed("J\xc3\xb6rn Vale", {'J', 0x94, 'r', 'n', ' ', 'V', 'a', 'l', 'e'}), "the name in field 2"},
        {kDown, "field 3 current"},
        {Typed("555-014-2871"), "field 4 current: field 3 finished when full"},
        {kUp, "field 3 current again"},
        {Pressed("End", {0, console::kScanEnd}), "field 4 current"},
        {Pressed("Next", {0, console::kScanPgDn}), "a field further down"},
        {Typed("Port Alder, OR"), "an answer there"},
        {kEsc, "the abbreviation prompt after Esc"},
        {Typed("Qv"), "the abbreviation in its brackets"},
    };
    for (const auto &step : steps) ASSERT_TRUE(run.Press(step.key, step.shown));
    ASSERT_TRUE(run.Send(kEnter));

    // The pauses, the file, the end fade, the upload screen, the end.
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(saved.failure, "");
    ASSERT_EQ(saved.exitCode, 0);
    const std::vector<headless::PaletteFrame> fade = headless::Machine().frames;
    ASSERT_FALSE(saved.pauses.empty());
    ASSERT_TRUE(run.WaitForScreen({saved.pauses.front().screen}, "the form and the prompt after the save"));

    // From then on every look at the window finds a pause's screen, a frame
    // of the end fade exactly as the DAC held it, or the last screen.
    std::vector<e2e::Screen> screens;
    for (const auto &pause : saved.pauses) screens.push_back(pause.screen);
    const std::size_t firstFadeFrame = screens.size();
    for (const auto &frame : fade) {
        e2e::Screen faded = saved.pauses.back().screen;
        std::copy(std::begin(frame.components), std::end(frame.components), faded.palette.begin());
        screens.push_back(faded);
    }
    screens.push_back(saved.screen);
    const std::vector<int> seen = run.WatchUntilEnd(screens);
    std::set<int> fadeFramesSeen;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_GE(seen[k], 0) << "look " << k << " of " << seen.size() << " found none of the screens";
        if (seen[k] >= static_cast<int>(firstFadeFrame) && seen[k] < static_cast<int>(firstFadeFrame + fade.size()))
            fadeFramesSeen.insert(seen[k]);
    }
    EXPECT_GE(fadeFramesSeen.size(), 3u) << "the window never showed the fade";
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 0);

    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"Qv-velm.app"});
    EXPECT_EQ(windowFolder.Names(), headlessFolder.Names());
    const std::string file = windowFolder.File("Qv-velm.app");
    EXPECT_EQ(file, headlessFolder.File("Qv-velm.app"));
    EXPECT_NE(file.find("        name:J\x94rn Vale\r\n"), std::string::npos);
}

TEST_F(WindowEndToEnd, ZindleAltAAborts) {
    testsupport::ScratchDir windowFolder("window-zindle-abort");
    windowtest::WindowProgram program(display, ZINDLE_PROGRAM, windowFolder.Path());
    windowtest::WindowSideBySide run(display, program, RunZindleProgram);
    ASSERT_TRUE(run.Press({}, "the form, field 1 current"));
    ASSERT_TRUE(run.Press(Typed("Quill"), "the handle in field 1"));
    ASSERT_TRUE(run.Send(kAltA));
    testsupport::ScratchDir headlessFolder("window-zindle-abort-headless");
    const e2e::HeadlessRun aborted = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(aborted.failure, "");
    ASSERT_EQ(aborted.exitCode, 0);
    EXPECT_EQ(aborted.screen.Text(1, 1, 14), "zindle aborted");
    // The form stands during the pause after Alt+A, then the end fade.
    const e2e::HeadlessRun::Pause *pause = nullptr;
    for (const auto &each : aborted.pauses)
        if (each.ms == kPauseAfterAbortMs) pause = &each;
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(run.WaitForScreen({pause->screen}, "the form during the pause after Alt+A"));
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(windowFolder.Names(), std::vector<std::string>{}) << "an aborted form writes nothing";
}

} // namespace
