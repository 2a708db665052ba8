#pragma once
// A program in a pseudo-terminal, read back by a real terminal emulator
// (libvterm): what a person would see, cell by cell. The program runs as
// the foreground job of its own session under a small job-control parent,
// as under a shell, so stopping and continuing it behave as they do there.

#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/vt/colour.h"
#include "tests/support/colour_terminal.h"
#include "tests/support/screen.h"
#include "tests/support/vterm_screen.h"

namespace ptytest {

/* One cell as the terminal shows it; fg and bg as 0xRRGGBB. */
using Cell = testsupport::ShownCell;

/* Which of the program's queries the emulated terminal answers. */
enum class Answers {
    Emulator, /* libvterm's own: device attributes, cursor position, DECRQM of the modes it knows. */
    Nothing,  /* No query at all, as a terminal that never answers. */
    Kitty,    /* libvterm's, and the kitty keyboard protocol's (CSI ? u), as kitty or foot. */
    Xterm,    /* libvterm's, and xterm's XTQMODKEYS (CSI ? 4 m) and DECRQM of mode 1036. */
};

/* The keyboard modes the program has set, as its bytes set them. */
struct KeyboardModes {
    int kittyFlagsPushed = 0;     /* Entries pushed on the kitty keyboard stack (CSI > flags u) less pops. */
    int modifyOtherKeys = 0;      /* The level set by CSI > 4 ; level m; 0 after CSI > 4 m. */
    bool metaSendsEscape = false; /* DECSET 1036. */
    bool operator==(const KeyboardModes &) const = default;
};

/* A terminal that can redefine its colours, as xterm can. */
using ColourTerminal = testsupport::ColourTerminal;

struct SessionOptions {
    std::string program;           /* Path of the executable. */
    std::vector<std::string> args; /* Arguments after the program name. */
    std::string workingDirectory;  /* Empty: the current directory. */
    /* "NAME=value" entries over the inherited environment; "NAME" alone
       removes it. TERM, COLORTERM, LANG, LC_ALL, LC_CTYPE, LINES and COLUMNS
       are never inherited: they default to TERM=xterm-256color,
       COLORTERM=truecolor, LANG=C.UTF-8 unless given here. */
    std::vector<std::string> environment;
    int columns = 80;
    int rows = 25;
    Answers answers = Answers::Emulator;
    /* The terminal's own encoding (UTF-8 or single bytes); unset: as the locale says. */
    std::optional<bool> terminalUtf8;
    ColourTerminal colours = {};
};

/* How the program stands. */
struct ProgramStatus {
    enum Kind { Running, Stopped, Exited, Signalled } kind = Running;
    int value = 0; /* Exit code, or the signal that stopped or ended it. */
    bool operator==(const ProgramStatus &) const = default;
};
std::string Describe(const ProgramStatus &status);
/* For test failure messages. */
inline void PrintTo(const ProgramStatus &status, std::ostream *out) { *out << Describe(status); }

class Session {
  public:
    /* Starts the program; throws std::runtime_error when it cannot. */
    explicit Session(const SessionOptions &options);
    ~Session(); /* Kills a program still running. */
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    /* Bytes as typed on the keyboard. */
    void Send(std::string_view bytes);
    /* While held, nothing is read from the program: a terminal that stalls. */
    void HoldOutput(bool hold) { holdOutput_ = hold; }
    /* Bytes written to the terminal by some other program (a shell, say). */
    void WriteFromOtherProgram(std::string_view bytes);
    /* Reads output until none has come for quietMs; false after timeoutMs. */
    [[nodiscard]] bool WaitQuiet(int quietMs, int timeoutMs = 5000);
    /* Reads output until predicate holds (checked at once, after every read
       and at least every 20 ms, for a predicate on more than the output);
       false after timeoutMs, with LastFailure() saying what it waited for. */
    [[nodiscard]] bool WaitFor(const std::function<bool(const Session &)> &predicate, std::string_view what,
                               int timeoutMs = 5000);
    /* Waits for the program to stop (job control) or to end; false after timeoutMs. */
    [[nodiscard]] bool WaitStopped(int timeoutMs = 5000);
    /* Waits for the program's end and returns how it ended (Running after timeoutMs). */
    ProgramStatus WaitExit(int timeoutMs = 5000);
    ProgramStatus Status() const { return status_; }
    const std::string &LastFailure() const { return lastFailure_; }

