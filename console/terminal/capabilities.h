#pragma once
// What the terminal said it can do: its answers to the start-up queries and
// what its terminfo description holds. Detection only; what the program
// then uses (and what a command-line option forces) is chosen on top of it.

#include <optional>

namespace terminal {

struct TerminalCapabilities {
    /* Answers to the start-up queries. */
    bool answered = false;            /* The closing Primary Device Attributes answer came. */
    std::optional<int> probeColumns;  /* Columns a two-byte UTF-8 character moved the cursor. */
    bool kittyKeyboard = false;       /* Answered the kitty keyboard query (CSI ? u). */
    bool modifyOtherKeys = false;     /* Answered xterm's XTQMODKEYS (CSI ? 4 m). */
    /* The state of mode 1036 (Esc-prefixed Alt) as DECRQM reports it:
       0 not known to the terminal, 1 set, 2 reset, 3 always set, 4 always reset. */
    std::optional<int> metaSendsEscape;

    /* From the terminfo description of TERM. */
    bool described = false;      /* TERM has a terminfo entry. */
    int colours = -1;            /* Its number of colours (terminfo colors), -1 none. */
    bool directColour = false;   /* It takes 24-bit colour (terminfo RGB or Tc). */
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

} // namespace terminal
