#pragma once
// The one reader of libvterm for the tests: a terminal emulator of a given
// size, fed bytes, read back cell by cell (glyph, colours as 0xRRGGBB,
// blink), with its cursor, its indexed colours, its rows as text and the
// lines that scrolled off its top. The encoder's grid emulator, the
// pseudo-terminal's terminal and a door caller's terminal are built on it.

#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

/* One cell as the terminal shows it; fg and bg as 0xRRGGBB. */
struct ShownCell {
    char32_t glyph; /* The cell's character; a blank cell is U+0020. */
    std::uint32_t fg;
    std::uint32_t bg;
    bool blink;
};

/* A colour of libvterm's, converted to RGB, as 0xRRGGBB. */
std::uint32_t PackedRgb(const VTermColor &colour);

/* What the terminal does beside showing: its answers to queries, and its
   properties (cursor shape and blink, the alternate screen) and bells. */
struct VtermHooks {
    std::function<void(const char *bytes, std::size_t length)> output;
    std::function<void(VTermProp prop, const VTermValue &value)> property;
    std::function<void()> bell;
    bool alternateScreen = false; /* The alternate screen may be used. */
    bool boldIsBright = false;    /* Bold shows the bright foregrounds, as ANSI-BBS terminals do. */
};

class VtermScreen {
  public:
    VtermScreen(int rows, int columns, bool utf8, VtermHooks hooks = {});
    ~VtermScreen();
    VtermScreen(const VtermScreen &) = delete;
    VtermScreen &operator=(const VtermScreen &) = delete;

    /* Bytes as the terminal receives them. libvterm 0.1 keeps only 64 bytes
       of an operating system command or device control string split across
       writes: an unfinished one (or a lone ESC that may start one) is held
       until its end comes, so that each reaches libvterm whole. */
    void Write(std::string_view bytes) {
        held_.append(bytes);
        std::size_t cut = held_.size();
        std::size_t start = held_.rfind("\x1b]");
        const std::size_t device = held_.rfind("\x1bP");
        if (device != std::string::npos && (start == std::string::npos || device > start)) start = device;
        if (start != std::string::npos) {
            const std::size_t bell = held_.find('\a', start), st = held_.find("\x1b\\", start + 2);
            if (bell == std::string::npos && st == std::string::npos) cut = start;
        }
        if (cut == held_.size() && !held_.empty() && held_.back() == '\x1b') cut = held_.size() - 1;
        vterm_input_write(vt_, held_.data(), cut);
        held_.erase(0, cut);
    }
    /* New size; rows cut off by it do not count as scrolled. */
    void Resize(int rows, int columns);

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    /* 1-based. Outside the screen gives a blank cell in black on black. */
    ShownCell CellAt(int column, int row) const;
    /* libvterm's own cell, its colours converted to RGB; 1-based. */
    VTermScreenCell RawCell(int column, int row) const;
    /* A row as UTF-8, trailing blanks kept. */
    std::string RowText(int row) const;
    /* The whole screen as UTF-8 rows, each ended by a line feed. */
    std::string ScreenText() const;
    int CursorColumn() const; /* 1-based. */
    int CursorRow() const;
    bool CursorVisible() const { return cursorVisible_; }
    /* The emulator's own colour for an index 0-255, as 0xRRGGBB. */
    std::uint32_t IndexedColour(int index) const;
    /* Lines that scrolled off the top so far. */
    int ScrolledLines() const { return scrolledLines_; }

    VTerm *Vt() const { return vt_; }
    VTermState *State() const { return state_; }
    VTermScreen *Screen() const { return screen_; }

  private:
    static void Output(const char *bytes, std::size_t length, void *user);
    static int SetTermProp(VTermProp prop, VTermValue *value, void *user);
    static int Bell(void *user);
    static int PushLine(int columns, const VTermScreenCell *cells, void *user);

    VTerm *vt_;
    VTermScreen *screen_;
    VTermState *state_;
    std::string held_; /* The start of a string whose end has not come yet. */
    int rows_, columns_;
    VtermHooks hooks_;
    bool cursorVisible_ = true;
    bool resizing_ = false;
    int scrolledLines_ = 0;
};

} // namespace testsupport
