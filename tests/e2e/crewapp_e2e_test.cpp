// crewapp in a real terminal: the menu, the artist questionnaire typed as a
// person types it, back to the menu, exit, and the closing screen stopped by
// a key, each step compared with the headless run of the same keys.

#include <gtest/gtest.h>

#include <optional>

#include "console/console.h"
#include "crewapp/crewapp.h"
#include "tests/e2e/side_by_side.h"

namespace {

using e2e::Key;

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }

/* The closing screen's key prompt shows one frame per 200 ms pause. */
constexpr int kPromptFrameMs = 200;
constexpr int kPromptFrames = 100;
/* The highlight runs up and back in 16 frames: the first 16 show every
   picture the prompt has. */
constexpr int kFramesPerCycle = 16;

/* The pauses of a run that show a frame of the key prompt, in order. */
std::vector<e2e::HeadlessRun::Pause> PromptFrames(const e2e::HeadlessRun &run) {
    std::vector<e2e::HeadlessRun::Pause> frames;
    for (const auto &pause : run.pauses)
        if (pause.ms == kPromptFrameMs && pause.screen.Text(35, 24, 11) == "press a key") frames.push_back(pause);
    return frames;
}

TEST(CrewappTerminal, FullRunMatchesHeadlessRun) {
    testsupport::ScratchDir terminalFolder("e2e-crewapp-pty");
    testsupport::ScratchDir headlessFolder("e2e-crewapp-headless");
    ptytest::Session session(e2e::ProgramOptions(CREWAPP_PROGRAM, terminalFolder.Path()));
    e2e::SideBySide run(session, RunCrewappProgram);

    // The menu under the title art, the bar moved down and back up.
    ASSERT_TRUE(run.Press({}, "the title art and the menu, bar on artist"));
    ASSERT_TRUE(run.Press(e2e::Down(), "the bar on distro"));
    ASSERT_TRUE(run.Press(e2e::Up(), "the bar back on artist"));
    ASSERT_TRUE(run.Press(e2e::Enter(), "the wiped menu and the first artist question"));

    // The artist questionnaire as a person answers it: each answer as it
    // stands in its field, then the key that ends the field.
    const struct {
        Key typed;
        Key ending;
        const char *next;
    } answers[] = {
        {e2e::Typed("Vexa"), e2e::Enter(), "the name question"},
        {e2e::Typed("Ren") + e2e::Utf8("\xc3\xa9", 0x82) + e2e::Typed("e Marlow"), e2e::Enter(), "the phone question"},
        {e2e::Typed("555-0142") + e2e::Backspace() + e2e::Typed("3"), e2e::Enter(), "the years question"},
        {e2e::Typed("six years"), e2e::Esc(), "the work-rate question, after Esc"},
        {e2e::Typed("8"), e2e::Enter(), "the mod-group question"},
        {{}, e2e::Enter(), "the internet question, the mod-group answer left empty"},
        {e2e::Typed("yes"), e2e::Enter(), "the e-mail question"},
        {e2e::Typed("vexa@example.org"), e2e::Enter(), "the get-work question"},
        {e2e::Typed("upload to the board"), e2e::Enter(), "the comment question"},
        {e2e::Typed("long time lurker, first app"), e2e::Enter(), "the abbreviation question"},
        {e2e::Typed("vx"), e2e::Enter(), "the menu again, bar on artist"},
    };
    for (const auto &answer : answers) {
        if (!answer.typed.typed.empty()) {
            ASSERT_TRUE(run.Press(answer.typed, "the answer in its field"));
        }
        ASSERT_TRUE(run.Press(answer.ending, answer.next));
    }

    // Up from artist wraps to exit; Enter there leads to the closing screen.
    ASSERT_TRUE(run.Press(e2e::Up(), "the bar on exit"));
    run.Send(e2e::Enter());

    // The headless run without a key gives every frame of the prompt, with
    // the virtual time at which it stands.
    const e2e::HeadlessRun unstopped = e2e::RunHeadless(RunCrewappProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(unstopped.failure, "");
    ASSERT_EQ(unstopped.exitCode, 0);
    const std::vector<e2e::HeadlessRun::Pause> frames = PromptFrames(unstopped);
    ASSERT_EQ(frames.size(), std::size_t{kPromptFrames});

    // A key pressed once the sixth frame shows.
    constexpr int kFrameBeforeKey = 6;
    ASSERT_TRUE(run.WaitForScreen(frames[kFrameBeforeKey - 1].screen, "the sixth frame of the key prompt"));
    session.Send(" ");

    // Which picture of the prompt the terminal showed last before the end,
    // and how often the picture changed after the key.
    std::optional<int> lastPicture;
    int changesAfterKey = 0;
    const bool ended = session.WaitFor(
        [&](const ptytest::Session &shown) {
            for (int k = 0; k < kFramesPerCycle; ++k) {
                if (!e2e::Difference(shown, frames[k].screen).empty()) continue;
                if (lastPicture && frames[*lastPicture].screen != frames[k].screen) ++changesAfterKey;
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
    while (stoppedAt < kPromptFrames && frames[stoppedAt - 1].screen != frames[*lastPicture].screen) ++stoppedAt;
    const headless::Micros keyTime = frames[stoppedAt - 1].time + kPromptFrameMs * 1000 / 2;
    headlessFolder.Empty();
    const e2e::HeadlessRun stopped =
        e2e::RunHeadless(RunCrewappProgram, run.Codes(), {{keyTime, ' '}}, headlessFolder.Path());
    ASSERT_EQ(stopped.failure, "");
    ASSERT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(PromptFrames(stopped).size(), std::size_t(stoppedAt));
    EXPECT_EQ(e2e::Difference(session, stopped.screen), "");

    // The application file, byte for byte as the headless run wrote it.
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"vx-art.app"});
    EXPECT_EQ(terminalFolder.Names(), headlessFolder.Names());
    const std::string file = terminalFolder.File("vx-art.app");
    EXPECT_EQ(file, headlessFolder.File("vx-art.app"));
    EXPECT_NE(file.find("         name:Ren\x82" "e Marlow\r\n"), std::string::npos)
        << "the typed \"\xc3\xa9\" is not code 130 in the file";
}

} // namespace
