// Both programs in their windows on a virtual X display, keys pressed as a
// person presses them, every step compared pixel for pixel with the
// headless run of the same keys, and the same application file at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "console/console.h"
#include "console/headless/headless.h"
#include "crewapp/crewapp.h"
#include "tests/support/file_size_limit.h"
#include "tests/window/xvfb_session.h"
#include "zindle/zindle.h"

namespace {

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

/* zindle's pause after Alt+A, before the end fade. */
constexpr int kPauseAfterAbortMs = 1500;

class WindowEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (display.Failure().empty()) return;
        // Only a machine without Xvfb skips: a range of displays given, too
        // small or mistyped, is a fault to show.
        if (const char *range = std::getenv("XVFB_DISPLAYS"); range && *range) FAIL() << display.Failure();
        GTEST_SKIP() << display.Failure();
    }
    windowtest::VirtualDisplay display;
};

TEST_F(WindowEndToEnd, CrewappSessionWritesTheSameFile) {
    testsupport::ScratchDir windowFolder("window-crewapp");
    testsupport::ScratchDir headlessFolder("window-crewapp-headless");
    windowtest::WindowProgram program(display, CREWAPP_PROGRAM, windowFolder.Path());
    windowtest::WindowSideBySide run(display, program, RunCrewappProgram);

    const struct {
        const char *keys;
        const char *shown;
    } steps[] = {
        {"", "the title art and the menu, bar on artist"},
        {"<down>", "the bar on distro"},
        {"<up>", "the bar back on artist"},
        {"<enter>", "the first artist question"},
        {"Vexa", "the handle in its field"},
        {"<enter>", "the name question"},
        {"Ren<130>e Marlow", "the name, an accented letter in it"},
        {"<enter>", "the phone question"},
        {"555-0142<bs>3", "the phone number, its last digit typed again"},
        {"<enter>", "the years question"},
        {"six years<esc>", "the work-rate question, after Esc"},
        {"8<enter>", "the mod-group question"},
        {"<enter>", "the internet question, the mod-group answer left empty"},
        {"yes<enter>", "the e-mail question"},
        {"vexa@example.org<enter>", "the get-work question"},
        {"upload to the board<enter>", "the comment question"},
        {"long time lurker, first app<enter>", "the abbreviation question"},
        {"vx<enter>", "the menu again, bar on artist"},
        {"<up>", "the bar on exit"},
    };
    for (const auto &step : steps)
        ASSERT_TRUE(run.Press(step.keys, step.shown));
    ASSERT_TRUE(run.Send("<enter>"));

    // The closing screen's key prompt, then a key ends the program.
    const e2e::HeadlessRun unstopped =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(unstopped.exitCode, 0);
    std::vector<testsupport::Screen> prompt;
    for (const testsupport::Screen &pause : unstopped.pauses)
        if (pause.Text(35, 24, 11) == "press a key") prompt.push_back(pause);
    ASSERT_FALSE(prompt.empty());
    ASSERT_TRUE(run.WaitForScreen(prompt, "the key prompt of the closing screen"));
    ASSERT_TRUE(run.Send(" "));
    // The closing screen stays standing after the end, until the window is closed.
    testsupport::ScratchDir endFolder("window-crewapp-end");
    const e2e::HeadlessRun ended = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, endFolder.Path());
    ASSERT_EQ(ended.exitCode, 0);
    ASSERT_TRUE(run.WaitForLastScreen(ended.screen, "the closing screen as the program left it"));
    EXPECT_EQ(display.CloseWindows(), 1);
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 0) << "closed after the end: the program's own code";

    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"vx-art.app"});
    EXPECT_EQ(windowFolder.Names(), headlessFolder.Names());
    const std::string file = windowFolder.File("vx-art.app");
    EXPECT_EQ(file, headlessFolder.File("vx-art.app"));
    EXPECT_NE(file.find("         name:Ren\x82"
                        "e Marlow\r\n"),
              std::string::npos);
}

