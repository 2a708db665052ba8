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

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace doortest {

struct ScreenHooks;

struct Cell {
    char32_t glyph;
    std::uint32_t fg, bg; /* 0xRRGGBB */
    bool blink;
};

class BbsScreen {
  public:
    /* colours: whether it can redefine its 16 colours and answers colour queries. */
    explicit BbsScreen(bool utf8, const testsupport::ColourTerminal &colours = {});
    ~BbsScreen();
    BbsScreen(const BbsScreen &) = delete;
    BbsScreen &operator=(const BbsScreen &) = delete;

    /* Bytes as the caller's terminal receives them. */
    void Feed(std::string_view bytes);
    /* What the terminal answered to queries since the last call. */
    std::string TakeReplies();

    Cell CellAt(int column, int row) const; /* 1-based */
    std::string ScreenText() const;
    int CursorColumn() const;
    int CursorRow() const;
    bool CursorVisible() const { return cursorVisible_; }
    int ScrolledLines() const { return scrolledLines_; }
    /* The row as UTF-8, trailing blanks kept. */
    std::string RowText(int row) const;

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
    std::uint32_t IndexedColour(int index) const { return Indexed(index); }

  private:
    friend struct ScreenHooks;
    std::uint32_t Indexed(int index) const;

    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    VTermState *state_ = nullptr;
    bool utf8_;
    std::string held_; /* A UTF-8 character cut by the end of a read. */
    std::string replies_;
    bool cursorVisible_ = true;
    int scrolledLines_ = 0;
    bool paletteMode_ = false;
    std::unique_ptr<testsupport::ColourEmulation> colours_;
};

} // namespace doortest
