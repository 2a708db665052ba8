// crewapp in a real terminal: the menu, the artist questionnaire typed as a
// person types it, back to the menu, exit, and the closing screen stopped by
// a key, each step compared with the headless run of the same keys.

#include <gtest/gtest.h>

#include <optional>

#include "console/console.h"
#include "crewapp/crewapp.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/file_size_limit.h"

namespace {

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }

/* The closing screen's key prompt shows one frame per 200 ms pause. */
constexpr int kPromptFrameMs = 200;
constexpr int kPromptFrames = 100;
/* The highlight runs up and back in 16 frames: the first 16 show every
   picture the prompt has. */
constexpr int kFramesPerCycle = 16;

/* The pauses of a run that show a frame of the key prompt, in order. */
std::vector<testsupport::Waited> PromptFrames(const e2e::HeadlessRun &run) {
    std::vector<testsupport::Waited> frames;
    for (const testsupport::Waited &pause : run.pauses)
        if (pause.pauseMs == kPromptFrameMs && pause.Text(35, 24, 11) == "press a key")
            frames.push_back(pause);
    return frames;
}

/* Two frames show the same picture, whenever they stood. */
bool SamePicture(const testsupport::Screen &a, const testsupport::Screen &b) { return a == b; }

TEST(CrewappTerminal, FullRunMatchesHeadlessRun) {
    testsupport::ScratchDir terminalFolder("e2e-crewapp-pty");
    testsupport::ScratchDir headlessFolder("e2e-crewapp-headless");
    ptytest::Session session(e2e::ProgramOptions(CREWAPP_PROGRAM, terminalFolder.Path()));
    e2e::SideBySide run(session, RunCrewappProgram);

    // The menu under the title art, the bar moved down and back up.
    ASSERT_TRUE(run.Press("", "the title art and the menu, bar on artist"));
    ASSERT_TRUE(run.Press("<down>", "the bar on distro"));
    ASSERT_TRUE(run.Press("<up>", "the bar back on artist"));
    ASSERT_TRUE(run.Press("<enter>", "the wiped menu and the first artist question"));

    // The artist questionnaire as a person answers it: each answer as it
    // stands in its field, then the key that ends the field.
    const struct {
        const char *typed;
        const char *ending;
        const char *next;
    } answers[] = {
        {"Vexa", "<enter>", "the name question"},
        {"Ren<130>e Marlow", "<enter>", "the phone question"},
        {"555-0142<bs>3", "<enter>", "the years question"},
        {"six years", "<esc>", "the work-rate question, after Esc"},
        {"8", "<enter>", "the mod-group question"},
        {"", "<enter>", "the internet question, the mod-group answer left empty"},
        {"yes", "<enter>", "the e-mail question"},
        {"vexa@example.org", "<enter>", "the get-work question"},
        {"upload to the board", "<enter>", "the comment question"},
        {"long time lurker, first app", "<enter>", "the abbreviation question"},
        {"vx", "<enter>", "the menu again, bar on artist"},
    };
    for (const auto &answer : answers) {
        if (*answer.typed != '\0') {
            ASSERT_TRUE(run.Press(answer.typed, "the answer in its field"));
        }
        ASSERT_TRUE(run.Press(answer.ending, answer.next));
    }

    // Up from artist wraps to exit; Enter there leads to the closing screen.
    ASSERT_TRUE(run.Press("<up>", "the bar on exit"));
    run.Send("<enter>");

    // The headless run without a key gives every frame of the prompt, with
    // the virtual time at which it stands.
    const e2e::HeadlessRun unstopped =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(unstopped.failure, "");
    ASSERT_EQ(unstopped.exitCode, 0);
    const std::vector<testsupport::Waited> frames = PromptFrames(unstopped);
    ASSERT_EQ(frames.size(), std::size_t{kPromptFrames});

    // A key pressed once the sixth frame shows.
    constexpr int kFrameBeforeKey = 6;
    ASSERT_TRUE(run.WaitForScreen(frames[kFrameBeforeKey - 1], "the sixth frame of the key prompt"));
    session.Send(" ");

    // Which picture of the prompt the terminal showed last before the end,
    // and how often the picture changed after the key.
    std::optional<int> lastPicture;
    int changesAfterKey = 0;
    const bool ended = session.WaitFor(
        [&](const ptytest::Session &shown) {
            for (int k = 0; k < kFramesPerCycle; ++k) {
                if (!ptytest::Difference(shown, frames[k]).empty()) continue;
                if (lastPicture && !SamePicture(frames[*lastPicture], frames[k])) ++changesAfterKey;
                lastPicture = k;
                break;
            }
            return shown.Status().kind != ptytest::ProgramStatus::Running;
        },
        "the end after the key", e2e::kStepTimeoutMs);
    ASSERT_TRUE(ended) << session.LastFailure();
    ASSERT_TRUE(lastPicture.has_value());
    // Unheeded, the key would leave some 95 more frames to run.
    EXPECT_LE(changesAfterKey, 3) << "the prompt went on after the key";
    ASSERT_TRUE(e2e::EndedCleanly(session));

    // The headless machine gets the key during the first frame from the
    // sixth on that shows the same picture.
    int stoppedAt = kFrameBeforeKey;
    while (stoppedAt < kPromptFrames && !SamePicture(frames[stoppedAt - 1], frames[*lastPicture]))
        ++stoppedAt;
    const headless::Micros keyTime = frames[stoppedAt - 1].time + kPromptFrameMs * 1000 / 2;
    headlessFolder.Empty();
    const e2e::HeadlessRun stopped =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {{keyTime, ' '}}, headlessFolder.Path());
    ASSERT_EQ(stopped.failure, "");
    ASSERT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(PromptFrames(stopped).size(), std::size_t(stoppedAt));
    EXPECT_EQ(ptytest::Difference(session, stopped.screen), "");

    // The application file, byte for byte as the headless run wrote it.
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"vx-art.app"});
    EXPECT_EQ(terminalFolder.Names(), headlessFolder.Names());
    const std::string file = terminalFolder.File("vx-art.app");
    EXPECT_EQ(file, headlessFolder.File("vx-art.app"));
    EXPECT_NE(file.find("         name:Ren\x82"
                        "e Marlow\r\n"),
              std::string::npos)
        << "the typed \"\xc3\xa9\" is not code 130 in the file";
}

