// Side-by-side runs: the pty session and its headless twin.

#include "tests/e2e/side_by_side.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "console/machine.h"

namespace e2e {

Key operator+(Key first, const Key &second) {
    first.typed += second.typed;
    first.codes.insert(first.codes.end(), second.codes.begin(), second.codes.end());
    return first;
}

Key Typed(std::string_view ascii) {
    Key key{std::string(ascii), {}};
    for (char c : ascii) {
        if (c < 0x20 || c > 0x7E) throw std::invalid_argument("Typed takes printable ASCII only");
        key.codes.push_back(static_cast<std::uint8_t>(c));
    }
    return key;
}

Key Utf8(std::string_view utf8, std::uint8_t cp437) { return {std::string(utf8), {cp437}}; }
Key Enter() { return {"\r", {13}}; }
Key Esc() { return {"\x1b", {27}}; }
Key Backspace() { return {"\x7f", {8}}; }
Key Up() { return {"\x1b[A", {0, console::kScanUp}}; }
Key Down() { return {"\x1b[B", {0, console::kScanDown}}; }
Key End() { return {"\x1b[F", {0, console::kScanEnd}}; }

std::string Screen::Text(int column, int row, int length) const {
    std::string text;
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(cells[(row - 1) * 160 + (column + k - 1) * 2]));
    return text;
}

Screen ConsoleScreen() {
    Screen screen;
    std::memcpy(screen.cells.data(), console::Console.videoBuffer, console::kVideoBufferSize);
    std::memcpy(screen.palette.data(), console::Console.displayPalette, console::kPaletteSize);
    screen.cursorColumn = console::Console.cursorColumn;
    screen.cursorRow = console::Console.cursorRow;
    screen.cursorShown = console::Console.cursorShape.start < 0x20;
    return screen;
}

std::string Difference(const ptytest::Session &session, const Screen &screen) {
    return ptytest::CompareWithConsole(session, screen.cells.data(), screen.palette.data(), screen.cursorColumn,
                                       screen.cursorRow, screen.cursorShown);
}

namespace {

/* Passes every call to the headless machine; keeps the screen of each pause. */
class PauseRecorder final : public console::Machine {
  public:
    PauseRecorder(headless::HeadlessMachine &inner, std::vector<HeadlessRun::Pause> &pauses)
        : inner_(inner), pauses_(pauses) {}
    void Show(const console::Display &display) override { inner_.Show(display); }
    void ShowPaletteFrame(const console::Display &display) override { inner_.ShowPaletteFrame(display); }
    bool KeyAvailable() override { return inner_.KeyAvailable(); }
    std::uint8_t ReadKey() override { return inner_.ReadKey(); }
    void Sleep(int ms) override {
        pauses_.push_back({ms, inner_.now, ConsoleScreen()});
        inner_.Sleep(ms);
    }
    void WaitFrame() override { inner_.WaitFrame(); }
    bool TakeBreak() override { return inner_.TakeBreak(); }
    void Tone(int hz) override { inner_.Tone(hz); }
    void Beep() override { inner_.Beep(); }
    [[noreturn]] void End(const console::Display &display, int exitCode) override {
        inner_.End(display, exitCode);
    }

  private:
    headless::HeadlessMachine &inner_;
    std::vector<HeadlessRun::Pause> &pauses_;
};

std::string Describe(const std::vector<std::uint8_t> &codes) {
    std::ostringstream text;
    for (std::uint8_t code : codes) text << ' ' << int{code};
    return text.str();
}

} // namespace

HeadlessRun RunHeadless(const std::function<void()> &program, const std::vector<std::uint8_t> &keys,
                        const std::vector<headless::HeadlessMachine::TimedKey> &timedKeys,
                        const std::string &folder) {
    HeadlessRun run;
    testsupport::InDirectory inFolder(folder);
    headless::HeadlessMachine &machine = headless::Reset();
    machine.keys = keys;
    machine.timedKeys = timedKeys;
    PauseRecorder recorder(machine, run.pauses);
    console::UseMachine(recorder);
    run.exitCode = headless::Run([&]() -> int {
        program();
        return 0;
    });
    run.failure = machine.failure;
    run.screen = ConsoleScreen();
    console::UseMachine(machine);
    return run;
}

ptytest::SessionOptions ProgramOptions(const std::string &program, const std::string &folder) {
    ptytest::SessionOptions options;
    options.program = program;
    options.workingDirectory = folder;
    options.environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                           // No sound card is wanted for a test, nor a beep from one.
                           "SDL_AUDIODRIVER=dummy"};
    return options;
}

::testing::AssertionResult SideBySide::WaitForScreen(const Screen &screen, std::string_view expected,
                                                     int timeoutMs) {
    const bool shown = session_.WaitFor(
        [&](const ptytest::Session &session) { return Difference(session, screen).empty(); }, expected, timeoutMs);
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the terminal never showed " << expected << " (keys" << Describe(codes_)
                                         << "); the program is " << ptytest::Describe(session_.Status())
                                         << "; against the headless run:\n"
                                         << Difference(session_, screen);
}

::testing::AssertionResult SideBySide::Press(const Key &key, std::string_view expected) {
    codes_.insert(codes_.end(), key.codes.begin(), key.codes.end());
    testsupport::ScratchDir scratch("e2e-twin");
    const HeadlessRun run = RunHeadless(program_, codes_, {}, scratch.Path());
    if (run.failure.empty())
        return ::testing::AssertionFailure() << "the headless run did not wait for a key after" << Describe(codes_)
                                             << " (" << expected << "): it ended with code " << run.exitCode;
    // A lone Esc is told from the start of a sequence only by the pause
    // after it: the next key must wait until the program has taken it.
    if (!key.typed.empty() && key.typed.back() == '\x1b' && haveLast_ && run.screen == last_)
        return ::testing::AssertionFailure() << "Esc leaves the screen as it was (" << expected
                                             << "): nothing shows when the program has taken it";
    session_.Send(key.typed);
    last_ = run.screen;
    haveLast_ = true;
    return WaitForScreen(run.screen, expected);
}

void SideBySide::Send(const Key &key) {
    codes_.insert(codes_.end(), key.codes.begin(), key.codes.end());
    session_.Send(key.typed);
}

::testing::AssertionResult EndedCleanly(ptytest::Session &session, int timeoutMs) {
    const ptytest::ProgramStatus status = session.WaitExit(timeoutMs);
    if (status != ptytest::ProgramStatus{ptytest::ProgramStatus::Exited, 0})
        return ::testing::AssertionFailure() << "the program is " << ptytest::Describe(status) << " instead of exited "
                                             << "with code 0; the screen shows:\n"
                                             << session.ScreenText();
    const std::string modes = ptytest::DescribeTermiosDifference(session.InitialTermios(), session.Termios());
    if (!modes.empty())
        return ::testing::AssertionFailure() << "the terminal's modes were not restored: " << modes;
    return ::testing::AssertionSuccess();
}

} // namespace e2e
