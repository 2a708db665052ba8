#pragma once
// The window machine's class, for the program's start and for the tests,
// which drive it on SDL's offscreen video driver with a clock of their own.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/key_queue.h"
#include "console/machine.h"
#include "console/vga/font.h"
#include "console/vga/renderer.h"
#include "console/window/keys.h"
#include "console/window/window.h"

namespace window {

using vga::CellRect;
using vga::GlyphTable;
using vga::kBlinkFrames;
using vga::kCellCount;
using vga::kCellHeight;
using vga::kCellWidth;
using vga::kCursorBlinkFrames;
using vga::kScreenHeight;
using vga::kScreenWidth;
using vga::Phases;
using vga::PhasesAtFrame;
using vga::Pixel;
using vga::ScreenRenderer;

using console::kNanosPerSecond;
using console::Nanos;

/* The machine's clock: monotonic nanoseconds (console::Now), or a test's. */
using Clock = std::function<Nanos()>;

/* Where the screen stands in a window's drawable area of width x height
   pixels: the largest whole multiple of the screen (720x400, or 720x540
   stretched to 4:3) that fits, centred; scaled down, keeping its shape,
   when not even one fits. */
SDL_Rect ScreenPlace(int width, int height, Aspect aspect);

class WindowMachine final : public console::Machine {
  public:
    WindowMachine(const GlyphTable &glyphs, const WindowSettings &settings, Clock clock = console::Now);
    ~WindowMachine() override;
    WindowMachine(const WindowMachine &) = delete;
    WindowMachine &operator=(const WindowMachine &) = delete;

    /* Opens the window; false with error set when it cannot. */
    bool Open(std::string &error);

    void Show(const console::Display &display) override;
    void ShowPaletteFrame(const console::Display &display) override;
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    bool TakeBreak() override;
    void Sleep(int ms) override;
    void WaitFrame() override;
    void Tone(int hz) override;
    void Beep() override;
    [[noreturn]] void End(const console::Display &display, int exitCode) override;

    /* Takes the events that wait and brings the window up to date with the
       blink and cursor phases of now: what every wait does. */
    void Pump();
    /* The window's drawable area as the renderer last drew it, row after row. */
    std::vector<Pixel> ReadWindowPixels(int &width, int &height);
    /* How many times the window was drawn and presented. */
    std::int64_t Presents() const { return presents_; }
    /* Runs once the program has ended and its last screen stands, before
       the window waits for the person: for tests, which press a key or
       close the window from here. */
    std::function<void()> whenEnded;
    /* The program has ended and its last screen still waits for a key or the close. */
    bool LastScreenStanding() const { return ended_ && !dismissed_; }

  private:
    void HandleEvent(const SDL_Event &event);
    void TakeKeys(const KeyMeaning &meaning);
    void Refresh();
    void Present();
    void WaitOnce(Nanos until);
    Nanos NextPhaseChange() const;
    std::int64_t FrameNow() const;
    void ToggleFullScreen();
    void AwaitDismissal();
    [[noreturn]] void Finish(int exitCode);

    GlyphTable glyphs_;
    WindowSettings settings_;
    Clock clock_;
    ScreenRenderer renderer_;
    console::DisplaySnapshot last_; /* The display last handed down. */
    bool haveDisplay_ = false;      /* Nothing is drawn before the first display. */
    Phases shownPhases_{};          /* The phases the pixels were drawn in. */
    bool repaint_ = false;          /* The window must be drawn again (exposed, resized). */
    Nanos frameBase_ = 0;           /* Frame ticks count from here. */
    SDL_Window *window_ = nullptr;
    SDL_Renderer *sdlRenderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    bool videoStarted_ = false;
    bool fullScreen_ = false;
    std::int64_t presents_ = 0;
    bool ended_ = false;     /* The program has ended; its last screen stands. */
    bool dismissed_ = false; /* ...and the person pressed a key or closed the window. */

    /* Typed key codes waiting for the console, a ring as the PC's key buffer. */
    console::KeyQueue keys_;
    std::uint16_t typingModifiers_ = 0; /* The modifiers of the last key pressed. */
    int toneHz_ = 0;
};

} // namespace window
