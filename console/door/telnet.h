#pragma once
// The telnet layer of a door whose caller speaks telnet: the data taken out
// of what the client sends, what is sent back marked up, and the option
// negotiation that puts a client reached straight (no board in between)
// into character mode without local echo. Pure: bytes in, bytes out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

/* Telnet bytes the door speaks. */
namespace telnet {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3;
} // namespace telnet

/* The door's side of option negotiation, the "Q method" of RFC 1143 for
   each option on each side, so that no request is ever answered twice and
   no two parties loop. The door enables ECHO and SUPPRESS-GO-AHEAD itself,
   lets the client enable SUPPRESS-GO-AHEAD, agrees to BINARY either way
   when asked, and refuses every other option. */
class TelnetOptions {
  public:
    /* Straight: nothing is agreed yet, and Begin asks for character mode.
       Negotiated: a board has set up character mode already (the door
       echoes, go-aheads are suppressed both ways); Begin asks nothing. */
    enum class Start { Straight, Negotiated };
    explicit TelnetOptions(Start start = Start::Negotiated);

    /* The door's own requests at the start: WILL ECHO, WILL SGA, DO SGA
       for a straight caller, nothing for a negotiated one. */
    void Begin(std::string &replies);
    /* A WILL, WONT, DO or DONT for option from the client; the answer, if
       one is due, is appended to replies. */
    void Receive(std::uint8_t verb, std::uint8_t option, std::string &replies);
    /* Whether the door (Us) or the client (Him) has the option enabled. */
    enum class Side { Us, Him };
    bool Enabled(Side side, std::uint8_t option) const;

  private:
    enum class State : std::uint8_t { No, Yes, WantNo, WantYes };
    void Ask(Side side, std::uint8_t option, std::string &replies);
    bool Accepts(Side side, std::uint8_t option) const;
    std::array<State, 256> us_{}, him_{};
};

/* Client to door: IAC IAC is a 255 byte; every other command, option
   negotiation and sub-negotiation is consumed (none is ever data), and
   option requests go to the negotiation. CR NUL and CR LF are a lone CR
   (one Enter), commands between them included. IAC before a byte that is
   no telnet command drops the IAC and keeps the byte. State carries over
   between reads. */
class TelnetReader {
  public:
    explicit TelnetReader(TelnetOptions::Start start = TelnetOptions::Start::Negotiated) : options_(start) {}

    /* Appends the data bytes among count bytes to out and returns how many
       (never more than count); the answers due to the client's requests go
       to replies. */
    std::size_t Take(const std::uint8_t *bytes, std::size_t count, std::uint8_t *out, std::string &replies);
    /* The same, for a line whose answers are not sent. */
    std::size_t Take(const std::uint8_t *bytes, std::size_t count, std::uint8_t *out);

    TelnetOptions &Options() { return options_; }

  private:
    enum class State : std::uint8_t {
        Data,
        Command,    /* IAC came. */
        Option,     /* IAC WILL/WONT/DO/DONT came: the option byte follows. */
        Sub,        /* Inside IAC SB ... */
        SubCommand, /* IAC inside a sub-negotiation. */
    };
    State state_ = State::Data;
    bool afterCr_ = false;  /* A CR came: a NUL or LF next belongs to it. */
    std::uint8_t verb_ = 0; /* For Option: WILL, WONT, DO or DONT. */
    TelnetOptions options_;
};

/* Door to client: each 255 byte doubled, a CR not followed by LF sent as CR NUL. */
void TelnetEscape(std::string_view bytes, std::string &out);

} // namespace door
