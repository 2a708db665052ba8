#pragma once
// The page machine: the console as the PC's VGA text screen on a web page,
// compiled to WebAssembly. The window's renderer draws the picture, which
// the page puts on its canvas at the size the machine gives; keys come
// from the page's fronts; the speaker is a square wave in Web Audio. The
// program's waits are its own sequential code, suspended while the browser
// runs (Asyncify).

#include <cstdint>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/key_queue.h"
#include "console/machine.h"
#include "console/page/page_keys.h"
#include "console/page/page_text.h"
#include "console/vga/font.h"
#include "console/vga/renderer.h"

namespace page {

class PageMachine final : public console::Machine {
  public:
    explicit PageMachine(const vga::GlyphTable &glyphs);
    PageMachine(const PageMachine &) = delete;
    PageMachine &operator=(const PageMachine &) = delete;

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

    /* A key pressed on the page; whether the console takes it. */
    bool TakeKey(const KeyMeaning &meaning);
    /* A file the program stored, by its name in the current folder: handed to the page. */
    void Saved(std::string_view name) override;

  private:
    void Refresh();
    void WaitOnce(console::Nanos until);
    console::Nanos NextPhaseChange() const;
    std::int64_t FrameNow() const;

    vga::GlyphTable glyphs_;
    vga::ScreenRenderer renderer_;
    console::DisplaySnapshot last_; /* The display last handed down. */
    bool haveDisplay_ = false;      /* Nothing is drawn before the first display. */
    std::string text_;              /* The screen's text as the page last had it. */
    console::Nanos frameBase_ = 0;  /* Frame ticks count from here, on the monotonic clock (the browser's). */
    /* The picture as the canvas takes it: red, green, blue, alpha per pixel. */
    std::uint8_t rgba_[vga::kScreenWidth * vga::kScreenHeight * 4] = {};

    /* Typed key codes waiting for the console, a ring as the PC's key buffer. */
    console::KeyQueue keys_;
    int toneHz_ = 0;
    bool ended_ = false;
};

} // namespace page
