#pragma once
// A caller behind a real telnet client: Debian's inetutils-telnet in a
// pseudo-terminal whose screen is an ANSI-BBS terminal (BbsScreen), the
// terminal's answers typed back. And the real servers such a caller reaches:
// inetutils-telnetd starting a door through a wrapper script, or the
// board-like door_launcher handing the door its socket.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/door/bbs_screen.h"
#include "tests/door/listener.h"
#include "tests/support/screen.h"

namespace doortest {

/* A server process on 127.0.0.1 at a port the kernel picked (a Listener),
   killed with its children at the end. */
class TelnetServer {
  public:
    /* inetutils-telnetd behind socat, starting for each connection a wrapper
       that starts program --door=dropFile args in folder. */
    static TelnetServer Telnetd(const std::string &folder, const std::string &program,
                                const std::string &dropFile, const std::vector<std::string> &args);
    /* socat alone, each connection the door's standard input and output, no
       drop file: the door reached straight from the caller's telnet client. */
    static TelnetServer Socat(const std::string &folder, const std::string &program,
                              const std::vector<std::string> &args);
    /* systemd-socket-activate --inetd: each connection the standard input
       and output of program args, started in folder (a door server on a
       port of its own, as a systemd socket unit runs it). */
    static TelnetServer SocketActivated(const std::string &folder, const std::string &program,
                                        const std::vector<std::string> &args);
    /* door_launcher: a board that asks for a handle and hands the door its socket. */
    static TelnetServer Launcher(const std::string &folder, const std::string &program,
                                 const std::vector<std::string> &args);
    int Port() const { return listener_.Port(); }
    /* What the server and its doors wrote to their log so far. */
    std::string Log() const;
    /* Waits until the log holds text; false after timeoutMs. */
    bool WaitForLog(std::string_view text, int timeoutMs) const;

  private:
    TelnetServer(Listener listener, std::string log) : listener_(std::move(listener)), log_(std::move(log)) {}
    Listener listener_;
    std::string log_; /* The log file's path. */
};

class TelnetClient {
  public:
    /* Runs inetutils-telnet 127.0.0.1 port in an 80x25 pty; utf8: the
       terminal decodes UTF-8 rather than code page 437. */
    TelnetClient(int port, bool utf8);
    /* Runs another client's command (rlogin) in the pty the same way. */
    TelnetClient(const std::vector<std::string> &command, bool utf8);
    ~TelnetClient();
    TelnetClient(const TelnetClient &) = delete;
    TelnetClient &operator=(const TelnetClient &) = delete;

    /* Bytes typed on the terminal's keyboard. */
    void Send(std::string_view bytes);
    /* Reads until the predicate holds; false after timeoutMs, LastFailure saying why. */
    bool WaitFor(const std::function<bool(const TelnetClient &)> &predicate, std::string_view what,
                 int timeoutMs);
    /* Waits for the client's end (the server closed the connection): its exit code, -1 after timeoutMs. */
    int WaitExit(int timeoutMs);

    const BbsScreen &Screen() const { return screen_; }
    /* Every byte the client showed. */
    const std::string &Shown() const { return shown_; }
    /* The terminal as the door left it: what the client showed before its
       own line on the closed connection. */
    std::unique_ptr<BbsScreen> ScreenBeforeClose() const;
    const std::string &LastFailure() const { return lastFailure_; }
    bool Utf8() const { return utf8_; }

  private:
    bool Pump(int timeoutMs);
    BbsScreen screen_;
    bool utf8_;
    int pid_ = -1, master_ = -1, exitCode_ = -1;
    std::string shown_, lastFailure_;
};

/* A telnet client's session and its headless twin driven by the same key
   script (the keys an xterm sends), as BoardRun does for a board. */
class TelnetRun {
  public:
    TelnetRun(TelnetClient &client, std::function<void()> program)
        : client_(client), program_(std::move(program)) {}
    ::testing::AssertionResult Press(std::string_view script, std::string_view expected);
    ::testing::AssertionResult WaitForScreen(const testsupport::Screen &screen, std::string_view expected);
    void Send(std::string_view script);
    const std::vector<std::uint8_t> &Codes() const { return codes_; }
    TelnetClient &Client() { return client_; }

  private:
    TelnetClient &client_;
    std::function<void()> program_;
    std::vector<std::uint8_t> codes_;
};

} // namespace doortest
