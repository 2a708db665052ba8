// The telnet layer.

#include "console/door/telnet.h"

namespace door {

namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251; /* WILL, WONT, DO, DONT: 251-254. */

} // namespace

std::size_t TelnetReader::Take(const std::uint8_t *bytes, std::size_t count, std::uint8_t *out) {
    std::size_t written = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t byte = bytes[k];
        switch (state_) {
        case State::AfterCr:
            state_ = State::Data;
            if (byte == 0 || byte == '\n') break;
            [[fallthrough]];
        case State::Data:
            if (byte == kIac) {
                state_ = State::Command;
            } else {
                out[written++] = byte;
                if (byte == '\r') state_ = State::AfterCr;
            }
            break;
        case State::Command:
            if (byte == kIac) {
                out[written++] = kIac;
                state_ = State::Data;
            } else if (byte == kSb) {
                state_ = State::Sub;
            } else if (byte >= kWill) {
                state_ = State::Option;
            } else {
                state_ = State::Data; // NOP, AYT, GA and the rest: nothing for the program
            }
            break;
        case State::Option:
            state_ = State::Data;
            break;
        case State::Sub:
            if (byte == kIac) state_ = State::SubCommand;
            break;
        case State::SubCommand:
            // IAC SE ends it; IAC IAC is a data byte of the sub-negotiation.
            state_ = byte == kSe ? State::Data : State::Sub;
            break;
        }
    }
    return written;
}

void TelnetEscape(std::string_view bytes, std::string &out) {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const char byte = bytes[k];
        out += byte;
        if (static_cast<std::uint8_t>(byte) == kIac) out += byte;
        if (byte == '\r' && (k + 1 == bytes.size() || bytes[k + 1] != '\n')) out += '\0';
    }
}

} // namespace door
