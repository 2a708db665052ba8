#pragma once
// What the terminal said it can do: its answers to the start-up queries and
// what its terminfo description holds. Detection only; what the program
// then uses (and what a command-line option forces) is chosen on top of it.

#include <cstdint>
#include <optional>

namespace vt {

/* A colour as a terminal's colour sequences give it: 16-bit components and
   the hex digits per component it is written with (2 for our own 8-bit
   colours; what the terminal used for colours it reported). */
struct ColourValue {
    std::uint16_t red, green, blue;
    std::uint8_t digits;
    bool operator==(const ColourValue &) const = default;
};

/* The colours a terminal reported at start: its 16 indexed colours and its
   default foreground and background, each kept as the terminal wrote it so
   that they can be given back exactly. */
struct ReportedColours {
    struct Entry {
        bool known;      /* The terminal answered for this colour. */
        ColourValue rgb; /* What it answered, as 16-bit components. */
        char text[24];   /* The answer's colour value, as it came ("rgb:ffff/0000/0000"). */
    };
    Entry slot[16];
    Entry foreground, background;

    /* The terminal answered a colour query: it can redefine its colours. */
    bool AnyAnswered() const {
        for (const Entry &entry : slot)
            if (entry.known) return true;
        return foreground.known || background.known;
    }
};

struct TerminalCapabilities {
    /* Answers to the start-up queries. */
    bool answered = false;           /* The closing Primary Device Attributes answer came. */
    bool ctermAnswered = false;      /* It came as CTerm's (SyncTERM), which then sends Del as byte 127. */
    std::optional<int> probeColumns; /* Columns a two-byte UTF-8 character moved the cursor. */
    /* Columns a box-drawing character and one repeat of it moved the cursor
       on from there (2: the terminal repeats any glyph). */
    std::optional<int> repeatColumns;
    /* Columns an ASCII letter and one repeat of it moved the cursor on from
       there (2: the terminal repeats). */
    std::optional<int> asciiRepeatColumns;
    /* Whether a 24-bit text colour set at start was reported back as set
       (DECRQSS of SGR); unset where the terminal does not report its pen. */
    std::optional<bool> directColourKept;
    bool kittyKeyboard = false;   /* Answered the kitty keyboard query (CSI ? u). */
    bool modifyOtherKeys = false; /* Answered xterm's XTQMODKEYS (CSI ? 4 m). */
    /* The state of mode 1036 (Esc-prefixed Alt) as DECRQM reports it:
       0 not known to the terminal, 1 set, 2 reset, 3 always set, 4 always reset. */
    std::optional<int> metaSendsEscape;
    /* The cursor's style (DECSCUSR) as DECRQSS reports it; unset where
       no valid answer came. */
    std::optional<int> cursorStyle;
    ReportedColours reportedColours{}; /* Answers to the colour queries (OSC 4, 10, 11). */
    bool colour255Answered = false;    /* Colour 255 was reported: the terminal has 256 colours. */
    /* The colour change tried at start and asked back (colours 13-15):
       whether one colour set by an OSC 4 of its own took effect, and whether
       two set by one OSC 4 both did; unset where no answer came. */
    std::optional<bool> colourChangeTakes;
    std::optional<bool> severalColoursTake;

    /* From the terminfo description of TERM. */
    bool described = false;       /* TERM has a terminfo entry. */
    int colours = -1;             /* Its number of colours (terminfo colors), -1 none. */
    bool directColour = false;    /* It takes 24-bit colour (terminfo RGB or Tc). */
    bool backColourErase = false; /* Erasing fills with the current background (bce). */
    bool repeat = false;          /* It repeats the last character (rep). */

    /* One column moved: the terminal decodes UTF-8; two: single-byte codes. */
    std::optional<bool> Utf8() const {
        if (!probeColumns) return std::nullopt;
        if (*probeColumns == 1) return true;
        if (*probeColumns == 2) return false;
        return std::nullopt;
    }
};

} // namespace vt