    /* New window size: the terminal and the pty (the program gets SIGWINCH). */
    void Resize(int columns, int rows);
    /* Sends a signal to the program. */
    void Signal(int signalNumber);
    /* Closes the terminal side: the program's terminal goes away. */
    void CloseMaster();

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    /* 1-based. Outside the screen gives a blank cell in black on black. */
    Cell CellAt(int column, int row) const;
    /* A row as UTF-8, trailing blanks kept. */
    std::string RowText(int row) const;
    /* The whole screen as UTF-8 rows, each ended by a line feed. */
    std::string ScreenText() const;
    int CursorColumn() const; /* 1-based. */
    int CursorRow() const;
    bool CursorVisible() const;
    bool CursorBlinking() const { return cursorBlink_; }
    /* 1 block, 2 underline, 3 bar (libvterm's VTERM_PROP_CURSORSHAPE_*). */
    int CursorShape() const { return cursorShape_; }
    /* True when the terminal's current pen is its default colours without blink. */
    bool PenIsDefault() const;
    /* Asks the terminal emulator whether autowrap (DECAWM) is on. */
    bool AutowrapOn() const;
    bool AlternateScreenUsed() const { return alternateScreenUsed_; }
    /* Lines that scrolled off the top so far. */
    int ScrolledLines() const;
    int Bells() const { return bells_; }

    /* The keyboard modes as the program's bytes left them. */
    const KeyboardModes &Keyboard() const { return keyboard_; }

    /* Everything the program wrote, and its size. */
    const std::string &Output() const { return output_; }
    /* The pty's modes now, and as they were before the program started. */
    termios Termios() const;
    const termios &InitialTermios() const { return initialTermios_; }
    /* Sets the pty's modes, as a shell sets its own when its job stops. */
    void SetTermios(const termios &modes);
    /* Bytes typed that nobody has read from the terminal yet. */
    int UnreadInput() const;
    /* The program's process id (for reading its CPU time). */
    int ProgramPid() const { return programPid_; }
    /* The emulator's own colour for an index 0-255, as 0xRRGGBB. */
    std::uint32_t IndexedColour(int index) const;
    /* The terminal's default colours now, as 0xRRGGBB. */
    std::uint32_t DefaultForeground() const;
    std::uint32_t DefaultBackground() const;
    /* Every colour command (OSC 4, 10, 11, 104, 110, 111) the program sent,
       as the text between ESC ] and its end, in order. */
    const std::vector<std::string> &ColourCommands() const;

    /* Colour and glyph conventions the program was started with. */
    bool Utf8() const { return utf8_; }
    vt::ColourMode ColourMode() const { return colourMode_; }

    struct Impl;

  private:
    bool Pump(int timeoutMs); /* One wait for output or status; false when nothing came. */
    void ReadStatusEvents();

    int master_ = -1;
    int slave_ = -1;
    int statusPipe_ = -1;
    int jobPid_ = -1;     /* The job-control parent. */
    int programPid_ = -1; /* The program itself. */
    int columns_ = 80, rows_ = 25;
    ProgramStatus status_;
    termios initialTermios_{};
    std::string output_;
    std::string lastFailure_;
    bool utf8_ = true;
    vt::ColourMode colourMode_ = vt::ColourMode::TrueColour;
    bool cursorBlink_ = true;
    int cursorShape_ = 1;
    bool alternateScreenUsed_ = false;
    int bells_ = 0;
    bool holdOutput_ = false;
    Answers answers_ = Answers::Emulator;
    KeyboardModes keyboard_;
    Impl *impl_ = nullptr;

    friend struct Impl;
};

/* "" when the two mode sets are equal, else which fields differ. */
std::string DescribeTermiosDifference(const termios &expected, const termios &actual);

/* "" when the terminal shows the screen's cell grid (glyph through the code
   page, colours through its display palette as the session's colour mode
   sends them, blink; a blank by its background alone) and its cursor,
   else the first differences. */
std::string Difference(const Session &session, const testsupport::Screen &screen);

} // namespace ptytest
