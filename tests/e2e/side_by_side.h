#pragma once
// The real program in a pseudo-terminal and the same program on the headless
// machine, driven side by side by the same key script: the bytes a terminal
// sends for its keys go to the program in the pty, the script's KeyCodes go
// to the headless run, and after every step the terminal must come to show
// exactly what the headless machine shows when the program waits again.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/key_script.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen.h"
#include "tests/support/terminal_keys.h"

namespace e2e {

/* One headless run of a program on a fresh machine. */
struct HeadlessRun {
    int exitCode = 0;
    std::string failure;                     /* Set when the program waited for a key after the last one. */
    testsupport::Screen screen;              /* At the end, or at the read that found no key. */
    std::vector<testsupport::Waited> pauses; /* Each with what stood on the screen during it. */
};

/* Runs the program's main sequence (as its main() runs it) on the headless
   machine with these keys, in folder as the working directory. */
HeadlessRun RunHeadless(const std::function<void()> &program, const std::vector<std::uint8_t> &keys,
                        const std::vector<headless::HeadlessMachine::TimedKey> &timedKeys,
                        const std::string &folder);

/* The program's executable in a pty of 80x25 with the usual terminal
   settings, in folder as its working directory. */
ptytest::SessionOptions ProgramOptions(const std::string &program, const std::string &folder);

/* How long one visible step may take on a loaded machine: the program's own
   pauses plus generous room. */
constexpr int kStepTimeoutMs = 30000;

/* Drives a session and its headless twin key by key. */
class SideBySide {
  public:
    SideBySide(ptytest::Session &session, std::function<void()> program)
        : session_(session), program_(std::move(program)) {}

    /* Sends the keys of the script, then waits until the terminal shows what
       the headless run shows when the program next waits for a key. An empty
       script waits for the first such point. */
    ::testing::AssertionResult Press(std::string_view script, std::string_view expected);
    /* Waits until the terminal shows the screen. */
    ::testing::AssertionResult WaitForScreen(const testsupport::Screen &screen, std::string_view expected,
                                             int timeoutMs = kStepTimeoutMs);

    /* Every KeyCode sent so far. */
    const std::vector<std::uint8_t> &Codes() const { return codes_; }
    /* Sends the keys without waiting, for a step the caller waits for itself. */
    void Send(std::string_view script);

  private:
    ptytest::Session &session_;
    std::function<void()> program_;
    std::vector<std::uint8_t> codes_;
    testsupport::Screen last_{};
    bool haveLast_ = false;
};

/* After the program's end: exit code 0 and the pty's modes as they were
   before the program started. */
::testing::AssertionResult EndedCleanly(ptytest::Session &session, int timeoutMs = kStepTimeoutMs);

} // namespace e2e