TEST_F(WindowEndToEnd, ZindleSessionWritesTheSameFile) {
    testsupport::ScratchDir windowFolder("window-zindle");
    testsupport::ScratchDir headlessFolder("window-zindle-headless");
    windowtest::WindowProgram program(display, ZINDLE_PROGRAM, windowFolder.Path());
    windowtest::WindowSideBySide run(display, program, RunZindleProgram);

    const struct {
        const char *keys;
        const char *shown;
    } steps[] = {
        {"", "the form after the start fades, field 1 current"},
        {"Quill", "the handle in field 1"},
        {"<enter>", "field 2 current"},
        {"J<148>rn Vale", "the name in field 2"},
        {"<down>", "field 3 current"},
        {"555-014-2871", "field 4 current: field 3 finished when full"},
        {"<up>", "field 3 current again"},
        {"<end>", "field 4 current: End at the end of the full field 3"},
        {"<pgdn>", "a field further down"},
        {"Port Alder, OR", "an answer there"},
        {"<esc>", "the abbreviation prompt after Esc"},
        {"Qv", "the abbreviation in its brackets"},
    };
    for (const auto &step : steps)
        ASSERT_TRUE(run.Press(step.keys, step.shown));

    // Enter saves: the pauses, the file, the end fade, the upload screen.
    // Every look at the window from the first pause on finds a pause's
    // screen, a frame of the end fade exactly as the DAC held it, or the
    // last screen; all of them worked out before the key.
    std::vector<std::uint8_t> codes = run.Codes();
    codes.push_back(console::kKeyEnter);
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, codes, {}, headlessFolder.Path());
    ASSERT_EQ(saved.failure, "");
    ASSERT_EQ(saved.exitCode, 0);
    const std::vector<headless::PaletteFrame> fade = headless::Machine().frames;
    ASSERT_FALSE(saved.pauses.empty());
    std::vector<testsupport::Screen> screens(saved.pauses.begin(), saved.pauses.end());
    const std::size_t firstFadeFrame = screens.size();
    for (const auto &frame : fade) {
        testsupport::Screen faded = saved.pauses.back();
        std::copy(std::begin(frame.components), std::end(frame.components), faded.palette.begin());
        screens.push_back(faded);
    }
    screens.push_back(saved.screen);
    const windowtest::ScreenPictures pictures(screens);

    ASSERT_TRUE(run.Send("<enter>"));
    ASSERT_TRUE(run.WaitForScreen({saved.pauses.front()}, "the form and the prompt after the save"));
    const std::vector<int> seen = run.WatchUntilLast(pictures);
    std::set<int> fadeFramesSeen;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_GE(seen[k], 0) << "look " << k << " of " << seen.size() << " found none of the screens";
        if (seen[k] >= static_cast<int>(firstFadeFrame) &&
            seen[k] < static_cast<int>(firstFadeFrame + fade.size()))
            fadeFramesSeen.insert(seen[k]);
    }
    EXPECT_GE(fadeFramesSeen.size(), 3u) << "the window never showed the fade";
    ASSERT_TRUE(run.WaitForLastScreen(saved.screen, "the upload screen"));
    ASSERT_TRUE(run.Send("<enter>"));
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
    ASSERT_TRUE(run.Press("", "the form, field 1 current"));
    ASSERT_TRUE(run.Press("Quill", "the handle in field 1"));
    ASSERT_TRUE(run.Send("<alt-a>"));
    testsupport::ScratchDir headlessFolder("window-zindle-abort-headless");
    const e2e::HeadlessRun aborted =
        e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(aborted.failure, "");
    ASSERT_EQ(aborted.exitCode, 0);
    EXPECT_EQ(aborted.screen.Text(1, 1, 14), "zindle aborted");
    // The form stands during the pause after Alt+A, then the end fade.
    const testsupport::Waited *pause = nullptr;
    for (const testsupport::Waited &each : aborted.pauses)
        if (each.pauseMs == kPauseAfterAbortMs) pause = &each;
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(run.WaitForScreen({*pause}, "the form during the pause after Alt+A"));
    // The abort message stays standing after the end, the title saying so, until a key.
    ASSERT_TRUE(run.WaitForLastScreen(aborted.screen, "the abort message"));
    const std::vector<std::string> titles = display.WindowTitles();
    EXPECT_EQ(titles, std::vector<std::string>{"zindle - ended, press a key or close the window"});
    ASSERT_TRUE(run.Send("q"));
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(windowFolder.Names(), std::vector<std::string>{}) << "an aborted form writes nothing";
}