TEST(CrewappTerminal, AFileSizeLimitEndsWithTheRunTimeErrorReport) {
    testsupport::ScratchDir terminalFolder("e2e-crewapp-fsize");
    testsupport::ScratchDir headlessFolder("e2e-crewapp-fsize-headless");
    ptytest::SessionOptions options = e2e::ProgramOptions("/usr/bin/prlimit", terminalFolder.Path());
    options.args = {"--fsize=0", CREWAPP_PROGRAM};
    ptytest::Session session(options);
    e2e::SideBySide run(session, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu"));
    ASSERT_TRUE(run.Press("<enter>", "the first artist question"));
    ASSERT_TRUE(run.Press("<enter><enter><enter><enter><enter><enter><enter><enter><enter><enter>",
                          "the abbreviation question"));
    run.Send("vx<enter>");
    e2e::HeadlessRun failed;
    {
        const testsupport::FileSizeLimit limit(0);
        failed = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    }
    ASSERT_EQ(failed.exitCode, 101);
    EXPECT_EQ(session.WaitExit(e2e::kStepTimeoutMs),
              (ptytest::ProgramStatus{ptytest::ProgramStatus::Exited, 101}));
    EXPECT_EQ(ptytest::Difference(session, failed.screen), "");
    EXPECT_NE(session.ScreenText().find("Runtime error 101 at 0001:02A4."), std::string::npos);
    EXPECT_EQ(terminalFolder.Names(), std::vector<std::string>{}) << "no temporary file left";
}

/* Ctrl+J sends a line feed alone, long after the Enter that led to the
   closing screen: a key like any other, which ends the key prompt. */
TEST(CrewappTerminal, CtrlJLongAfterAnEnterEndsTheClosingScreen) {
    testsupport::ScratchDir terminalFolder("e2e-crewapp-ctrlj");
    testsupport::ScratchDir headlessFolder("e2e-crewapp-ctrlj-headless");
    ptytest::Session session(e2e::ProgramOptions(CREWAPP_PROGRAM, terminalFolder.Path()));
    e2e::SideBySide run(session, RunCrewappProgram);
    ASSERT_TRUE(run.Press("", "the menu"));
    ASSERT_TRUE(run.Press("<up>", "the bar on exit"));
    run.Send("<enter>");
    const e2e::HeadlessRun unstopped =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    const std::vector<testsupport::Waited> frames = PromptFrames(unstopped);
    ASSERT_EQ(frames.size(), std::size_t{kPromptFrames});
    ASSERT_TRUE(run.WaitForScreen(frames[2], "the third frame of the key prompt"));
    session.Send("\n");
    // Unheeded, the prompt would run on for some 19 seconds.
    EXPECT_EQ(session.WaitExit(5000), (ptytest::ProgramStatus{ptytest::ProgramStatus::Exited, 0}));
}

} // namespace
