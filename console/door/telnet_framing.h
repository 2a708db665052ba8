#pragma once
// Telnet as a door line's framing: the caller's data out of what its client
// sends, the answers to its requests sent back, 255 doubled and a bare CR
// ended on the way to it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/door/telnet.h"
#include "console/stream/framing.h"

namespace door {

class TelnetFraming final : public stream::Framing {
  public:
    /* Straight: no board has negotiated with the client, so the door asks
       it for character mode without local echo (sent with the first bytes). */
    explicit TelnetFraming(TelnetOptions::Start start);

    void Frame(std::string_view data, std::string &wire) override;
    bool HasOwnBytes() const override { return !replies_.empty(); }
    std::size_t Unframe(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) override;

  private:
    TelnetReader reader_;
    std::string replies_; /* Telnet's own bytes for the caller: answers to its requests. */
};

/* The door's one telnet framing, made at the first call. */
stream::Framing &OpenTelnetFraming(TelnetOptions::Start start);

} // namespace door
