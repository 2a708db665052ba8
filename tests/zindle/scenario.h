#pragma once
// Whole runs of zindle on the headless machine: a key script
// (tests/support/key_script.h) in; screen, cursor, files, virtual time,
// palette frames and exit code out. Each test runs in a fresh temporary
// directory, so application files never land elsewhere.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless/headless.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen.h"

namespace scenario {

using headless::FirstTickAfter;
using headless::TickTime;
using testsupport::Repeat;
using testsupport::ScreenNow;

/* How a field is drawn: plain when not edited, current while it is. */
enum class Style { Plain, Current };

class ZindleRun : public ::testing::Test {
  protected:
    void SetUp() override;

    /* Each run starts the program afresh on a new machine, in the same
       directory, so files of an earlier run stay. */
    /* Runs the program with these keys to its own end; returns the exit code. */
    int RunToEnd(std::string_view keys);
    /* Runs the program until it waits for a key after the last one given;
       the screen is then as the person sees it at that moment. */
    void RunUntilWaiting(std::string_view keys);

    /* Where the cursor stood, and whether it showed, when the program
       waited for the key that the script no longer had. */
    struct Cursor {
        int column, row;
        bool visible;
    };
    Cursor CursorAtWait() const;
    /* The field whose input place holds the cursor at that wait, or 0 when
       the cursor is in none. */
    int FieldAtWait() const;
    /* Checks how field (1-15) shows value and its dots. */
    void ExpectField(int field, std::string_view value, Style style) const;
    /* Every field but the one named in the plain style with its value. */
    void ExpectOthersPlain(int except, const std::vector<std::string> &values) const;

    /* Files in the working directory, names sorted, and one file's bytes
       ("<missing>" for none). */
    std::vector<std::string> Files() const;
    std::string FileBytes(const std::string &name) const;

    headless::HeadlessMachine *machine = nullptr;
    std::filesystem::path directory;

  private:
    void Start(std::string_view keys);
    testsupport::ScratchWorkingDir scratch_{"zindle-test"};
};

/* Keys that fill the form with these values, field 1 first, each ended by
   Enter (the finish-when-full fields move on by themselves when full). */
std::string FillForm(const std::vector<std::string> &values);

/* A test name from a case's description: letters and digits kept, the
   rest underscores. */
std::string TestName(const char *description);
struct CaseName {
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case> &caseInfo) const {
        return TestName(caseInfo.param.name);
    }
};

} // namespace scenario
