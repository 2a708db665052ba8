#pragma once
// What the encoder works from: the settings for a terminal and the
// encoding resolved from them once (the dialect as facts, so that no cell
// asks which dialect it is in), and what the terminal shows as far as the
// encoder has told it.

#include <cstdint>
#include <optional>

#include "console/console.h"
#include "console/vt/capabilities.h"
#include "console/vt/colour.h"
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

struct Encoding;

/* A dialect's change of pen, from the pen the terminal has (was; null
   where it is not known) to pen: written, or only its bytes counted. */
struct PenWriter {
    void (*write)(const Pen &pen, const Pen *was, const Encoding &encoding, Bytes &out) = nullptr;
    int (*cost)(const Pen &pen, const Pen *was, const Encoding &encoding) = nullptr;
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
    /* A change of pen: SGR in the colour mode, or bold and blink switched
       off only by a reset (ANSI-BBS), or the Linux console's bold. */
    PenWriter pens;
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
       too: a blank whose foreground alone changed is a change, or the
       cursor may stand invisible, black on black, over it. */
    bool blankForegroundShows = false;
    /* A blank that is written or erased takes its own foreground (a block
       cursor or a selection shows it: a typed space in a field's pen), but
       is not written again for its foreground alone (a fade would rewrite
       every blank). */
    bool blankWrittenInItsForeground = true;
    /* Erasing fills in the normal intensity of the foreground (the Linux
       console): blanks in a bright foreground are written, not erased. */
    bool eraseDropsBrightness = false;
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

} // namespace vt
