// Side-by-side runs: the pty session and its headless twin.

#include "tests/e2e/side_by_side.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Codes are printed as numbers, because a uint8_t streamed as it is would come out as a character:
// {27, 97} gives " 27 97", and no codes give an empty string.
std::string Describe(const std::vector<std::uint8_t> &codes) {
    std::ostringstream text;
    for (std::uint8_t code : codes)
        text << ' ' << int{code};
    return text.str();
}

} // namespace

// The program starts from its beginning on each call, so keys must hold the whole input since the
// start, not just the latest step.
HeadlessRun RunHeadless(const std::function<void()> &program, const std::vector<std::uint8_t> &keys,
                        const std::vector<headless::HeadlessMachine::TimedKey> &timedKeys,
                        const std::string &folder) {
    HeadlessRun run;
    testsupport::InDirectory inFolder(folder);
    // The reset comes before the settings, which belong to the fresh machine; the pauses gathered
    // at the end need logWaits on before the program starts.
    headless::HeadlessMachine &machine = headless::Reset();
    machine.logWaits = true;
    machine.keys = keys;
    machine.timedKeys = timedKeys;
    // The 0 counts only if program returns normally.
    run.exitCode = headless::Run([&]() -> int {
        program();
        return 0;
    });
    // These results are copied out now, since a later RunHeadless resets the machine.
    run.failure = machine.failure;
    run.screen = testsupport::ScreenNow();
    run.pauses = testsupport::Waits(machine, testsupport::Wait::Pause);
    return run;
}

ptytest::SessionOptions ProgramOptions(const std::string &program, const std::string &folder) {
    ptytest::SessionOptions options;
    options.program = program;
    options.workingDirectory = folder;
    // UTF-8 and 24-bit colour are announced here; callers may append further entries or set args
    // before they open the session.
    options.environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                           // No sound card is wanted for a test, nor a beep from one.
                           "SDL_AUDIODRIVER=dummy"};
    return options;
}

::testing::AssertionResult SideBySide::WaitForScreen(const testsupport::Screen &screen,
                                                     std::string_view expected, int timeoutMs) {
    const bool shown = session_.WaitFor(
        [&](const ptytest::Session &session) { return ptytest::Difference(session, screen).empty(); },
        expected, timeoutMs);
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the terminal never showed " << expected << " (keys" << Describe(codes_) << "); the program is "
           << ptytest::Describe(session_.Status()) << "; against the headless run:\n"
           << ptytest::Difference(session_, screen);
}

::testing::AssertionResult SideBySide::Press(std::string_view script, std::string_view expected) {
    const std::vector<testsupport::ScriptKey> keys = testsupport::ParseScript(script);
    const std::string sent = testsupport::TerminalKeyBytes(script, testsupport::KeyDialect::Xterm);
    // The codes pile up over all steps, as the twin replays everything: after "<enter>" and then
    // "Vexa" it gets five codes, while the terminal is sent only the four new ones.
    for (const testsupport::ScriptKey &key : keys)
        codes_.insert(codes_.end(), key.codes.begin(), key.codes.end());
    // The twin works in a throwaway folder, so files it writes do not mix with those of the
    // program in the terminal.
    testsupport::ScratchDir scratch("e2e-twin");
    const HeadlessRun run = RunHeadless(program_, codes_, {}, scratch.Path());
    // Here a failure is the wanted outcome: it means the twin ran out of keys and stands waiting
    // for the next one. An empty one means the program ended.
    if (run.failure.empty())
        return ::testing::AssertionFailure()
               << "the headless run did not wait for a key after" << Describe(codes_) << " (" << expected
               << "): it ended with code " << run.exitCode;
    // A lone Esc is told from the start of a sequence only by the pause
    // after it: the next key must wait until the program has taken it.
    if (!keys.empty() && keys.back().name == "esc" && haveLast_ && run.screen == last_)
        return ::testing::AssertionFailure() << "Esc leaves the screen as it was (" << expected
                                             << "): nothing shows when the program has taken it";
    // Nothing reaches the terminal until the twin's run has passed both checks, though codes_
    // already holds the new keys.
    session_.Send(sent);
    last_ = run.screen;
    haveLast_ = true;
    return WaitForScreen(run.screen, expected);
}

// No twin runs here and last_ stays that of the latest Press; the codes are still recorded, so
// later headless runs include them.
void SideBySide::Send(std::string_view script) {
    const std::vector<std::uint8_t> codes = testsupport::KeyCodes(script);
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    session_.Send(testsupport::TerminalKeyBytes(script, testsupport::KeyDialect::Xterm));
}

::testing::AssertionResult EndedCleanly(ptytest::Session &session, int timeoutMs) {
    const ptytest::ProgramStatus status = session.WaitExit(timeoutMs);
    if (status != ptytest::ProgramStatus{ptytest::ProgramStatus::Exited, 0})
        return ::testing::AssertionFailure()
               << "the program is " << ptytest::Describe(status) << " instead of exited "
               << "with code 0; the screen shows:\n"
               << session.ScreenText();
    // The modes are compared only after the exit, once the program has had its chance to restore
    // them.
    const std::string modes = ptytest::DescribeTermiosDifference(session.InitialTermios(), session.Termios());
    if (!modes.empty())
        return ::testing::AssertionFailure() << "the terminal's modes were not restored: " << modes;
    return ::testing::AssertionSuccess();
}

} // namespace e2e
