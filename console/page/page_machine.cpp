// The page machine. The program runs on the page's one thread: each wait of
// the console draws what changed, then hands the thread back to the browser
// (Asyncify unwinds the program's stack and winds it up again later) until
// a key, the end of the wait, or the next blink or cursor phase. Key events
// reach the machine while the program waits, through appgen_page_key.

#include "console/page/page_machine.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "console/exit_code.h"

namespace page {

namespace {

/* The glue's side (page.js): each call goes to the one AppgenPage object. */

/* Puts the changed rectangle of the picture (width x height RGBA pixels) on
   the canvas at the next display frame. */
EM_JS(void, appgen_page_draw, (const std::uint8_t *rgba, int width, int height, int x, int y, int w, int h),
      { AppgenPage.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, x, y, w, h); });
/* A palette frame went out now. */
EM_JS(void, appgen_page_palette_frame, (), { AppgenPage.paletteFrame(); });
/* The screen's rows as text (UTF-8, a newline after each), for the page's
   reader: whenever the text changed. */
EM_JS(void, appgen_page_text, (const char *text), { AppgenPage.text(UTF8ToString(text)); });
EM_JS(void, appgen_page_tone, (int hz), { AppgenPage.tone(hz); });
EM_JS(void, appgen_page_offer_file, (const char *name, const std::uint8_t *bytes, int size),
      { AppgenPage.offerFile(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size)); });
/* The program ended with exitCode; byBreak: Ctrl+Break (or Ctrl+C) ended it. */
EM_JS(void, appgen_page_end, (int exitCode, int byBreak), { AppgenPage.end(exitCode, byBreak); });
/* Returns after ms milliseconds, or at the next key; ms < 0: at the next key. */
EM_ASYNC_JS(void, appgen_page_wait, (double ms), { await AppgenPage.wait(ms); });

using console::kNanosPerSecond;
using console::Nanos;
constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

/* The BIOS's bell: the speaker at 896 Hz for a quarter second, the program waiting. */
constexpr int kBellHz = 896;
constexpr int kBellMs = 250;

} // namespace

PageMachine::PageMachine(const vga::GlyphTable &glyphs)
    : glyphs_(glyphs), renderer_(glyphs_), frameBase_(console::Now()) {}

std::int64_t PageMachine::FrameNow() const {
    // The last tick that has begun: ticks stand at rounded-down times.
    return console::FirstTickAfter(console::Now() - frameBase_, kNanosPerSecond) - 1;
}

/* When the pixels would next change by themselves: the next frame tick that
   flips the blink (while a cell blinks) or the cursor (while it shows). */
Nanos PageMachine::NextPhaseChange() const {
    if (!haveDisplay_ || ended_) return kForever;
    bool blinking = false;
    for (int cell = 0; cell < vga::kCellCount && !blinking; ++cell)
        blinking = (last_.cells[2 * cell + 1] & 0x80) != 0;
    const int every = last_.View().CursorVisible() ? vga::kCursorBlinkFrames
                      : blinking                   ? vga::kBlinkFrames
                                                   : 0;
    if (every == 0) return kForever;
    return frameBase_ + console::FrameTickTime((FrameNow() / every + 1) * every, kNanosPerSecond);
}

void PageMachine::Refresh() {
    if (!haveDisplay_) return;
    const vga::CellRect cells = renderer_.Render(last_.View(), vga::PhasesAtFrame(FrameNow()));
    if (cells.Empty()) return;
    const int left = cells.left * vga::kCellWidth, top = cells.top * vga::kCellHeight;
    const int width = (cells.right - cells.left) * vga::kCellWidth;
    const int height = (cells.bottom - cells.top) * vga::kCellHeight;
    for (int y = top; y < top + height; ++y) {
        const vga::Pixel *from = renderer_.Pixels() + y * vga::kScreenWidth + left;
        std::uint8_t *to = rgba_ + (y * vga::kScreenWidth + left) * 4;
        for (int x = 0; x < width; ++x, ++from, to += 4) {
            to[0] = static_cast<std::uint8_t>(*from >> 16);
            to[1] = static_cast<std::uint8_t>(*from >> 8);
            to[2] = static_cast<std::uint8_t>(*from);
            to[3] = 0xFF;
        }
    }
    appgen_page_draw(rgba_, vga::kScreenWidth, vga::kScreenHeight, left, top, width, height);
}

/* Draws what changed, then gives the browser the thread until a key,
   until, or the next phase change. */
void PageMachine::WaitOnce(Nanos until) {
    Refresh();
    const Nanos wake = std::min(until, NextPhaseChange());
    appgen_page_wait(wake == kForever ? -1.0 : console::CeilMs(wake - console::Now()));
    Refresh();
}

void PageMachine::Show(const console::Display &display) {
    last_.Take(display);
    haveDisplay_ = true;
    std::string text = ScreenText(display.cells);
    if (text != text_) {
        text_ = std::move(text);
        appgen_page_text(text_.c_str());
    }
    Refresh();
}

void PageMachine::ShowPaletteFrame(const console::Display &display) {
    appgen_page_palette_frame();
    Show(display);
}

bool PageMachine::KeyAvailable() {
    // A key test is a wait too: the browser gets the thread for a moment,
    // so keys pressed meanwhile arrive and the picture reaches the canvas.
    appgen_page_wait(0);
    Refresh();
    return keys_.BreakPending() || !keys_.Empty();
}

std::uint8_t PageMachine::ReadKey() {
    for (;;) {
        // The console takes the break at once: the key is only its occasion.
        if (keys_.BreakPending()) return 3;
        if (!keys_.Empty()) return keys_.Pop();
        WaitOnce(kForever);
    }
}

bool PageMachine::TakeBreak() { return keys_.TakeBreak(); }

void PageMachine::Sleep(int ms) {
    const Nanos deadline = console::Now() + Nanos{ms} * console::kNanosPerMs;
    // Keys are taken in while sleeping, so Ctrl+C is noted at once.
    while (console::Now() < deadline)
        WaitOnce(deadline);
}

void PageMachine::WaitFrame() {
    // Frame ticks stand at fixed times; the next one strictly after now.
    const Nanos tick = console::NextFrameTick(frameBase_, console::Now(), kNanosPerSecond);
    while (console::Now() < tick)
        WaitOnce(tick);
}

void PageMachine::Tone(int hz) {
    toneHz_ = hz;
    appgen_page_tone(hz);
}

void PageMachine::Beep() {
    const int programTone = toneHz_;
    Tone(kBellHz);
    Sleep(kBellMs);
    Tone(programTone);
}

bool PageMachine::TakeKey(const KeyMeaning &meaning) {
    if (ended_ || !meaning.Taken()) return false;
    if (meaning.ctrlBreak) keys_.NoteBreak();
    keys_.Push(meaning.codes);
    return true;
}

void PageMachine::Saved(std::string_view stored) {
    const std::string name(stored);
    std::FILE *file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    appgen_page_offer_file(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

void PageMachine::End(const console::Display &display, int exitCode) {
    Show(display);
    Tone(0);
    // The last screen stays on the canvas as it stands: no more blink or
    // cursor phases, no more keys.
    ended_ = true;
    appgen_page_end(exitCode, exitCode == console::kExitBreak);
    for (;;)
        appgen_page_wait(-1.0);
}

} // namespace page
