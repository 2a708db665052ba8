#pragma once
// The console contract: an 80x25 16-colour PC text screen that both programs
// drive through these names alone. VideoBuffer is the real cell grid; the
// cursor, TextAttribute and the display palette live here too. What shows
// the grid, reads the keyboard, keeps time and sounds the speaker is a
// Machine (machine.h): the stream machine on a terminal or a BBS door, the
// window machine, and the headless machine of the tests.

#include <cstdint>
#include <string_view>

#include "console/short_text.h"

namespace console {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBufferSize = kScreenColumns * kScreenRows * 2;
constexpr int kPaletteEntries = 256;
constexpr int kPaletteSize = kPaletteEntries * 3;

/* Cells of the screen, counted row by row from 0. */
constexpr int kCellCount = kScreenColumns * kScreenRows;
/* The number of cell column,row (1-based) in that count. */
constexpr int CellIndex(int column, int row) { return (row - 1) * kScreenColumns + (column - 1); }
/* Offset of the character byte of cell column,row (1-based) in VideoBuffer;
   its attribute byte follows it. */
constexpr int CellOffset(int column, int row) { return CellIndex(column, row) * 2; }
/* Bytes of one row of cells. */
constexpr int kRowBytes = kScreenColumns * 2;

/* Key codes of the plain keys that the programs test. */
constexpr std::uint8_t kKeyBackspace = 8;
constexpr std::uint8_t kKeyEnter = 13;
constexpr std::uint8_t kKeyCtrlY = 25;
constexpr std::uint8_t kKeyEsc = 27;

/* Scan codes of the extended keys that the programs test. */
constexpr std::uint8_t kScanAltA = 30;
constexpr std::uint8_t kScanHome = 71;
constexpr std::uint8_t kScanUp = 72;
constexpr std::uint8_t kScanPgUp = 73;
constexpr std::uint8_t kScanLeft = 75;
constexpr std::uint8_t kScanRight = 77;
constexpr std::uint8_t kScanEnd = 79;
constexpr std::uint8_t kScanDown = 80;
constexpr std::uint8_t kScanPgDn = 81;
constexpr std::uint8_t kScanInsert = 82;
constexpr std::uint8_t kScanDel = 83;

/* The PC scan codes of the letter keys A to Z with Alt, and of Alt+1 ...
   Alt+9, Alt+0: every machine's, whether it sees physical keys or a
   terminal's letters. */
inline constexpr std::uint8_t kAltLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // N-Z
};
static_assert(kAltLetterScanCodes[0] == kScanAltA);
inline constexpr std::uint8_t kAltDigitScanCodes[10] = {0x78, 0x79, 0x7A, 0x7B, 0x7C,
                                                        0x7D, 0x7E, 0x7F, 0x80, 0x81};

/* Cursor shapes as scan-line pairs: hidden is start line 20h, end line 0. */
struct CursorShape {
    std::uint8_t start; /* First scan line; 20h means no cursor. */
    std::uint8_t end;   /* Last scan line. */
};
constexpr CursorShape kHiddenCursor{0x20, 0};
constexpr CursorShape kUnderlineCursor{6, 7};

/* The output window as 0-based left, top, right, bottom cell coordinates. */
struct Window {
    std::uint8_t left, top, right, bottom;
};

/* The console's state: what the PC held in video memory and the BIOS data area. */
struct ConsoleState {
    std::uint8_t textAttribute;                 /* TextAttribute: colour of every operation. */
    std::uint8_t startupAttribute;              /* Attribute under the cursor at start, blink cleared. */
    int cursorColumn;                           /* 1-based cursor column. */
    int cursorRow;                              /* 1-based cursor row. */
    CursorShape cursorShape;                    /* Set by HideCursor and ShowCursor. */
    Window window;                              /* ConsoleWindow: always the whole screen. */
    std::uint8_t videoBuffer[kVideoBufferSize]; /* VideoBuffer: character, attribute per cell. */
    std::uint8_t displayPalette[kPaletteSize];  /* 256 entries of 6-bit red, green, blue. */
};

extern ConsoleState Console;

/* The names the programs use for the state they touch directly. */
inline std::uint8_t &TextAttribute = Console.textAttribute;
inline std::uint8_t (&VideoBuffer)[kVideoBufferSize] = Console.videoBuffer;
inline Window &ConsoleWindow = Console.window;

/* Starts the console: the state as a PC left it for a new program (blank
   screen in light grey on black, cursor 1,1, standard VGA palette), then
   TextAttribute := the start-up attribute. The machine must be set first;
   the first update shows this screen. */
void StartConsole();

/* 1-based; a coordinate outside the window makes the call do nothing. */
void PlaceCursor(int column, int row);
int CursorColumn();
int CursorRow();

/* Every cell blank in TextAttribute; cursor to 1,1. */
void ClearWindow();
/* Cursor cell to column 80 blank in TextAttribute; the cursor stays. */
void ClearLineEnd();
/* Rows below the cursor row move up one, row 25 blank; the cursor stays. */
void DeleteLine();
/* Foreground := c mod 16; blink := c >= 16; background kept. */
void SetForeground(int c);
/* Background := c mod 8; the rest kept. */
void SetBackground(int c);

/* Teletype output at the cursor: wraps after column 80, scrolls below row 25;
   CR, LF, BS and BEL act, every other byte shows as its glyph. */
void WriteText(std::string_view text);
void WriteLineBreak();

void PauseMs(int ms);
/* Speaker on at hz; hz <= 18 is ignored and a sounding tone goes on. */
void ToneOn(int hz);
void ToneOff();
/* True while a key (or the scan code of an extended key) waits; consumes nothing. */
bool KeyWaiting();
/* Waits for a key; an extended key gives 0, then its scan code. */
std::uint8_t NextKey();

/* 80x25 colour text mode: screen cleared, cursor 1,1, whole-screen window,
   TextAttribute := the start-up attribute. */
void SetColourTextMode();
void HideCursor();
void ShowCursor();

/* The display palette, read and written from entry 0 on, and its retrace. */
void ReadDisplayPalette(std::uint8_t (&palette)[kPaletteSize]);
void WriteDisplayPalette(const std::uint8_t (&palette)[kPaletteSize]);
/* Returns at the start of the next vertical retrace (one frame tick). */
void WaitRetrace();

/* Ctrl+Break is noted by the machine at once and acted on at the next
   NextKey or WriteText, which write ^C and a line break and end the
   program with code 255. */

/* Ends the program: the display brought up to date, the terminal restored,
   the last screen left standing. Never returns. */
[[noreturn]] void EndProgram(int exitCode);

/* Tells the machine that an application file was stored under name. */
void NoteSaved(std::string_view name);

/* Writes "Runtime error NNN at SSSS:OOOO." to the screen and ends the
   program with that code. */
[[noreturn]] void RunTimeError(int code);

/* The standard VGA palette that the display holds at power-on. */
extern const std::uint8_t (&kStandardVgaPalette)[kPaletteSize];

} // namespace console
