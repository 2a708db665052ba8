#pragma once
// Whole-program scenarios of crewapp on the headless machine, as short key
// scripts. A scenario runs in a fresh scratch folder (its working directory
// for the test) and records the screen at every point where the program
// waited: each pause, key test, key read and the end, with the virtual time.
//
// Key scripts are the bytes typed, with named keys in angle brackets:
//   <enter> <esc> <bs> <ctrl-y>             plain control bytes
//   <up> <down> <left> <right> <home> <end> <del>  extended keys: 0, scan code
//   <0>                                     a lone 0 byte (half an extended key)
//   <<                                      a "<" typed as such

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "console/machine.h"
#include "tests/support/scratch_dir.h"

namespace scenario {

/* The key bytes of a script. */
std::vector<std::uint8_t> KeyBytes(std::string_view script);
/* Each answer typed and confirmed with Enter. */
std::string Answers(std::initializer_list<std::string_view> answers);
/* Every question of a questionnaire left as it is: n times Enter. */
std::string Enters(int count);

/* The screen as it stood when the program waited. */
struct Update {
    enum class Wait { Pause, KeyTest, KeyRead, End };
    Wait wait;
    int pauseMs;           /* For a pause: its length. */
    headless::Micros time; /* Virtual time when the wait began. */
    std::array<std::uint8_t, console::kVideoBufferSize> cells;
    int cursorColumn, cursorRow; /* The cursor. */
    bool cursorShown;

    std::uint8_t Char(int column, int row) const;
    std::uint8_t Attr(int column, int row) const;
    std::string Text(int column, int row, int length) const;
    std::string RowText(int row) const; /* 80 characters. */
    /* The row's text without its trailing blanks. */
    std::string Trimmed(int row) const;
};

/* Passes every call to the headless machine and keeps an Update per wait. */
class RecordingMachine final : public console::Machine {
  public:
    RecordingMachine(headless::HeadlessMachine &inner, std::vector<Update> &log) : inner_(inner), log_(log) {}
    void Show(const console::Display &display) override { inner_.Show(display); }
    void ShowPaletteFrame(const console::Display &display) override { inner_.ShowPaletteFrame(display); }
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    void Sleep(int ms) override;
    void WaitFrame() override { inner_.WaitFrame(); }
    bool TakeBreak() override { return inner_.TakeBreak(); }
    void Tone(int hz) override { inner_.Tone(hz); }
    void Beep() override { inner_.Beep(); }
    [[noreturn]] void End(const console::Display &display, int exitCode) override;

  private:
    void Record(Update::Wait wait, int pauseMs);
    headless::HeadlessMachine &inner_;
    std::vector<Update> &log_;
};

using Wait = Update::Wait;

/* The fixture of every crewapp scenario: a scratch folder as the working
   directory, a fresh machine, a script, a run. A test file names its own
   suite as an alias of it. */
class CrewappScenario : public ::testing::Test {
  protected:
    void SetUp() override;

    /* A fresh machine and cleared program state, for the next case of a
       table; the scratch folder stays. */
    void Restart();
    /* Removes everything from the scratch folder. */
    void ClearFolder() { scratch_.Empty(); }
    /* Appends to the script of keys read in order. */
    void Keys(std::string_view script);
    /* Keys that arrive only when the virtual clock reaches the time. */
    void KeysAt(headless::Micros at, std::string_view script);
    /* Runs crewapp from start-up to its end; returns the exit code (-1 when
       the program read a key after the script's last one: see Stopped()). */
    int Run();
    /* Runs only the menu, as the main loop calls it. */
    int RunMenuOnly();
    /* The program waited for a key beyond the script. */
    bool Stopped() const { return !machine().failure.empty(); }

    headless::HeadlessMachine &machine() const { return *machine_; }
    /* The screen now, as an Update. */
    Update Screen() const;
    const Update &LastKeyRead() const;
    std::vector<Update> Waits(Update::Wait wait, int pauseMs = -1) const;

    /* A file of the scratch folder: its bytes, or "<missing>". */
    std::string File(const std::string &name) const { return scratch_.File(name); }
    /* The names in the scratch folder, sorted. */
    std::vector<std::string> Folder() const { return scratch_.Names(); }

    std::vector<Update> updates;

  private:
    testsupport::ScratchWorkingDir scratch_{"crewapp-scenario"};
    headless::HeadlessMachine *machine_ = nullptr;
    std::unique_ptr<RecordingMachine> recorder_;
};

} // namespace scenario
