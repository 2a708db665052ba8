#pragma once
// What the fuzz targets share: the headless machine with a bound on virtual
// time (an animation that waits for a key would otherwise run forever once
// the keys are used up) and Ctrl+C keys that reach it as a Ctrl+Break, as
// they do on a terminal; and a fault report that ends the run.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/headless/headless.h"
#include "console/machine.h"

namespace fuzzsupport {

/* Reports the fault and aborts, so that libFuzzer keeps the input. */
[[noreturn]] void Fail(const std::string &what);

class BoundedMachine final : public console::Machine {
  public:
    /* A fresh headless machine, with its cleared console, fed these keys. */
    explicit BoundedMachine(std::span<const std::uint8_t> keys);

    void Show(const console::Display &display) override { inner_->Show(display); }
    void ShowPaletteFrame(const console::Display &display) override;
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    bool TakeBreak() override { return inner_->TakeBreak(); }
    void Sleep(int ms) override;
    void WaitFrame() override;
    void Tone(int hz) override { inner_->Tone(hz); }
    void Beep() override { inner_->Beep(); }
    [[noreturn]] void End(const console::Display &display, int exitCode) override;

    headless::HeadlessMachine &Inner() { return *inner_; }

  private:
    /* Ends the run once the keys are used up and the clock has gone on long
       enough for any pause, fade or animation to show its fault. */
    void CheckTime();
    /* A Ctrl+C next in the script reaches the machine as a Ctrl+Break. */
    void TakeCtrlC();
    headless::HeadlessMachine *inner_;
    headless::Micros keysUsedAt_ = -1;
};

/* A scratch folder made at the first call and made the working directory,
   and a second one beside it for what lies outside (both removed when the
   process exits); every later call empties both. Returns the outside one. */
std::string EnterEmptyScratchFolder(const char *label);
/* The names in the working directory. */
std::vector<std::string> FolderNames();

} // namespace fuzzsupport
