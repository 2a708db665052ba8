// Rlogin on the door's side.

#include "console/door/rlogin.h"

#include <cstring>

namespace door {

namespace {

// Reads the opening of an rlogin connection and strips window-size messages from what the client
// sends. Take is fed byte by byte until it returns Done or Wrong; TakeOutWindowSizes keeps no
// state between calls.
constexpr std::uint8_t kWindowMarker[4] = {0xFF, 0xFF, 's', 's'};
constexpr std::size_t kWindowMessageBytes = 12;

} // namespace

RloginHandshakeReader::State RloginHandshakeReader::Take(std::uint8_t byte) {
    // After Done field_ is 3, past the end of names, so a settled reader must return before using
    // it.
    if (state_ != State::More) return state_;
    if (field_ < 0) {
        if (byte != 0) {
            fault_ = "the connection does not open with an rlogin handshake";
            return state_ = State::Wrong;
        }
        field_ = 0;
        return state_;
    }
    std::string *names[3] = {&handshake_.clientUser, &handshake_.serverUser, &handshake_.terminal};
    // A NUL ends the current name, which may be empty; the third one completes the handshake.
    if (byte == 0) return state_ = ++field_ == 3 ? State::Done : State::More;
    if (names[field_]->size() == kMaxRloginName) {
        fault_ =
            "the rlogin handshake holds a name of more than " + std::to_string(kMaxRloginName) + " bytes";
        return state_ = State::Wrong;
    }
    *names[field_] += static_cast<char>(byte);
    return state_;
}

std::size_t TakeOutWindowSizes(const std::uint8_t *bytes, std::size_t count, std::uint8_t *data) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < count;) {
        if (count - at >= kWindowMessageBytes &&
            std::memcmp(bytes + at, kWindowMarker, sizeof kWindowMarker) == 0) {
            at += kWindowMessageBytes;
            continue;
        }
        // As out never passes at, data may be the same buffer as bytes.
        data[out++] = bytes[at++];
    }
    return out;
}

} // namespace door
