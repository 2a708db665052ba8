#pragma once
// What a caller's ANSI-BBS terminal shows: libvterm fed the bytes a door
// sends (code page 437, or UTF-8), with bold giving the bright foregrounds
// as such terminals show them, and autowrap and scrolling on.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/colour_terminal.h"
#include "tests/support/screen.h"
#include "tests/support/vterm_screen.h"

namespace doortest {

using Cell = testsupport::ShownCell;

class BbsScreen {
  public:
    /* colours: whether it can redefine its 16 colours and answers colour queries. */
    explicit BbsScreen(bool utf8, const testsupport::ColourTerminal &colours = {});
    BbsScreen(const BbsScreen &) = delete;
    BbsScreen &operator=(const BbsScreen &) = delete;

    /* Bytes as the caller's terminal receives them. */
    void Feed(std::string_view bytes);
    /* What the terminal answered to queries since the last call. */
    std::string TakeReplies();

    Cell CellAt(int column, int row) const { return screen_.CellAt(column, row); } /* 1-based */
    std::string ScreenText() const { return screen_.ScreenText(); }
    int CursorColumn() const { return screen_.CursorColumn(); }
    int CursorRow() const { return screen_.CursorRow(); }
    bool CursorVisible() const { return screen_.CursorVisible(); }
    int ScrolledLines() const { return screen_.ScrolledLines(); }
    /* The row as UTF-8, trailing blanks kept. */
    std::string RowText(int row) const { return screen_.RowText(row); }

    /* "" when the terminal shows the console screen as a door must: each
       glyph through code page 437 (control codes as their look-alikes),
       the foreground as the nearest of the 16 colours, the background as
       the nearest of the eight dark ones (in palette mode: both exactly
       the display palette's colours), blink; the last cell of row 25
       blank in its background; and the cursor. */
    std::string Difference(const testsupport::Screen &screen) const;
    /* The door is expected to set the terminal's 16 colours to the display palette. */
    void ExpectPaletteMode(bool on) { paletteMode_ = on; }
    /* The colour commands the door sent, as the text between ESC ] and its end. */
    const std::vector<std::string> &ColourCommands() const { return colours_->Commands(); }
    /* The terminal's own colour of an index 0-15, as 0xRRGGBB. */
    std::uint32_t IndexedColour(int index) const { return screen_.IndexedColour(index); }

  private:
    bool utf8_;
    std::string held_; /* A UTF-8 character cut by the end of a read. */
    std::string replies_;
    testsupport::VtermScreen screen_;
    bool paletteMode_ = false;
    std::unique_ptr<testsupport::ColourEmulation> colours_;
};

} // namespace doortest
