// The telnet layer.

#include "console/door/telnet.h"

namespace door {

using namespace telnet;

TelnetOptions::TelnetOptions(Start start) {
    if (start == Start::Negotiated) us_[kEcho] = us_[kSuppressGoAhead] = him_[kSuppressGoAhead] = State::Yes;
}

bool TelnetOptions::Accepts(Side side, std::uint8_t option) const {
    if (option == kSuppressGoAhead || option == kBinary) return true;
    return side == Side::Us && option == kEcho;
}

bool TelnetOptions::Enabled(Side side, std::uint8_t option) const {
    return (side == Side::Us ? us_ : him_)[option] == State::Yes;
}

void TelnetOptions::Ask(Side side, std::uint8_t option, std::string &replies) {
    State &state = (side == Side::Us ? us_ : him_)[option];
    if (state != State::No) return;
    state = State::WantYes;
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(side == Side::Us ? kWill : kDo);
    replies += static_cast<char>(option);
}

void TelnetOptions::Begin(std::string &replies) {
    Ask(Side::Us, kEcho, replies);
    Ask(Side::Us, kSuppressGoAhead, replies);
    Ask(Side::Him, kSuppressGoAhead, replies);
}

void TelnetOptions::Receive(std::uint8_t verb, std::uint8_t option, std::string &replies) {
    // WILL and WONT speak of the client's side, DO and DONT of ours.
    const Side side = verb == kWill || verb == kWont ? Side::Him : Side::Us;
    const bool enable = verb == kWill || verb == kDo;
    State &state = (side == Side::Us ? us_ : him_)[option];
    const auto reply = [&](bool yes) {
        replies += static_cast<char>(kIac);
        replies += static_cast<char>(side == Side::Us ? (yes ? kWill : kWont) : (yes ? kDo : kDont));
        replies += static_cast<char>(option);
    };
    switch (state) {
    case State::No:
        // A request: agreed to or refused, once. Disabling what is off needs no answer.
        if (!enable) return;
        if (Accepts(side, option)) state = State::Yes;
        reply(Accepts(side, option));
        return;
    case State::Yes:
        // Enabling what is on needs no answer; disabling is always agreed to.
        if (enable) return;
        state = State::No;
        reply(false);
        return;
    case State::WantNo:
        // The answer to our own request to disable: off either way (a
        // WILL or DO here breaks the protocol and is not answered).
        state = State::No;
        return;
    case State::WantYes:
        // The answer to our own request.
        state = enable ? State::Yes : State::No;
        return;
    }
}

std::size_t TelnetReader::Take(const std::uint8_t *bytes, std::size_t count, std::uint8_t *out) {
    std::string unsent;
    return Take(bytes, count, out, unsent);
}

std::size_t TelnetReader::Take(const std::uint8_t *bytes, std::size_t count, std::uint8_t *out,
                               std::string &replies) {
    std::size_t written = 0;
    const auto data = [&](std::uint8_t byte) {
        // The NUL or LF after a CR is part of that one Enter, whatever
        // commands came between them.
        const bool endsCr = afterCr_ && (byte == 0 || byte == '\n');
        afterCr_ = byte == '\r';
        if (!endsCr) out[written++] = byte;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t byte = bytes[k];
        switch (state_) {
        case State::Data:
            if (byte == kIac)
                state_ = State::Command;
            else
                data(byte);
            break;
        case State::Command:
            state_ = State::Data;
            if (byte == kIac) {
                data(kIac);
            } else if (byte == kSb) {
                state_ = State::Sub;
            } else if (byte >= kWill) {
                verb_ = byte;
                state_ = State::Option;
            } else if (byte < kSe) {
                data(byte); // no command at all: the byte is data
            }
            // NOP, AYT, GA and the other commands: nothing for the program.
            break;
        case State::Option:
            options_.Receive(verb_, byte, replies);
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
