#pragma once
// Every control sequence the program sends to a terminal, by name: the one
// place where they are spelt. The encoder, the start-up probe and the
// machines build what they send from these.

#include <string_view>

namespace vt::seq {

// Introducers and terminators.
inline constexpr std::string_view kCsi = "\x1b["; /* Control Sequence Introducer. */
inline constexpr std::string_view kOsc = "\x1b]"; /* Operating System Command. */
inline constexpr std::string_view kSt = "\x1b\\"; /* String Terminator. */
inline constexpr char kBell = '\a';               /* BEL, which rings the terminal's bell. */

// Finals of the CSI sequences with a number (CSI n x).
inline constexpr char kCursorUp = 'A';                 /* CUU */
inline constexpr char kCursorDown = 'B';               /* CUD */
inline constexpr char kCursorForward = 'C';            /* CUF */
inline constexpr char kCursorBack = 'D';               /* CUB */
inline constexpr char kCursorColumn = 'G';             /* CHA */
inline constexpr char kCursorPosition = 'H';           /* CUP, row ; column */
inline constexpr char kCursorRow = 'd';                /* VPA */
inline constexpr char kEraseCharacters = 'X';          /* ECH */
inline constexpr char kRepeat = 'b';                   /* REP: the last glyph again */
inline constexpr char kGraphicRendition = 'm';         /* SGR */
inline constexpr std::string_view kCursorStyle = " q"; /* DECSCUSR's intermediate and final: CSI n SP q. */

// Whole sequences.
inline constexpr std::string_view kResetRendition = "\x1b[0m"; /* SGR 0: colours and attributes reset. */
inline constexpr std::string_view kCursorHome = "\x1b[H";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kEraseBelow = "\x1b[J"; /* ED 0: to the end of the screen. */
inline constexpr std::string_view kEraseRight = "\x1b[K"; /* EL 0: to the end of the row. */
inline constexpr std::string_view kLastRow = "\x1b[25H";  /* The cursor to row 25, column 1. */
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";

// Keyboard modes.
inline constexpr std::string_view kKittyKeyboardPush = "\x1b[>1u"; /* Disambiguate escape codes. */
inline constexpr std::string_view kKittyKeyboardPop = "\x1b[<u";   /* What was pushed taken off. */
inline constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";
inline constexpr std::string_view kModifyOtherKeysReset = "\x1b[>4m"; /* Back to the terminal's own level. */
inline constexpr std::string_view kMetaSendsEscapeOn = "\x1b[?1036h";
inline constexpr std::string_view kMetaSendsEscapeOff = "\x1b[?1036l";

// Queries.
/* Primary Device Attributes, which every terminal answers: the query that closes an exchange. */
inline constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
/* U+00E9 in UTF-8 at column 1, then where the cursor went (CPR): whether the terminal decodes UTF-8. */
inline constexpr std::string_view kMeasureUtf8 = "\r\xC3\xA9\x1b[6n";
/* U+2550 (a box-drawing character), one repeat of it (REP), and where the
   cursor went: whether the terminal repeats a glyph beyond ASCII. */
inline constexpr std::string_view kMeasureRepeat = "\xE2\x95\x90\x1b[b\x1b[6n";
/* An ASCII letter, one repeat of it and where the cursor went: whether the
   terminal repeats at all (a relay may name REP in terminfo and ignore it). */
inline constexpr std::string_view kMeasureAsciiRepeat = "x\x1b[b\x1b[6n";
/* The last of 256 indexed colours asked: a terminal that answers has them. */
inline constexpr std::string_view kColour255Query = "\x1b]4;255;?\x1b\\";
/* A 24-bit text colour set, asked back (DECRQSS of SGR) and the pen reset:
   whether the terminal keeps direct colour. */
inline constexpr std::string_view kDirectColourQuery = "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[m";
inline constexpr std::string_view kKittyKeyboardQuery = "\x1b[?u";
inline constexpr std::string_view kModifyOtherKeysQuery = "\x1b[?4m";     /* XTQMODKEYS */
inline constexpr std::string_view kMetaSendsEscapeQuery = "\x1b[?1036$p"; /* DECRQM of mode 1036 */
inline constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\";  /* DECRQSS of DECSCUSR */
/* The colour queries: the 16 indexed colours, one a query (several in one
   go unanswered in some terminals), then the default foreground and background. */
inline constexpr std::string_view kColourQueries =
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\"
    "\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
    "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
    "\x1b]10;?\x1b\\\x1b]11;?\x1b\\";
/* Whether colour changes take effect: colour 13 set alone, 14 and 15 in
   one command, and the three asked back. The test colours are set back
   from the earlier answers afterwards. */
inline constexpr std::string_view kColourChangeCheck =
    "\x1b]4;13;rgb:01/02/03\x1b\\\x1b]4;14;rgb:04/05/06;15;rgb:07/08/09\x1b\\"
    "\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\";

// Colour commands (OSC), each closed by kSt.
inline constexpr std::string_view kSetColours = "\x1b]4";      /* ; index ; colour, repeated */
inline constexpr std::string_view kResetColours = "\x1b]104";  /* ; index, repeated */
inline constexpr std::string_view kSetForeground = "\x1b]10;"; /* colour */
inline constexpr std::string_view kSetBackground = "\x1b]11;"; /* colour */
inline constexpr std::string_view kResetForeground = "\x1b]110";
inline constexpr std::string_view kResetBackground = "\x1b]111";
/* A byte every terminal ignores, sent after a change of the 16 colours: xterm
   shows a colour change only once it reads something after it, so the change
   shows at once, not with the next frame. */
inline constexpr std::string_view kShowColourChange{"\0", 1};

// The Linux console's own colour commands, with no terminator.
inline constexpr std::string_view kLinuxSetColour = "\x1b]P";    /* index as one hex digit, then rrggbb */
inline constexpr std::string_view kLinuxResetColours = "\x1b]R"; /* all 16 back to the console's own */

} // namespace vt::seq
