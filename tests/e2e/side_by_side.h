#pragma once
// The real program in a pseudo-terminal and the same program on the headless
// machine, driven side by side by the same keys: the bytes a terminal sends
// for a key go to the program in the pty, the KeyCodes they stand for go to
// the headless run, and after every key the terminal must come to show
// exactly what the headless machine shows when the program waits again.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scratch_dir.h"

namespace e2e {

/* A key as a person presses it: the bytes the terminal sends, and the
   KeyCodes the program must read for them. Written out separately, so that
   a fault in decoding shows as a difference between the two runs. */
struct Key {
    std::string typed;
    std::vector<std::uint8_t> codes;
};
Key operator+(Key first, const Key &second);

/* Printable ASCII, the same bytes on both sides. */
Key Typed(std::string_view ascii);
/* A character typed as UTF-8 that the program reads as one code page 437 code. */
Key Utf8(std::string_view utf8, std::uint8_t cp437);
Key Enter();
Key Esc();       /* A lone Esc: the terminal tells it from a sequence by the pause after it. */
Key Backspace(); /* As xterm sends it: DEL. */
Key Up();
Key Down();
Key End();

/* The console as the headless machine left it: cells, palette and cursor. */
struct Screen {
    std::array<std::uint8_t, console::kVideoBufferSize> cells{};
    std::array<std::uint8_t, console::kPaletteSize> palette{};
    int cursorColumn = 1, cursorRow = 1;
    bool cursorShown = false;
    bool operator==(const Screen &) const = default;
    /* The characters of a stretch of a row, as code page 437 bytes. */
    std::string Text(int column, int row, int length) const;
};
Screen ConsoleScreen();

/* "" when the terminal shows the screen, else the differences. */
std::string Difference(const ptytest::Session &session, const Screen &screen);

/* One headless run of a program on a fresh machine. */
struct HeadlessRun {
    int exitCode = 0;
    std::string failure; /* Set when the program waited for a key after the last one. */
    Screen screen;       /* At the end, or at the read that found no key. */
    struct Pause {
        int ms;
        headless::Micros time; /* Virtual time when the pause began. */
        Screen screen;         /* What stood on the screen during it. */
    };
    std::vector<Pause> pauses;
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

    /* Sends the key, then waits until the terminal shows what the headless
       run shows when the program next waits for a key. An empty key waits
       for the first such point. */
    ::testing::AssertionResult Press(const Key &key, std::string_view expected);
    /* Waits until the terminal shows the screen. */
    ::testing::AssertionResult WaitForScreen(const Screen &screen, std::string_view expected,
                                             int timeoutMs = kStepTimeoutMs);

    /* Every KeyCode sent so far. */
    const std::vector<std::uint8_t> &Codes() const { return codes_; }
    /* Sends the key without waiting, for a step the caller waits for itself. */
    void Send(const Key &key);

  private:
    ptytest::Session &session_;
    std::function<void()> program_;
    std::vector<std::uint8_t> codes_;
    Screen last_{};
    bool haveLast_ = false;
};

/* After the program's end: exit code 0 and the pty's modes as they were
   before the program started. */
::testing::AssertionResult EndedCleanly(ptytest::Session &session, int timeoutMs = kStepTimeoutMs);

} // namespace e2e
