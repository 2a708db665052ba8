#pragma once
// How bytes are framed on a stream's line: what our bytes become on the
// wire, and which of the bytes that come are data. A terminal's line takes
// them as they are; a BBS caller's may speak telnet. The framing is chosen
// once, when the line opens; a new one is one more Framing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stream {

class Framing {
  public:
    virtual ~Framing() = default;
    /* Appends our bytes to wire as they go on the line, after any bytes of
       the framing's own (HasOwnBytes), which then are sent. */
    virtual void Frame(std::string_view data, std::string &wire) = 0;
    /* The framing has bytes of its own to send (answers to the other side's
       requests): framed and sent at the next flush, at the latest at the
       next wait. */
    virtual bool HasOwnBytes() const = 0;
    /* Writes the data among count bytes that came on the line to data
       (room for count) and returns how many. */
    virtual std::size_t Unframe(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) = 0;
};

/* Bytes as they are, both ways. */
class RawFraming final : public Framing {
  public:
    void Frame(std::string_view data, std::string &wire) override { wire.append(data); }
    bool HasOwnBytes() const override { return false; }
    std::size_t Unframe(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) override;
};

} // namespace stream
