#pragma once
// The harness plays the board: it starts a program as a door with the
// caller's line on pipes or a pseudo-terminal (standard input and output)
// or on a socket handed down through a DOOR32.SYS drop file and spoken to
// in telnet, or reaches a listener over TCP as a caller would. What the program sends is shown on
// an ANSI-BBS terminal (BbsScreen); what the terminal answers goes back.

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/door/bbs_screen.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/screen.h"

namespace doortest {

enum class Line {
    Pipes,     /* Standard input and output. */
    Pty,       /* A pseudo-terminal's slave as standard input and output; the board keeps it open too. */
    Socket,    /* A socketpair end inherited as descriptor kDoorSocket, telnet on it. */
    Tcp,       /* A connection to a listener on 127.0.0.1, telnet on it. */
    RawSocket, /* A socketpair end inherited as descriptor kDoorSocket, bytes as they are. */
    /* A connection to a listener on 127.0.0.1, bytes as they are, opened
       with BoardOptions::handshake (an rlogin client's). */
    Rlogin,
};

/* The caller's terminal: what it answers to the start-up queries and what
   it sends for keys. */
enum class Caller {
    Xterm, /* xterm, PuTTY, a Linux telnet: Backspace as 127, End as CSI F, Del as CSI 3 ~. */
    /* The cursor's position as any terminal answers it, the device
       attributes as CTerm; Backspace as 8, End as CSI K, PgUp/PgDn as CSI
       V/U, Del as 127. */
    SyncTerm,
    Silent, /* Answers no query at all; keys as xterm sends them. */
};

/* What the caller's terminal sends for the keys of a key script
   (testsupport::TerminalKeyBytes in the caller's dialect): code page 437
   characters (<130>) as their byte, or as UTF-8 on a UTF-8 line. */
std::string CallerBytes(Caller caller, bool utf8, std::string_view script);

/* The descriptor the socket line is handed down as. */
constexpr int kDoorSocket = 5;

struct BoardOptions {
    std::string program; /* Unused for Tcp and Rlogin. */
    /* Run in the forked child instead of a program (it never returns): a
       door started in the test's own code, on the same lines. */
    std::function<void()> child;
    std::vector<std::string> args; /* After the program's name. */
    std::string folder;            /* The door's working directory. */
    Line line = Line::Pipes;
    int port = 0;                  /* For Tcp and Rlogin. */
    std::string handshake;         /* Sent first on an Rlogin line. */
    bool utf8 = false;             /* The terminal takes UTF-8 instead of code page 437. */
    Caller caller = Caller::Xterm; /* The caller's terminal. */
    bool shareDoorEnd = false; /* Socket, pipes: the board keeps the door's ends open too, as boards do. */
    testsupport::ColourTerminal
        colours; /* The caller's terminal's colours, and whether it answers for them. */
    bool paletteMode =
        false; /* The door is expected to show the display palette in the caller's 16 colours. */
    /* Pty: the board closes the line as soon as the door has ended, with
       whatever it sent last unread, as telnetd does; and it reads slowly, a
       moment after the door wrote, as a busy board does. A door that leaves right
       after its last write loses those bytes every time. */
    bool closesWithTheDoor = false;
};

/* A DOOR32.SYS text: comm type, handle, the caller's handle, minutes left,
   emulation and node; CR LF lines as boards write them. */
std::string Door32(int commType, int commHandle, std::string_view handle, int minutesLeft = 60,
                   int emulation = 1, int node = 1);

class Board {
  public:
    explicit Board(const BoardOptions &options);
    ~Board(); /* Kills a program still running. */
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    /* Bytes typed by the caller; on telnet lines marked up as a client
       does (255 doubled, CR as CR NUL) with negotiations mixed in. */
    void Send(std::string_view typed);
    /* The caller hangs up: the line closed (with a reset on sockets). */
    void HangUp();
    /* A signal to the program (SIGHUP: the board's line dropped). */
    void Signal(int signalNumber) const;
    /* The board stops reading what the door sends, and keeps its input open. */
    void StopReading();
    /* While held, nothing the door sends is read (it waits in the line), as
       a caller who reads nothing; waits still see the program's end. */
    void HoldOutput(bool hold) { holdOutput_ = hold; }
    /* Reads until the predicate holds; false after timeoutMs, LastFailure saying why. */
    bool WaitFor(const std::function<bool(const Board &)> &predicate, std::string_view what, int timeoutMs);
    /* Waits for the program's end: its exit code, 128 + a signal, or -1 after timeoutMs. */
    int WaitExit(int timeoutMs);
    /* Waits for the line to close (for Tcp, where the program is not ours). */
    bool WaitClosed(int timeoutMs);

    const BbsScreen &Screen() const { return screen_; }
    const BoardOptions &Options() const { return options_; }
    const std::string &Received() const { return received_; } /* Every byte the door sent, telnet removed. */
    const std::string &Errors() const { return errors_; }     /* Its standard error: the board's log. */
    const std::string &LastFailure() const { return lastFailure_; }
    /* With shareDoorEnd, or on a pty: whether a door's end of the line (either pipe) is non-blocking now. */
    bool DoorEndNonBlocking() const;
    /* On a pty: its modes now, and as they were before the door started. */
    termios PtyModes() const;
    const termios &PtyModesBefore() const { return ptyModesBefore_; }
    bool Running() const { return exitCode_ == -1 && pid_ > 0; }

  private:
    bool Pump(int timeoutMs);
    void TakeOutput(const char *bytes, std::size_t count);
    void Write(std::string_view bytes);
    void Reap(bool wait);

    BoardOptions options_;
    BbsScreen screen_;
    int pid_ = -1;
    int toDoor_ = -1, fromDoor_ = -1, errors_fd_ = -1;
    int sharedDoorEnd_ = -1;
    int sharedDoorOutput_ = -1; /* On pipes, the door's standard output. */
    termios ptyModesBefore_{};
    bool telnet_ = false;
    bool holdOutput_ = false;
    int telnetState_ = 0; /* Of the door's output: 0 data, 1 after IAC, 2 after CR, 3 an option byte. */
    int exitCode_ = -1;
    std::string received_, errors_, lastFailure_;
};

std::string Describe(const std::vector<std::uint8_t> &codes);

/* A board session and its headless twin driven by the same key script:
   after each step the caller's terminal must come to show what the headless
   run shows when the program next waits for a key. */
class BoardRun {
  public:
    BoardRun(Board &board, std::function<void()> program) : board_(board), program_(std::move(program)) {}
    ::testing::AssertionResult Press(std::string_view script, std::string_view expected);
    ::testing::AssertionResult WaitForScreen(const testsupport::Screen &screen, std::string_view expected);
    /* Sends the keys without waiting, for a step the caller waits for itself. */
    void Send(std::string_view script);
    const std::vector<std::uint8_t> &Codes() const { return codes_; }

  private:
    Board &board_;
    std::function<void()> program_;
    std::vector<std::uint8_t> codes_;
};

} // namespace doortest
