#pragma once
// The telnet layer of a door that is handed the caller's socket: the board
// has negotiated the connection already, so the door only takes the data out
// of what the client sends and marks up what it sends back. Pure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

/* Client to door: IAC IAC is a 255 byte; every other command, option
   negotiation and sub-negotiation is consumed; CR NUL and CR LF are a lone
   CR (one Enter). State carries over between reads. */
class TelnetReader {
  public:
    /* Appends the data bytes among count bytes to out; returns how many
       (never more than count). */
    std::size_t Take(const std::uint8_t *bytes, std::size_t count, std::uint8_t *out);

  private:
    enum class State : std::uint8_t {
        Data,
        AfterCr,    /* CR came: a NUL or LF after it belongs to it. */
        Command,    /* IAC came. */
        Option,     /* IAC WILL/WONT/DO/DONT came: the option byte follows. */
        Sub,        /* Inside IAC SB ... */
        SubCommand, /* IAC inside a sub-negotiation. */
    };
    State state_ = State::Data;
};

/* Door to client: each 255 byte doubled, a CR not followed by LF sent as CR NUL. */
void TelnetEscape(std::string_view bytes, std::string &out);

} // namespace door
