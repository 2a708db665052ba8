#pragma once
// A terminal emulator (libvterm) fed with what the screen encoder sends, and
// read back against the cell grid it was meant to show: for the encoder's
// tests and its fuzz target. It is 80x25, or larger (the screen in its top
// left corner, the rest a margin that must stay blank). It also takes OSC 4, which sets its
// 16 indexed colours, as palette mode sends them.

#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/machine.h"
#include "tests/support/vterm_screen.h"

namespace testsupport {

class GridEmulator {
  public:
    explicit GridEmulator(int rows = console::kScreenRows, int columns = console::kScreenColumns);
    GridEmulator(const GridEmulator &) = delete;
    GridEmulator &operator=(const GridEmulator &) = delete;

    void Feed(std::string_view bytes) { screen_.Write(bytes); }
    /* A cell as the emulator shows it, colours as RGB; 1-based. */
    VTermScreenCell Cell(int column, int row) const;
    /* The emulator's cursor, 0-based. */
    VTermPos Cursor() const;
    /* The emulator's own colour for a palette index 0-255. */
    console::Rgb PaletteRgb(int index) const;
    /* "" when the emulator shows the display's glyphs, colours and blink (a
       blank by its background alone: nothing else of it can be seen), and
       its cursor where a shown cursor stands, a margin of blanks in the
       terminal's default background, and never scrolled; else
       the first difference. A colour is expected as shownAs turns the
       display's RGB (a terminal of fewer colours shows the nearest). */
    std::string Difference(const console::Display &display,
                           const std::function<console::Rgb(console::Rgb)> &shownAs = {}) const;

  private:
    static int Osc(const char *command, std::size_t length, void *user);
    VtermScreen screen_;
};

console::Rgb RgbOf(const VTermColor &colour);

/* The parameters of every SGR sequence in bytes that set more than the 16
   indexed colours (anything but 0, 5, 25, 30-37, 90-97, 40-47), each after a space. */
std::string ColoursBeyondTheSixteen(std::string_view bytes);

} // namespace testsupport
