#pragma once
// Whole-program scenarios of crewapp on the headless machine, as key
// scripts (tests/support/key_script.h). A scenario runs in a fresh scratch
// folder (its working directory for the test), and the machine logs the
// screen at every point where the program waited: each pause, key test, key
// read and the end, with the virtual time.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/headless/headless.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen.h"

namespace scenario {

using testsupport::Answers;
using testsupport::Repeat;
using testsupport::Screen;
using testsupport::Wait;
using testsupport::Waited;

/* Every question of a questionnaire left as it is: n times Enter. */
inline std::string Enters(int count) { return Repeat("<enter>", count); }

/* The fixture of every crewapp scenario: a scratch folder as the working
   directory, a fresh machine, a script, a run. A test file names its own
   suite as an alias of it. */
class CrewappScenario : public ::testing::Test {
  protected:
    void SetUp() override { Restart(); }

    /* A fresh machine and cleared program state, for the next case of a
       table; the scratch folder stays. */
    void Restart();
    /* Removes everything from the scratch folder. */
    void ClearFolder() { scratch_.Empty(); }
    /* Appends to the script of keys read in order. */
    void Keys(std::string_view script) { testsupport::QueueKeys(machine(), script); }
    /* Keys that arrive only when the virtual clock reaches the time. */
    void KeysAt(headless::Micros at, std::string_view script) {
        testsupport::QueueKeysAt(machine(), at, script);
    }
    /* Runs crewapp from start-up to its end; returns the exit code (-1 when
       the program read a key after the script's last one: see Stopped()). */
    int Run();
    /* Runs only the menu, as the main loop calls it. */
    int RunMenuOnly();
    /* The program waited for a key beyond the script. */
    bool Stopped() const { return !machine().failure.empty(); }

    headless::HeadlessMachine &machine() const { return *machine_; }
    /* The screen now. */
    Screen ScreenNow() const { return testsupport::ScreenNow(); }
    /* The last key read (the one that found no key, after Stopped()), and
       the end. */
    Waited LastKeyRead() const { return testsupport::LastWait(machine(), Wait::KeyRead); }
    Waited End() const { return testsupport::LastWait(machine(), Wait::End); }
    std::vector<Waited> Waits(Wait wait, int pauseMs = -1) const {
        return testsupport::Waits(machine(), wait, pauseMs);
    }

    /* A file of the scratch folder: its bytes, or "<missing>". */
    std::string File(const std::string &name) const { return scratch_.File(name); }
    /* The names in the scratch folder, sorted. */
    std::vector<std::string> Folder() const { return scratch_.Names(); }

  private:
    testsupport::ScratchWorkingDir scratch_{"crewapp-scenario"};
    headless::HeadlessMachine *machine_ = nullptr;
};

} // namespace scenario
