// zindle in a real terminal: the start fades, a few fields filled and left
// with the keys a person uses, Esc, the abbreviation, the pauses, the end
// fade and the upload screen, each step compared with the headless run of
// the same keys.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "console/console.h"
#include "tests/e2e/side_by_side.h"
#include "zindle/zindle.h"

namespace {

void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

/* The first pause after a save, with the abbreviation prompt still shown,
   and the second, before the file is written. */
constexpr int kPauseAfterSaveMs = 2000;
constexpr int kPauseBeforeWritingMs = 1500;

TEST(ZindleTerminal, SaveRunMatchesHeadlessRun) {
    testsupport::ScratchDir terminalFolder("e2e-zindle-pty");
    testsupport::ScratchDir headlessFolder("e2e-zindle-headless");
    ptytest::Session session(e2e::ProgramOptions(ZINDLE_PROGRAM, terminalFolder.Path()));
    e2e::SideBySide run(session, RunZindleProgram);

    const struct {
        const char *keys;
        const char *shown;
    } steps[] = {
        {"", "the form after the start fades, field 1 current"},
        {"Quill", "the handle in field 1"},
        {"<enter>", "field 2 current"},
        {"J<148>rn Vale", "the name in field 2"},
        {"<down>", "field 3 current"},
        {"555-014-287", "eleven of the twelve places of field 3 filled"},
        {"1", "field 4 current: field 3 finished when full"},
        {"3", "the first digit of the age in field 4"},
        {"<up>", "field 3 current again, full"},
        {"<end>", "field 4 current: End at the end of the full field 3"},
        {"1", "field 5 current: field 4 finished when full"},
        {"The Fog Bank", "the board's name in field 5"},
        {"<up>", "field 4 current"},
        {"<down><down>", "field 6 current"},
        {"Port Alder, OR", "the location in field 6"},
        {"<esc>", "the abbreviation prompt after Esc"},
        {"Qv", "the abbreviation in its brackets"},
    };
    for (const auto &step : steps)
        ASSERT_TRUE(run.Press(step.keys, step.shown));

    // Enter saves: the pauses, the file, the end fade, the upload screen.
    const auto saveKey = std::chrono::steady_clock::now();
    run.Send("<enter>");
    const e2e::HeadlessRun saved = e2e::RunHeadless(RunZindleProgram, run.Codes(), {}, headlessFolder.Path());
    ASSERT_EQ(saved.failure, "");
    ASSERT_EQ(saved.exitCode, 0);
    const testsupport::Waited *pause = nullptr;
    for (const testsupport::Waited &each : saved.pauses)
        if (each.pauseMs == kPauseAfterSaveMs) pause = &each;
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(run.WaitForScreen(*pause, "the form and the prompt during the pause after the save"));
    ASSERT_TRUE(e2e::EndedCleanly(session));
    // The pauses last as long in a terminal as they are asked for (the end
    // fade's frames come on top of them).
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - saveKey);
    EXPECT_GE(took.count(), kPauseAfterSaveMs + kPauseBeforeWritingMs) << "from the save's Enter to the end";
    EXPECT_EQ(ptytest::Difference(session, saved.screen), "");
    // The end fade gives the standard palette back.
    EXPECT_EQ(std::memcmp(saved.screen.palette.data(), console::kStandardVgaPalette, console::kPaletteSize),
              0);

    // The application file, byte for byte as the headless run wrote it.
    ASSERT_EQ(headlessFolder.Names(), std::vector<std::string>{"Qv-velm.app"});
    EXPECT_EQ(terminalFolder.Names(), headlessFolder.Names());
    const std::string file = terminalFolder.File("Qv-velm.app");
    EXPECT_EQ(file, headlessFolder.File("Qv-velm.app"));
    EXPECT_NE(file.find("        name:J\x94rn Vale\r\n"), std::string::npos)
        << "the typed \"\xc3\xb6\" is not code 148 in the file";
}

} // namespace

