#pragma once
// Rlogin (RFC 1282) on the door's side, for boards that send their callers
// to a shared door server: the client's handshake read (an empty string,
// the client's user, the server's user, the terminal type and speed, each
// ended by NUL), and the window-size messages taken out of what the client
// sends; our bytes go as they are. Pure: bytes in, bytes out.

#include <cstddef>
#include <cstdint>
#include <string>

namespace door {

/* The longest name of the handshake a door reads: far more than a board
   sends, and the whole handshake stays small. */
constexpr std::size_t kMaxRloginName = 256;

/* The bytes a server sends before a refusal's text (the text ends with CR LF). */
constexpr char kRloginRefusal = '\x01';

struct RloginHandshake {
    std::string clientUser; /* The caller's name on the board (some boards send a password here). */
    std::string serverUser; /* The name asked for on the server: the caller's handle. */
    std::string terminal;   /* The terminal type and speed, "ansi-bbs/38400". */
};

/* Reads a handshake one byte at a time, so that not one byte after it is
   taken from the connection. */
class RloginHandshakeReader {
  public:
    enum class State { More, Done, Wrong };
    State Take(std::uint8_t byte);
    const RloginHandshake &Handshake() const { return handshake_; }
    /* Why the bytes are no handshake, once Wrong. */
    const std::string &Fault() const { return fault_; }

  private:
    int field_ = -1; /* -1: the empty string that opens it; then 0, 1, 2. */
    State state_ = State::More;
    RloginHandshake handshake_;
    std::string fault_;
};

/* Writes the data among count bytes to data (room for count) and returns
   how many: every window-size message (FF FF 's' 's', then rows, columns,
   width and height in pixels, two bytes each) that lies whole among them
   is taken out, as rlogind takes them out of each read. */
std::size_t TakeOutWindowSizes(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data);

} // namespace door
