#pragma once
// The screen encoder: given what the terminal shows and the display it must
// show (cells, cursor and its shape, display palette), the bytes that bring the
// terminal up to date, and nothing more: only changed cells, the shortest
// cursor move, only the part of a colour that changes, runs of cells written
// in one stretch (a row one colour at a time where that is shorter), blank
// runs erased and repeated glyphs repeated where the terminal can. In
// palette mode the cells take the 16 indexed colours and the display palette
// goes to the terminal's own 16 colours. It keeps no terminal of its own, so
// it can be tested and measured without one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "console/console.h"
#include "console/machine.h"
#include "console/vt/capabilities.h"
#include "console/vt/colour.h"
#include "console/vt/glyphs.h"
#include "console/vt/output.h"

namespace vt {

constexpr int kCells = console::kCellCount;

struct EncoderSettings {
    ColourMode colours = ColourMode::TrueColour;
    bool utf8 = true;             /* Glyphs as UTF-8; otherwise raw code page 437 bytes. */
    bool backColourErase = false; /* Erasing fills with the current background (terminfo bce). */
    bool repeat = false;          /* CSI n b repeats the glyph just written (terminfo rep). */
    /* Cells in the 16 indexed colours only, and the terminal's 16 colours set
       to the display palette through the attribute map (OSC 4): exact
       colours, and a palette fade changes no cell. */
    bool paletteMode = false;
    /* The cursor's style (DECSCUSR) before the program, given back at the
       end; unset: unknown, and the cursor's shape is left alone. */
    std::optional<int> cursorStyleBefore = 0;
    /* One OSC 4 may set several colours (7 at most); otherwise one command a colour. */
    bool severalColoursInOneCommand = true;
    /* ANSI-BBS terminals (SyncTERM, NetRunner, a board's converter): the 16
       colours as SGR 30-37 and 40-47 with bold for the bright foregrounds
       and blink for bit 7, whatever the colour mode; only CUP, relative
       moves, ED, EL, SGR and cursor show/hide (no erase or repeat of the
       other settings); autowrap may be on, so the cursor is not known after
       column 80 and the last cell of row 25 is never written (it would
       scroll): it is erased in its background. */
    bool ansiBbs = false;
    /* The colours the terminal reported at start; none: it reported none.
       In palette mode a terminal that reported any takes xterm's colour
       values: the 16 are set in the short spelling (#RRGGBB), each change
       followed by kShowColourChange. In 24-bit colour a cell whose colour
       is exactly one of the 16 it reported takes that index, where
       reportsShown: the terminal was seen to show what it reports (a colour
       change took effect; Konsole answers from a fixed table instead). */
    const ReportedColours *reported = nullptr;
    bool reportsShown = false;
    /* The Linux text console (TERM=linux): the 16 colours as SGR 30-37 and
       40-47 with bold (1) for the bright foregrounds, switched off again
       (22) for the dark ones, as its terminfo entry says; its 90-97 set bold
       too, which a later 30-37 does not switch off. */
    bool linuxConsole = false;
    /* With repeat and UTF-8: the terminal repeats any glyph, as seen at start
       (a box-drawing character repeated), not only an ASCII character. */
    bool repeatAnyGlyph = false;
};

/* The terminal's 16 indexed colours (ANSI order) as the encoder last set them. */
struct ShownColours {
    ColourValue slot[16];
    bool known[16];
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
    ShownColours colours;       /* Palette mode: the terminal's 16 colours. */
};

/* The settings resolved once into what the encoder does: the dialect's
   differences as facts, so that no cell asks which dialect it is in. */
struct Encoding {
    bool utf8 = true;
    ColourMode colours = ColourMode::TrueColour; /* How cell colours are chosen and written. */
    bool indexedCells =
        false; /* Palette mode: cells by colour index, the terminal's colours carry the palette. */
    bool setsPalette = false; /* Palette mode: the terminal's 16 colours set to the display palette. */
    /* Palette mode, a terminal that reported its colours: colour values as
       #RRGGBB, and kShowColourChange after each change of the 16. */
    bool xtermColourValues = false;
    /* 24-bit colour: the terminal's 16 colours as it reported them, where a
       report was exactly an 8-bit colour (0xRRGGBB; -1 otherwise). A cell of
       such a colour is sent as SGR 30-37 or 90-97 (40-47, 100-107): 2 or 3
       bytes where 38;2;r;g;b takes up to 16. */
    std::int32_t reportedSlot[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    /* Writes a change of pen: SGR in the colour mode, or bold and blink
       switched off only by a reset (ANSI-BBS). */
    void (*changePen)(const Pen &pen, const Encoding &encoding, ShownScreen &shown, Bytes &out) = nullptr;
    bool darkBackgrounds = false; /* Backgrounds as the nearest of the 8 dark colours. */
    bool erase = false;           /* ED, EL, ECH fill with the current background. */
    bool repeat = false;          /* REP repeats the last glyph... */
    bool repeatAnyGlyph = false;  /* ...whatever it is; otherwise only after ASCII. */
    bool axisMoves = true;        /* CHA and VPA, beside CUP and the relative moves. */
    bool cursorStyles = true;     /* DECSCUSR sets the cursor's shape. */
    int cursorStyleBack = 0;      /* ...and this style is given back at the end. */
    /* Autowrap stays on: the cursor is not known after column 80, and the
       last cell of row 25 is erased in its background instead of written
       (it would scroll); the takeover and the restore leave it alone. */
    bool keepsAutowrap = false;
    /* The restore resets the default colours the terminal did not report. */
    bool resetsDefaultColours = true;
    /* The cursor takes the foreground of the cell under it (the Linux
       console's VGA cursor), and erasing fills with the current foreground
       too: a blank is written and erased in its own foreground, or the
       cursor may stand invisible, black on black, over it. */
    bool blankForegroundShows = false;
    /* The 16 colours set and given back in the Linux console's spelling
       (ESC ] P, ESC ] R), and no default colours: it has no OSC 4, 10, 11. */
    bool linuxColours = false;
    /* The terminal is larger than the screen: erases stay within its 80x25
       cells (ECH, never EL or ED, which fill to the terminal's edges), so the
       margin keeps the one colour the takeover cleared it in. */
    bool boundedErase = false;
    bool severalColoursInOneCommand = true; /* Else one OSC 4 a colour. */
};

/* The encoding for settings, resolved once at start. */
Encoding Resolve(const EncoderSettings &settings);

/* Nothing about the terminal's cells is known: the next update sends them
   all. What the terminal's 16 colours are set to stays known. */
void ForgetScreen(ShownScreen &shown);
/* The terminal's 16 colours are not known: the next palette-mode update sets them all. */
void ForgetColours(ShownColours &colours);

/* Takes the terminal over: colours reset, terminal cleared, cursor home,
   autowrap off unless it stays; every cell is sent again by the next update. */
void EncodeTakeOver(const Encoding &encoding, ShownScreen &shown, Bytes &out);

/* The changes that bring the terminal from shown to the display; shown is
   updated to match. */
void EncodeUpdate(const console::Display &display, const Encoding &encoding, ShownScreen &shown, Bytes &out);
/* The same for settings not resolved yet (tests, benchmarks). */
void EncodeUpdate(const console::Display &display, const EncoderSettings &settings, ShownScreen &shown,
                  Bytes &out);

/* One OSC 4 sequence that sets those of the 16 terminal colours that differ
   from what shown says they are, then kShowColourChange for a terminal
   that takes xterm's colour values, or on the Linux console an ESC ] P
   for each; nothing when none differs. */
bool EncodeColours(const ColourValue (&want)[16], const Encoding &encoding, ShownColours &shown, Bytes &out);

/* The display palette as the 16 terminal colours, by ANSI index: each text
   colour's entry of the attribute map, 8 bits a component. */
void DisplayColours(const console::Display &display, ColourValue (&slots)[16]);

/* The Linux console's 16 colours as reported colours, each known and
   spelt "rrggbb": from its colour map (GIO_CMAP: red, green and blue of 8
   bits, in ANSI order), or without one the standard VGA colours it starts
   with. */
ReportedColours LinuxConsoleColours(std::span<const std::uint8_t, 48> map);
ReportedColours LinuxConsoleColours();

/* A colour written as an X11 colour value, "rgb:" and the components in hex;
   short: "#RRGGBB", each component rounded to 8 bits, as xterm's colour parser takes it. */
void AppendColourValue(const ColourValue &colour, Bytes &out, bool short_ = false);

/* The terminal's default foreground or background colour (OSC 10, 11) set to
   a colour, or to a colour value as the terminal spelt it. */
enum class DefaultColour { Foreground, Background };
void EncodeDefaultColour(DefaultColour which, const ColourValue &colour, const Encoding &encoding,
                         Bytes &out);
void EncodeDefaultColour(DefaultColour which, std::string_view value, Bytes &out);

/* The terminal cleared and the one-line notice that a terminal of
   columns x rows is too small, cut to the width; the cursor hidden. */
void EncodeNotice(int columns, int rows, ShownScreen &shown, Bytes &out);

/* The bytes that hand the terminal back, small enough for a signal
   handler to keep ready. */
struct RestoreSequence {
    char bytes[1024];
    std::size_t length;
    std::string_view View() const { return {bytes, length}; }
};

/* Hands the terminal back: colours reset, the cursor at column,row (left
   where it is for 0,0) and shown, in the terminal's default shape and
   autowrap on where the encoding changed them, then the modes the program
   changed at start handed back (modesOff); with colours, the terminal's
   colours as EncodeColoursBack gives them back. */
RestoreSequence EncodeRestore(const Encoding &encoding, int column, int row, std::string_view modesOff = {},
                              const ReportedColours *colours = nullptr);

/* A terminal's colours after palette mode: its 16 colours set back to
   what it reported, or to its own (OSC 104) where it reported none; its
   default colours likewise (OSC 10, 11), or reset (OSC 110, 111) where it
   reported none and the encoding resets them. */
void EncodeColoursBack(const Encoding &encoding, const ReportedColours &colours, Bytes &out);

/* A last word to an ANSI-BBS terminal before the line closes: colours
   reset, the notice on row 25 erased first, the cursor shown. */
void EncodeBbsNotice(std::string_view notice, Bytes &out);

} // namespace vt
