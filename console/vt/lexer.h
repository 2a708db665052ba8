#pragma once
// The lexer of everything a terminal sends: keys and the answers to our
// questions are one byte grammar (plain bytes, ESC and a byte, control
// sequences, SS3 sequences, strings), read here once. Its consumers are
// the key decoder and the answer reader of the start-up exchange. A byte
// at a time, so that a sequence split across reads lexes the same as one
// read whole; it keeps no clock: a sequence that may still go on stays
// pending until more bytes come or the caller says the wait is over
// (Expire).
//
// A consumer (Sink) has:
//   void Text(std::uint8_t byte);       a byte outside any sequence (never ESC)
//   void Sequence(const Token &token);  a sequence complete
//   void Cut(const Token &token);       a sequence cut off by a byte that cannot be in it,
//                                       or a string by CAN or SUB; the byte, but
//                                       for CAN and SUB, follows on its own
//   void LoneEscape();                  ESC followed by ESC: the first stands alone

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt {

struct Token {
    enum class Kind : std::uint8_t {
        Escape,        /* ESC and one byte (final) that opens nothing. */
        Csi,           /* ESC [ parameters final. */
        LinuxFunction, /* ESC [ [ final: the Linux console's F1-F5. */
        Ss3,           /* ESC O parameters final. */
        String,        /* ESC introducer (] P _ ^ X) ... BEL, ESC \ or a lone ESC. */
    };
    static constexpr int kMaxParameters = 8;

    Kind kind = Kind::Escape;
    std::uint8_t introducer = 0;   /* The byte after ESC: [, O, or the string's. */
    std::uint8_t final = 0;        /* The final byte; 0 for a string. */
    bool escapePrefixed = false;   /* ESC ESC [ or ESC ESC O: rxvt's Alt with a key. */
    bool privateMarker = false;    /* <=>? among the parameters: a report, not a key. */
    std::uint8_t marker = 0;       /* The marker leading the parameters ('?' of CSI ? 1 c); 0: none. */
    std::uint8_t intermediate = 0; /* The last intermediate byte (0x20-0x2F); 0: none. */
    /* The parameters as numbers, read once here for every consumer: empty
       ones are absent, a value stops growing past 100000, and of a group
       with sub-parameters (kitty's 97:65) only the first counts. */
    int parameterCount = 0;
    int parameters[kMaxParameters] = {};
    bool present[kMaxParameters] = {};
    int stringLength = 0; /* Bytes of a string so far. */
    std::string_view raw; /* Every byte of the sequence, from its first ESC (kept up to kRawMax). */
    std::string_view
        body; /* Csi: between [ and the final byte; String: between the introducer and its end. */

    int Parameter(int index, int absent) const {
        if (index < parameterCount && index < kMaxParameters && present[index]) return parameters[index];
        return absent;
    }
};

/* CSI = 67 ; 84 ; ... c: the device attributes as CTerm (SyncTERM) answers
   them. The answer reader takes it in the start-up exchange; the key decoder
   knows it when it comes later, among keys. */
bool IsCtermAttributes(const Token &token);

/* What was pending when the wait for the rest ran out. */
struct Unfinished {
    enum class Kind : std::uint8_t {
        None,
        Escape,       /* A lone ESC. */
        EscapeEscape, /* ESC ESC. */
        Ss3,          /* ESC O, and no parameter yet. */
        String,       /* ESC and a string's introducer, and no byte of it yet. */
        Other,        /* Anything else unfinished. */
    };
    Kind kind = Kind::None;
    std::uint8_t introducer = 0;
    std::string_view raw;
};

class Lexer {
  public:
    static constexpr std::size_t kRawMax = 512;

    template <class Sink> void Byte(std::uint8_t byte, Sink &sink);
    /* A sequence is under way. */
    bool Pending() const { return state_ != State::Ground; }
    /* The wait for the rest is over: what was pending, and the lexer back
       outside any sequence. The view lives until the next byte. A string
       whose last byte was ESC was ended by it: it goes to the sink whole. */
    template <class Sink> vt::Unfinished Expire(Sink &sink);
    /* A lone ESC is all that is pending. */
    bool PendingLoneEscape() const { return state_ == State::Escape; }

  private:
    enum class State : std::uint8_t {
        Ground,
        Escape,        /* ESC seen. */
        EscapeEscape,  /* ESC ESC. */
        Csi,           /* ESC [ and parameters so far. */
        LinuxFunction, /* ESC [ [: one final byte. */
        Ss3,           /* ESC O and parameters so far. */
        String,        /* Up to BEL or ESC \. */
        StringEscape,  /* ESC inside a string. */
    };
    static constexpr std::uint8_t kEsc = 0x1B;

    template <class Sink> void GroundByte(std::uint8_t byte, Sink &sink);
    template <class Sink> void EscapeByte(std::uint8_t byte, Sink &sink);
    template <class Sink> void CsiByte(std::uint8_t byte, Sink &sink);
    template <class Sink> void Ss3Byte(std::uint8_t byte, Sink &sink);
    template <class Sink> void Complete(Sink &sink);
    /* The final byte: the sequence complete. */
    template <class Sink> void Finish(std::uint8_t byte, Sink &sink) {
        Keep(byte);
        token_.final = byte;
        Complete(sink);
    }
    template <class Sink> void CutOff(Sink &sink);
    /* The string complete, ended by the ESC just kept. */
    template <class Sink> void EndStringAtEscape(Sink &sink);
    vt::Unfinished Expire();
    /* A byte that cannot be in the sequence: it is cut off, the byte on its own. */
    template <class Sink> void CutBefore(std::uint8_t byte, Sink &sink) {
        CutOff(sink);
        GroundByte(byte, sink);
    }
    void Start(std::uint8_t byte) {
        raw_[0] = static_cast<char>(byte);
        rawLength_ = 1;
        prefixed_ = false;
    }
    void Keep(std::uint8_t byte) {
        if (rawLength_ < kRawMax) raw_[rawLength_++] = static_cast<char>(byte);
    }
    void StartParameters(Token::Kind kind, std::uint8_t introducer);
    void ParameterByte(std::uint8_t byte);
    /* The token so far, with its views. */
    const Token &Current(std::size_t bodyEnd);

    State state_ = State::Ground;
    bool inSubParameter_ = false;
    bool prefixed_ = false; /* The sequence under way followed ESC ESC. */
    Token token_;
    std::size_t bodyStart_ = 0;
    char raw_[kRawMax] = {};
    std::size_t rawLength_ = 0;
};

template <class Sink> void Lexer::Byte(std::uint8_t byte, Sink &sink) {
    switch (state_) {
    case State::Ground:
        GroundByte(byte, sink);
        return;
    case State::Escape:
        Keep(byte);
        EscapeByte(byte, sink);
        return;
    case State::EscapeEscape:
        if (byte == '[' || byte == 'O') {
            // ESC ESC [ A: rxvt's Alt with a cursor key.
            Keep(byte);
            prefixed_ = true;
            EscapeByte(byte, sink);
        } else {
            sink.LoneEscape();
            Start(kEsc);
            Keep(byte);
            EscapeByte(byte, sink);
        }
        return;
    case State::Csi:
        CsiByte(byte, sink);
        return;
    case State::LinuxFunction:
        if (byte >= 0x40 && byte <= 0x7E) {
            Finish(byte, sink);
        } else {
            CutBefore(byte, sink);
        }
        return;
    case State::Ss3:
        Ss3Byte(byte, sink);
        return;
    case State::String:
        if (byte == 7) {
            const std::size_t bodyEnd = rawLength_;
            Keep(byte);
            state_ = State::Ground;
            sink.Sequence(Current(bodyEnd));
        } else if (byte == kEsc) {
            Keep(byte);
            state_ = State::StringEscape;
        } else if (byte == 0x18 || byte == 0x1A) {
            Keep(byte);
            CutOff(sink);
        } else {
            Keep(byte);
            ++token_.stringLength;
        }
        return;
    case State::StringEscape:
        if (byte == '\\') {
            const std::size_t bodyEnd = rawLength_ - 1;
            Keep(byte);
            state_ = State::Ground;
            sink.Sequence(Current(bodyEnd));
        } else {
            // A lone ESC ends the string (rxvt-unicode ends its answers so).
            EndStringAtEscape(sink);
            Start(kEsc);
            if (byte == kEsc) {
                state_ = State::Escape; // the next sequence begins
            } else {
                // The string's ESC also begins what follows it.
                Keep(byte);
                EscapeByte(byte, sink);
            }
        }
        return;
    }
}

template <class Sink> void Lexer::EndStringAtEscape(Sink &sink) {
    const std::size_t bodyEnd = rawLength_ - 1;
    state_ = State::Ground;
    sink.Sequence(Current(bodyEnd));
}

template <class Sink> Unfinished Lexer::Expire(Sink &sink) {
    if (state_ == State::StringEscape) {
        EndStringAtEscape(sink);
        return {};
    }
    return Expire();
}

template <class Sink> void Lexer::GroundByte(std::uint8_t byte, Sink &sink) {
    if (byte != kEsc) return sink.Text(byte);
    Start(byte);
    state_ = State::Escape;
}

template <class Sink> void Lexer::EscapeByte(std::uint8_t byte, Sink &sink) {
    switch (byte) {
    case '[':
        StartParameters(Token::Kind::Csi, byte);
        state_ = State::Csi;
        return;
    case 'O':
        StartParameters(Token::Kind::Ss3, byte);
        state_ = State::Ss3;
        return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
        StartParameters(Token::Kind::String, byte);
        state_ = State::String;
        return;
    case kEsc:
        state_ = State::EscapeEscape;
        return;
    default:
        break;
    }
    StartParameters(Token::Kind::Escape, 0);
    token_.final = byte;
    Complete(sink);
}

template <class Sink> void Lexer::CsiByte(std::uint8_t byte, Sink &sink) {
    if (byte == '[' && token_.parameterCount == 0 && !token_.privateMarker && !token_.intermediate) {
        Keep(byte);
        token_.kind = Token::Kind::LinuxFunction;
        state_ = State::LinuxFunction;
    } else if (byte >= 0x30 && byte <= 0x3F) {
        Keep(byte);
        ParameterByte(byte);
    } else if ((byte == '$' && !token_.privateMarker) || (byte >= 0x40 && byte <= 0x7E)) {
        // rxvt ends Shift with an editing key in '$', which is otherwise an intermediate.
        Finish(byte, sink);
    } else if (byte >= 0x20 && byte <= 0x2F) {
        Keep(byte);
        token_.intermediate = byte;
    } else {
        CutBefore(byte, sink);
    }
}

template <class Sink> void Lexer::Ss3Byte(std::uint8_t byte, Sink &sink) {
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        Keep(byte);
        ParameterByte(byte);
    } else if (byte >= 0x40 && byte <= 0x7E) {
        Finish(byte, sink);
    } else {
        CutBefore(byte, sink);
    }
}

template <class Sink> void Lexer::Complete(Sink &sink) {
    state_ = State::Ground;
    sink.Sequence(Current(rawLength_ > bodyStart_ ? rawLength_ - 1 : bodyStart_));
}

template <class Sink> void Lexer::CutOff(Sink &sink) {
    state_ = State::Ground;
    sink.Cut(Current(rawLength_));
}

} // namespace vt