TEST_F(WindowEndToEnd, AFileSizeLimitEndsWithTheRunTimeErrorReportLeftStanding) {
    testsupport::ScratchDir windowFolder("window-crewapp-fsize");
    windowtest::WindowProgram program(display, CREWAPP_PROGRAM, windowFolder.Path(),
                                      windowtest::WindowProgram::Choice::Asked, {"prlimit", "--fsize=0"});
    windowtest::WindowSideBySide run(display, program, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu"));
    ASSERT_TRUE(run.Press("<enter>", "the first artist question"));
    ASSERT_TRUE(run.Press("<enter><enter><enter><enter><enter><enter><enter><enter><enter><enter>",
                          "the abbreviation question"));
    ASSERT_TRUE(run.Send("vx<enter>"));
    testsupport::ScratchDir headlessFolder("window-crewapp-fsize-headless");
    e2e::HeadlessRun failed;
    {
        const testsupport::FileSizeLimit limit(0);
        failed = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    }
    ASSERT_EQ(failed.exitCode, 101);
    ASSERT_NE(failed.screen.AllText().find("Runtime error 101 at 0001:02A4."), std::string::npos);
    ASSERT_TRUE(run.WaitForLastScreen(failed.screen, "the run-time error report"));
    ASSERT_TRUE(run.Send(" "));
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 101);
    EXPECT_EQ(windowFolder.Names(), std::vector<std::string>{}) << "no temporary file left";
}

TEST_F(WindowEndToEnd, ClosingTheWindowEndsWith129AndWritesNothing) {
    testsupport::ScratchDir windowFolder("window-zindle-close");
    windowtest::WindowProgram program(display, ZINDLE_PROGRAM, windowFolder.Path());
    windowtest::WindowSideBySide run(display, program, RunZindleProgram);
    ASSERT_TRUE(run.Press("", "the form, field 1 current"));
    ASSERT_TRUE(run.Press("Quill<enter>", "field 2 current"));
    EXPECT_EQ(display.CloseWindows(), 1);
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 129);
    EXPECT_EQ(windowFolder.Names(), std::vector<std::string>{});
}

TEST_F(WindowEndToEnd, WithoutATerminalTheWindowOpensByItselfAndCtrlCEndsWith255) {
    testsupport::ScratchDir windowFolder("window-zindle-default");
    windowtest::WindowProgram program(display, ZINDLE_PROGRAM, windowFolder.Path(),
                                      windowtest::WindowProgram::Choice::ByDefault);
    windowtest::WindowSideBySide run(display, program, RunZindleProgram);
    ASSERT_TRUE(run.Press("", "the form, field 1 current"));
    ASSERT_TRUE(display.Xdotool({"key", "ctrl+c"}));
    // The break's caret and C stand on the last screen until a key: the
    // headless run up to the form, then the break at its key read.
    testsupport::ScratchDir headlessFolder("window-zindle-default-headless");
    ASSERT_NE(e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path()).failure, "");
    const int broken = headless::Run([] {
        headless::Machine().PressBreak();
        console::NextKey();
        return 0;
    });
    ASSERT_EQ(broken, 255);
    ASSERT_TRUE(run.WaitForLastScreen(testsupport::ScreenNow(), "the form and ^C"));
    ASSERT_TRUE(run.Send("<esc>"));
    int exitCode = -1;
    ASSERT_TRUE(run.WaitForEnd(exitCode));
    EXPECT_EQ(exitCode, 255);
}

} // namespace
