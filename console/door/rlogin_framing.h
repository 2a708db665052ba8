#pragma once
// Rlogin as a door line's framing: the window-size messages taken out of
// what the client sends, our bytes as they are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/door/rlogin.h"
#include "console/stream/framing.h"

namespace door {

/* Rlogin as a door line's framing. The door's screen is always 80x25, so a
   window size that a client sends is read and not used. */
class RloginFraming final : public stream::Framing {
  public:
    void Frame(std::string_view data, std::string &wire) override { wire.append(data); }
    bool HasOwnBytes() const override { return false; }
    std::size_t Unframe(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) override {
        return TakeOutWindowSizes(bytes, count, data);
    }
};

} // namespace door
