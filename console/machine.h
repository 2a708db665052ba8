#pragma once
// The machine under the console contract: what the PC's hardware was. It is
// realised by the stream machine (console/stream: a terminal and a BBS door
// are two lines of it), the window machine, and headless for the tests.
// Data flows down only: the console hands the machine what it must show and
// asks it for keys, time and Ctrl+Break; a machine never reads the
// console's state nor calls up into it (console::Run installs it).

#include <cstdint>
#include <span>
#include <string_view>

#include "console/clock.h"
#include "console/console.h"

namespace console {

/* What the display shows, handed down at every update. */
struct Display {
    std::span<const std::uint8_t, kVideoBufferSize> cells; /* Character, attribute per cell. */
    int cursorColumn, cursorRow;                           /* 1-based. */
    CursorShape cursorShape;                               /* Start line 20h: hidden. */
    std::span<const std::uint8_t, kPaletteSize> palette;   /* 256 entries of 6-bit red, green, blue. */
    bool CursorVisible() const { return cursorShape.start < 0x20; }
};

/* The display of a console state. */
inline Display DisplayOf(const ConsoleState &state) {
    return Display{state.videoBuffer, state.cursorColumn, state.cursorRow, state.cursorShape,
                   state.displayPalette};
}

/* A machine's own copy of the last display it was handed, for what it must
   show again later (a repaint after a resize, the cursor at the end). */
struct DisplaySnapshot {
    std::uint8_t cells[kVideoBufferSize] = {};
    std::uint8_t palette[kPaletteSize] = {};
    int cursorColumn = 1, cursorRow = 1;
    CursorShape cursorShape = kUnderlineCursor;

    void Take(const Display &display);
    Display View() const { return Display{cells, cursorColumn, cursorRow, cursorShape, palette}; }
};

class Machine {
  public:
    virtual ~Machine() = default;

    /* Brings the display up to date with what it is handed. */
    virtual void Show(const Display &display) = 0;
    /* The display palette was written (all 768 components, from entry 0):
       one palette frame. A display still busy with the last frame may miss
       this one; the next frame or update brings everything. */
    virtual void ShowPaletteFrame(const Display &display) = 0;
    /* A key byte waits (a decoded extended key counts from its 0 on). */
    virtual bool KeyAvailable() = 0;
    /* Blocks until a key byte is there and returns it: an extended key is
       delivered as 0, then its scan code on the next call. Returns at once
       while a Ctrl+Break waits to be taken. */
    virtual std::uint8_t ReadKey() = 0;
    /* True once for each Ctrl+Break that reached the machine. */
    virtual bool TakeBreak() = 0;
    /* Waits ms milliseconds on the machine's clock. */
    virtual void Sleep(int ms) = 0;
    /* Returns at the start of the next display frame tick. */
    virtual void WaitFrame() = 0;
    /* Speaker at hz, or silent for 0. */
    virtual void Tone(int hz) = 0;
    /* BEL written to the screen. */
    virtual void Beep() = 0;
    /* An application file was stored whole under name in the current
       directory, new or replacing one of that name. */
    virtual void Saved(std::string_view name) { (void)name; }
    /* Shows the last screen, hands the display back and leaves with the
       exit code. */
    [[noreturn]] virtual void End(const Display &display, int exitCode) = 0;
};

/* Installs the machine that the console drives; the caller keeps it alive. */
void UseMachine(Machine &machine);
/* Installs the machine and starts the console on it (StartConsole). */
void StartConsoleOn(Machine &machine);

} // namespace console
