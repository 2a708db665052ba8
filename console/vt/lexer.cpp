// The lexer of what a terminal sends: what its templates share.

#include "console/vt/lexer.h"

namespace vt {

void Lexer::StartParameters(Token::Kind kind, std::uint8_t introducer) {
    token_.kind = kind;
    token_.introducer = introducer;
    token_.final = 0;
    token_.escapePrefixed = prefixed_;
    token_.privateMarker = false;
    token_.marker = 0;
    token_.intermediate = 0;
    token_.parameterCount = 0;
    token_.stringLength = 0;
    for (int k = 0; k < Token::kMaxParameters; ++k) {
        token_.parameters[k] = 0;
        token_.present[k] = false;
    }
    inSubParameter_ = false;
    bodyStart_ = rawLength_;
}

void Lexer::ParameterByte(std::uint8_t byte) {
    // Parameters come before intermediates: numbers after one are none.
    if (token_.intermediate && byte <= ';') return;
    if (byte >= '0' && byte <= '9') {
        if (inSubParameter_) return;
        if (token_.parameterCount == 0) token_.parameterCount = 1;
        const int index = token_.parameterCount - 1;
        if (index >= Token::kMaxParameters) return;
        int &value = token_.parameters[index];
        if (value < 100000) value = value * 10 + (byte - '0');
        token_.present[index] = true;
    } else if (byte == ';') {
        token_.parameterCount = token_.parameterCount == 0 ? 2 : token_.parameterCount + 1;
        inSubParameter_ = false;
    } else if (byte == ':') {
        // kitty's alternate keys: only the first value of a group counts.
        if (token_.parameterCount == 0) token_.parameterCount = 1;
        inSubParameter_ = true;
    } else { // < = > ?
        if (!token_.privateMarker && token_.parameterCount == 0 && !token_.intermediate) token_.marker = byte;
        token_.privateMarker = true;
    }
}

const Token &Lexer::Current(std::size_t bodyEnd) {
    token_.raw = std::string_view(raw_, rawLength_);
    if (bodyEnd > rawLength_) bodyEnd = rawLength_;
    token_.body =
        bodyEnd > bodyStart_ ? std::string_view(raw_ + bodyStart_, bodyEnd - bodyStart_) : std::string_view();
    return token_;
}

bool IsCtermAttributes(const Token &token) {
    return token.kind == Token::Kind::Csi && token.final == 'c' && token.marker == '=' &&
           !token.intermediate && token.Parameter(0, -1) == 'C' && token.Parameter(1, -1) == 'T';
}

Unfinished Lexer::Expire() {
    Unfinished pending;
    pending.raw = std::string_view(raw_, rawLength_);
    pending.introducer = token_.introducer;
    switch (state_) {
    case State::Ground:
        pending.raw = {};
        break;
    case State::Escape:
        pending.kind = Unfinished::Kind::Escape;
        break;
    case State::EscapeEscape:
        pending.kind = Unfinished::Kind::EscapeEscape;
        break;
    case State::Ss3:
        pending.kind = token_.parameterCount == 0 ? Unfinished::Kind::Ss3 : Unfinished::Kind::Other;
        break;
    case State::String:
        pending.kind = token_.stringLength == 0 ? Unfinished::Kind::String : Unfinished::Kind::Other;
        break;
    default:
        pending.kind = Unfinished::Kind::Other;
        break;
    }
    state_ = State::Ground;
    return pending;
}

} // namespace vt
