#pragma once
// The screen encoder: given what the terminal shows and the display it must
// show (cells, cursor and its shape, display palette), the bytes that bring the
// terminal up to date, and nothing more: only changed cells, short cursor
// moves, a colour change only where the colours change, runs of cells
// written in one stretch. It keeps no terminal of its own, so it can be
// tested and measured without one.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/machine.h"
#include "console/terminal/colour.h"

namespace terminal {

constexpr int kCells = console::kScreenColumns * console::kScreenRows;

struct EncoderSettings {
    ColourMode colours = ColourMode::TrueColour;
    bool utf8 = true; /* Glyphs as UTF-8; otherwise raw code page 437 bytes. */
};

/* A cell's colours as the terminal is sent them (TerminalColour) and its blink. */
struct Pen {
    std::uint32_t fg, bg;
    bool blink;
    bool operator==(const Pen &) const = default;
};

/* What the terminal shows, as far as the encoder has told it. */
struct ShownScreen {
    std::uint8_t glyph[kCells]; /* The code sent for each cell. */
    Pen pen[kCells];            /* Its colours. */
    bool known[kCells];         /* False: the cell is not known to show anything of ours. */
    int column, row;            /* Where the terminal's cursor stands, 1-based; 0 when not known. */
    Pen currentPen;             /* The terminal's current colours... */
    bool penKnown;              /* ...when known. */
    int cursorVisible;          /* 1 shown, 0 hidden, -1 not known. */
    int cursorStyle;            /* The DECSCUSR style last sent, -1 not known. */
};

/* Bytes for one write to the terminal, in a buffer of fixed size. */
class Output {
  public:
    static constexpr std::size_t kCapacity = 192 * 1024; /* More than a full screen's worst case. */
    void Clear() { size_ = 0; }
    void Append(std::string_view bytes);
    void Append(char byte) {
        if (size_ < kCapacity) data_[size_++] = byte;
    }
    void AppendNumber(unsigned number);
    const char *Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {data_, size_}; }

  private:
    char data_[kCapacity];
    std::size_t size_ = 0;
};

/* Nothing about the terminal is known: the next update sends everything. */
void ForgetScreen(ShownScreen &shown);

/* Takes the terminal over: autowrap off, colours reset, terminal cleared,
   cursor home; every cell is sent again by the next update. */
void EncodeTakeOver(ShownScreen &shown, Output &out);

/* The changes that bring the terminal from shown to the display; shown is
   updated to match. */
void EncodeUpdate(const console::Display &display, const EncoderSettings &settings, ShownScreen &shown,
                  Output &out);

/* The terminal cleared and the one-line notice that a terminal of
   columns x rows is too small, cut to the width; the cursor hidden. */
void EncodeNotice(int columns, int rows, ShownScreen &shown, Output &out);

/* The bytes that hand the terminal back, small enough for a signal
   handler to keep ready. */
struct RestoreSequence {
    char bytes[256];
    std::size_t length;
    std::string_view View() const { return {bytes, length}; }
};

/* Hands the terminal back: colours reset, the cursor at column,row, shown
   in the terminal's default shape, autowrap on, then the modes the program
   changed at start handed back (modesOff). */
RestoreSequence EncodeRestore(int column, int row, std::string_view modesOff = {});

/* The code a raw code page 437 terminal is sent for a cell: control codes
   that such a terminal would act on become a printable look-alike. */
std::uint8_t RawGlyph(std::uint8_t code);

} // namespace terminal