namespace {

/* Esc typed just before a letter saves, and Alt+A aborts, in terminals that
   send Alt in a form of its own: the keys arrive in one read, as over SSH. */
TEST(ZindleTerminal, EscThenALetterSavesAndAltAAbortsWhereTheTerminalSaysWhichIsWhich) {
    struct KeyboardCase {
        const char *what;
        ptytest::Answers answers;
        std::string bytes;              /* As the terminal sends them, at once. */
        std::vector<std::uint8_t> keys; /* The PC keys they are. */
        bool ends;                      /* The run goes on to its end. */
    };
    const KeyboardCase kCases[] = {
        {"kitty: Esc then a", ptytest::Answers::Kitty, "\x1b[27ua", {console::kKeyEsc, 'a'}, false},
        {"xterm: Esc then a",
         ptytest::Answers::Xterm,
         "\x1b"
         "a",
         {console::kKeyEsc, 'a'},
         false},
        {"xterm: Alt+A", ptytest::Answers::Xterm, "\x1b[27;3;97~", {0, console::kScanAltA}, true},
    };
    for (const KeyboardCase &c : kCases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir terminalFolder("e2e-zindle-keys-pty");
        testsupport::ScratchDir headlessFolder("e2e-zindle-keys-headless");
        ptytest::SessionOptions options = e2e::ProgramOptions(ZINDLE_PROGRAM, terminalFolder.Path());
        options.answers = c.answers;
        ptytest::Session session(options);
        e2e::SideBySide run(session, RunZindleProgram);
        ASSERT_TRUE(run.Press("Quill", "the handle in field 1"));

        std::vector<std::uint8_t> codes = run.Codes();
        codes.insert(codes.end(), c.keys.begin(), c.keys.end());
        const e2e::HeadlessRun headless =
            e2e::RunHeadless(RunZindleProgram, codes, {}, headlessFolder.Path());
        ASSERT_EQ(headless.failure.empty(), c.ends);
        session.Send(c.bytes);
        ASSERT_TRUE(run.WaitForScreen(headless.screen,
                                      c.ends ? "the end after the abort" : "the abbreviation prompt"));
        if (c.ends) {
            EXPECT_TRUE(e2e::EndedCleanly(session));
        }
    }
}

/* A terminal writes each key at once: a read that ends with a lone Esc
   byte is the Esc key once the few milliseconds have passed in which the
   letter of an Alt written apart comes, and a cursor key's sequence in one
   read is that key, however soon after the last key either comes. */
TEST(ZindleTerminal, ALoneEscIsTheKeyAtOnceAndASequenceInOneReadOneKey) {
    const struct {
        const char *what;
        const char *bytes;              /* One write. */
        std::vector<std::uint8_t> keys; /* The PC keys the bytes are. */
        const char *shown;
    } cases[] = {
        {"Esc alone", "\x1b", {console::kKeyEsc}, "the abbreviation prompt"},
        {"Esc [B in one write", "\x1b[B", {0, console::kScanDown}, "field 2 current"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir terminalFolder("e2e-zindle-esc-pty");
        testsupport::ScratchDir headlessFolder("e2e-zindle-esc-headless");
        ptytest::SessionOptions options = e2e::ProgramOptions(ZINDLE_PROGRAM, terminalFolder.Path());
        options.answers = ptytest::Answers::Xterm; // Esc starts sequences
        ptytest::Session session(options);
        e2e::SideBySide run(session, RunZindleProgram);
        ASSERT_TRUE(run.Press("", "the form"));
        ASSERT_TRUE(run.Press("Quill", "the handle in field 1"));
        std::vector<std::uint8_t> codes = run.Codes();
        codes.insert(codes.end(), c.keys.begin(), c.keys.end());
        const e2e::HeadlessRun headless =
            e2e::RunHeadless(RunZindleProgram, codes, {}, headlessFolder.Path());
        ASSERT_NE(headless.failure, "");
        session.Send(c.bytes);
        ASSERT_TRUE(run.WaitForScreen(headless.screen, c.shown));
    }
}

} // namespace
