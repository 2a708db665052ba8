#pragma once
// The machine under the console contract: what the PC's hardware was.
// Only this is realised twice: console/terminal (a Unix terminal, for
// people) and console/headless (scripted keys and a virtual clock, for
// tests). The console calls Present() at every point where the program
// waits, so each visible step reaches the display in one update.

#include <cstdint>

namespace console {

class Machine {
  public:
    virtual ~Machine() = default;

    /* Shows what changed in Console (cells, cursor, shape, palette). */
    virtual void Present() = 0;
    /* A key byte waits (a decoded extended key counts from its 0 on). */
    virtual bool KeyAvailable() = 0;
    /* Blocks until a key byte is there and returns it: an extended key is
       delivered as 0, then its scan code on the next call. */
    virtual std::uint8_t ReadKey() = 0;
    /* Waits ms milliseconds on the machine's clock. */
    virtual void Sleep(int ms) = 0;
    /* Returns at the start of the next display frame (70 per second). */
    virtual void WaitFrame() = 0;
    /* The display palette was written (all 768 components, from entry 0). */
    virtual void PaletteWritten() = 0;
    /* Speaker at hz, or silent for 0. */
    virtual void Tone(int hz) = 0;
    /* BEL written to the screen. */
    virtual void Beep() = 0;
    /* Restores the display and leaves with the exit code. */
    [[noreturn]] virtual void End(int exitCode) = 0;
};

/* Installs the machine that the console drives; the caller keeps it alive. */
void UseMachine(Machine &machine);
Machine &CurrentMachine();

} // namespace console
