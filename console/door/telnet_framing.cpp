// Telnet as a door line's framing.

#include "console/door/telnet_framing.h"

namespace door {

namespace {

/* A client that floods requests while reading nothing gets no more answers. */
constexpr std::size_t kMaxTelnetReplies = 4096;

} // namespace

TelnetFraming::TelnetFraming(TelnetOptions::Start start) : reader_(start) {
    reader_.Options().Begin(replies_);
}

void TelnetFraming::Frame(std::string_view data, std::string &wire) {
    wire += replies_; // whole commands, so never inside another one
    replies_.clear();
    TelnetEscape(data, wire);
}

std::size_t TelnetFraming::Unframe(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) {
    if (replies_.size() < kMaxTelnetReplies) return reader_.Take(bytes, count, data, replies_);
    return reader_.Take(bytes, count, data);
}

stream::Framing &OpenTelnetFraming(TelnetOptions::Start start) {
    static TelnetFraming framing(start);
    return framing;
}

} // namespace door
