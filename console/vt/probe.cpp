// The start-up queries and the reader of their answers.

#include "console/vt/probe.h"

#include "console/vt/colour_query.h"
#include "console/vt/sequences.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vt {

namespace {

/* A control sequence with this final byte, led by this private marker (0:
   none at all). */
bool IsCsi(const Token &reply, char marker, char final) {
    return reply.kind == Token::Kind::Csi && reply.final == final &&
           (marker != 0 ? reply.marker == marker : !reply.privateMarker);
}

/* CSI row ; column R: the columns the cursor moved from column 1, or none
   for another reply. */
std::optional<int> ColumnsMoved(const Token &reply) {
    if (!IsCsi(reply, 0, 'R') || reply.parameterCount != 2) return std::nullopt;
    return reply.Parameter(1, 0) - 1;
}

/* The first position report: the cursor after the measuring character. */
bool TakeCursorPosition(const Token &reply, TerminalCapabilities &capabilities) {
    if (capabilities.probeColumns) return false;
    capabilities.probeColumns = ColumnsMoved(reply);
    return capabilities.probeColumns.has_value();
}

/* The second: after a box-drawing character and one repeat of it, written
   after the measuring character. */
bool TakeRepeatPosition(const Token &reply, TerminalCapabilities &capabilities) {
    if (!capabilities.probeColumns || capabilities.repeatColumns) return false;
    const std::optional<int> columns = ColumnsMoved(reply);
    if (!columns) return false;
    capabilities.repeatColumns = *columns - *capabilities.probeColumns;
    return true;
}

/* The third: after an ASCII letter and one repeat of it, written after the
   box-drawing character's repeat. */
bool TakeAsciiRepeatPosition(const Token &reply, TerminalCapabilities &capabilities) {
    if (!capabilities.repeatColumns || capabilities.asciiRepeatColumns) return false;
    const std::optional<int> columns = ColumnsMoved(reply);
    if (!columns) return false;
    capabilities.asciiRepeatColumns = *columns - *capabilities.probeColumns - *capabilities.repeatColumns;
    return true;
}

/* The numbers of an SGR as DECRQSS reports it ("0;38:2::1:2:3"), colons
   and semicolons alike, an empty one as -1. */
std::vector<int> SgrNumbers(std::string_view text) {
    std::vector<int> numbers{-1};
    for (const char c : text) {
        if (c == ';' || c == ':') {
            numbers.push_back(-1);
        } else if (c >= '0' && c <= '9' && numbers.back() < 1000) {
            numbers.back() = std::max(numbers.back(), 0) * 10 + (c - '0');
        } else {
            return {};
        }
    }
    return numbers;
}

/* DCS 1 $ r pen m ST: the pen after the 24-bit colour 1, 2, 3 was set, in
   either form (38;2;r;g;b or 38:2:[colour space]:r:g:b); DCS 0 $ r ST: the
   terminal does not report its pen. */
bool TakeDirectColour(const Token &reply, TerminalCapabilities &capabilities) {
    if (reply.kind != Token::Kind::String || reply.introducer != 'P') return false;
    const std::string_view body = reply.body;
    if (body.size() < 4 || body.substr(1, 2) != "$r" || body.back() != 'm') return false;
    if (body[0] == '0') return true;
    if (body[0] != '1') return false;
    const std::vector<int> n = SgrNumbers(body.substr(3, body.size() - 4));
    bool kept = false;
    for (std::size_t k = 0; k + 4 < n.size() && !kept; ++k) {
        if (n[k] != 38 || n[k + 1] != 2) continue;
        // The components follow at once, or after a colour space's place (empty or a number).
        for (const std::size_t at : {k + 2, k + 3})
            kept = kept || (at + 2 < n.size() && n[at] == 1 && n[at + 1] == 2 && n[at + 2] == 3);
    }
    capabilities.directColourKept = kept;
    return true;
}

/* CSI ? flags u: the kitty keyboard protocol's current flags. */
bool TakeKittyKeyboard(const Token &reply, TerminalCapabilities &capabilities) {
    if (!IsCsi(reply, '?', 'u')) return false;
    capabilities.kittyKeyboard = true;
    return true;
}

/* CSI > 4 ; value m: xterm's modifyOtherKeys level. */
bool TakeModifyOtherKeys(const Token &reply, TerminalCapabilities &capabilities) {
    if (!IsCsi(reply, '>', 'm') || reply.parameterCount < 1 || reply.Parameter(0, 0) != 4) return false;
    capabilities.modifyOtherKeys = true;
    return true;
}

/* CSI ? 1036 ; state $ y: DECRQM's report of the Esc-prefixed Alt mode. */
bool TakeMetaSendsEscape(const Token &reply, TerminalCapabilities &capabilities) {
    if (!IsCsi(reply, '?', 'y') || reply.intermediate != '$') return false;
    if (reply.parameterCount != 2 || reply.Parameter(0, 0) != 1036) return false;
    capabilities.metaSendsEscape = reply.Parameter(1, 0);
    return true;
}

/* The test colours of the colour-change check, as 8-bit components: 13, 14, 15. */
constexpr int kCheckFirstSlot = 13;
constexpr std::uint8_t kCheckColours[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

bool IsCheckColour(int slot, const ColourValue &colour) {
    const auto eight = [](std::uint16_t component) { return (component * 255L + 32767) / 65535; };
    const std::uint8_t *want = kCheckColours[slot - kCheckFirstSlot];
    return eight(colour.red) == want[0] && eight(colour.green) == want[1] && eight(colour.blue) == want[2];
}

/* OSC 4 ; index ; colour, OSC 10 ; colour, OSC 11 ; colour: the terminal's own colours. */
bool TakeColours(const Token &reply, TerminalCapabilities &capabilities) {
    return reply.kind == Token::Kind::String && reply.introducer == ']' &&
           TakeColourAnswer(reply.body, capabilities.reportedColours);
}

/* OSC 4 ; 255 ; colour: the terminal has 256 indexed colours. */
bool TakeColour255(const Token &reply, TerminalCapabilities &capabilities) {
    if (reply.kind != Token::Kind::String || reply.introducer != ']') return false;
    ReportedColours scratch{};
    const std::string_view prefix = "4;255;";
    if (reply.body.substr(0, prefix.size()) != prefix) return false;
    // Read as colour 0 would be, to know the value is a colour.
    const std::string asZero = "4;0;" + std::string(reply.body.substr(prefix.size()));
    capabilities.colour255Answered = TakeColourAnswer(asZero, scratch);
    return true;
}

/* CSI ? attributes c: the closing answer. */
bool TakeDeviceAttributes(const Token &reply, TerminalCapabilities &capabilities) {
    if (!IsCsi(reply, '?', 'c')) return false;
    capabilities.answered = true;
    return true;
}

/* CSI = 67;84;... c: the device attributes as CTerm answers them. */
bool TakeCtermAttributes(const Token &reply, TerminalCapabilities &capabilities) {
    if (!IsCtermAttributes(reply)) return false;
    capabilities.answered = true;
    capabilities.ctermAnswered = true;
    return true;
}

/* DCS 1 $ r Ps SP q ST: the cursor's style; DCS 0 $ r ST: not reported. */
bool TakeCursorStyle(const Token &reply, TerminalCapabilities &capabilities) {
    if (reply.kind != Token::Kind::String || reply.introducer != 'P') return false;
    if (reply.body.substr(0, 3) == "0$r") return true;
    if (reply.body.size() < 6 || reply.body.substr(0, 3) != "1$r" ||
        reply.body.substr(reply.body.size() - 2) != " q")
        return false;
    int style = 0;
    for (const char c : reply.body.substr(3, reply.body.size() - 5)) {
        if (c < '0' || c > '9' || style > 100) return false;
        style = style * 10 + (c - '0');
    }
    capabilities.cursorStyle = style;
    return true;
}

/* The queries in the order they are written; the closing one comes last. */
constexpr Query kQueries[] = {
    {seq::kMeasureUtf8, TakeCursorPosition, true},
    // The Linux console repeats nothing (its terminfo entry has no rep).
    {seq::kMeasureRepeat, TakeRepeatPosition, false},
    {seq::kMeasureAsciiRepeat, TakeAsciiRepeatPosition, false},
    {seq::kKittyKeyboardQuery, TakeKittyKeyboard, true},
    // The Linux console takes CSI ? 4 m as its mouse pointer's look, and
    // prints the final byte of a DECRQM it does not parse.
    {seq::kModifyOtherKeysQuery, TakeModifyOtherKeys, false},
    {seq::kMetaSendsEscapeQuery, TakeMetaSendsEscape, false},
    {seq::kCursorStyleQuery, TakeCursorStyle, false},
    {seq::kDirectColourQuery, TakeDirectColour, false},
    // The Linux console reads ESC ] as its own palette commands.
    {seq::kColourQueries, TakeColours, false},
    {seq::kColour255Query, TakeColour255, false},
};
constexpr Query kClosing = {seq::kDeviceAttributesQuery, TakeDeviceAttributes, true};

bool IsLinuxConsole(const char *term) { return term && std::strncmp(term, "linux", 5) == 0; }

} // namespace

std::string ProbeBytes(const char *term) {
    std::string bytes;
    for (const Query &query : kQueries)
        if (query.onLinuxConsole || !IsLinuxConsole(term)) bytes += query.bytes;
    bytes += '\r'; // the row erased again
    bytes += seq::kEraseRight;
    bytes += kClosing.bytes;
    return bytes;
}

void AnswerReader::Feed(const std::uint8_t *bytes, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (Done())
            typed_ += static_cast<char>(bytes[k]);
        else
            lexer_.Byte(bytes[k], *this);
    }
}

void AnswerReader::Sequence(const Token &token) {
    const bool reply =
        !token.escapePrefixed &&
        (token.kind == Token::Kind::Csi ||
         (token.kind == Token::Kind::String && (token.introducer == ']' || token.introducer == 'P')));
    if (reply) {
        for (const Query &query : kQueries)
            if (query.take(token, capabilities_)) return;
        if (kClosing.take(token, capabilities_)) return;
        if (ctermCloses_ && TakeCtermAttributes(token, capabilities_)) return;
    }
    typed_ += token.raw; // a key sent while the answers came
}

void AnswerReader::Finish() { typed_ += lexer_.Expire(*this).raw; }

TerminalSetup ChooseSetup(const TerminalCapabilities &capabilities, const Surroundings &surroundings,
                          const Overrides &overrides) {
    TerminalSetup setup;
    if (overrides.utf8)
        setup.encoder.utf8 = *overrides.utf8;
    else if (const std::optional<bool> measured = capabilities.Utf8())
        setup.encoder.utf8 = *measured;
    else
        setup.encoder.utf8 = surroundings.localeUtf8;

    const ColourMode named = ColourModeFor(surroundings.term, surroundings.colorterm);
    if (overrides.colours)
        setup.encoder.colours = *overrides.colours;
    else if (capabilities.directColourKept)
        setup.encoder.colours = *capabilities.directColourKept ? ColourMode::TrueColour
                                : capabilities.described && capabilities.colours >= 256
                                    ? ColourMode::Indexed256
                                    : ColourMode::Ansi16;
    else if (named == ColourMode::TrueColour || capabilities.directColour)
        setup.encoder.colours = ColourMode::TrueColour;
    else if (capabilities.colour255Answered)
        setup.encoder.colours = ColourMode::Indexed256;
    else if (capabilities.described)
        setup.encoder.colours = capabilities.colours >= 256 ? ColourMode::Indexed256 : ColourMode::Ansi16;
    else
        setup.encoder.colours = named;

    if (capabilities.kittyKeyboard)
        setup.keys = KeyProtocol::Kitty;
    else if (capabilities.modifyOtherKeys)
        setup.keys = KeyProtocol::ModifyOtherKeys;
    setup.encoder.linuxConsole = IsLinuxConsole(surroundings.term);
    setup.encoder.backColourErase = capabilities.backColourErase;
    // Repeats where the terminal was seen to repeat a letter; terminfo's
    // word only where it gave no position report.
    setup.encoder.repeat =
        capabilities.asciiRepeatColumns ? *capabilities.asciiRepeatColumns == 2 : capabilities.repeat;
    setup.encoder.repeatAnyGlyph = setup.encoder.repeat && capabilities.repeatColumns == 2;
    // Palette mode where a colour change was seen to take effect (a terminal
    // may answer colour queries and ignore changes); several colours in one
    // command only where that was seen to work.
    // The Linux console answers no colour query, but sets its colours.
    setup.encoder.paletteMode = overrides.palette ? *overrides.palette
                                                  : (capabilities.reportedColours.AnyAnswered() &&
                                                     capabilities.colourChangeTakes.value_or(false)) ||
                                                        setup.encoder.linuxConsole;
    setup.encoder.severalColoursInOneCommand = capabilities.severalColoursTake.value_or(true);
    setup.encoder.reportsShown = capabilities.colourChangeTakes.value_or(false);
    // The cursor's shape is changed only where its earlier one is known, so
    // that it can be given back.
    setup.encoder.cursorStyleBefore = capabilities.cursorStyle;

    // Set only where the terminal said it is off: where it did not answer,
    // its earlier state is unknown and could not be handed back.
    const std::optional<int> meta = capabilities.metaSendsEscape;
    setup.setMetaSendsEscape = meta && *meta == 2;
    return setup;
}

std::string ColourCheckBytes() { return std::string(seq::kColourChangeCheck) + std::string(kClosing.bytes); }

void TakeColourCheck(const TerminalCapabilities &answers, TerminalCapabilities &capabilities) {
    const auto took = [&](int slot) {
        const ReportedColours::Entry &entry = answers.reportedColours.slot[slot];
        return entry.known && IsCheckColour(slot, entry.rgb);
    };
    capabilities.colourChangeTakes = took(kCheckFirstSlot);
    capabilities.severalColoursTake = took(kCheckFirstSlot + 1) && took(kCheckFirstSlot + 2);
}

std::string UndoColourCheck(const char *term, const TerminalCapabilities &capabilities) {
    std::string bytes;
    if (IsLinuxConsole(term)) return bytes;
    for (int slot = kCheckFirstSlot; slot < 16; ++slot) {
        // A colour not reported may still have been set: back to the
        // terminal's own.
        const ReportedColours::Entry &entry = capabilities.reportedColours.slot[slot];
        bytes += entry.known ? seq::kSetColours : seq::kResetColours;
        bytes += ';' + std::to_string(slot);
        if (entry.known) bytes += ';' + std::string(entry.text);
        bytes += seq::kSt;
    }
    return bytes;
}

std::string ModesOn(const TerminalSetup &setup) {
    std::string bytes;
    if (setup.keys == KeyProtocol::Kitty) bytes += seq::kKittyKeyboardPush;
    if (setup.keys == KeyProtocol::ModifyOtherKeys) bytes += seq::kModifyOtherKeysOn;
    if (setup.setMetaSendsEscape) bytes += seq::kMetaSendsEscapeOn;
    return bytes;
}

std::string ModesOff(const TerminalSetup &setup) {
    std::string bytes;
    if (setup.setMetaSendsEscape) bytes += seq::kMetaSendsEscapeOff;
    if (setup.keys == KeyProtocol::ModifyOtherKeys) bytes += seq::kModifyOtherKeysReset;
    if (setup.keys == KeyProtocol::Kitty) bytes += seq::kKittyKeyboardPop;
    return bytes;
}

} // namespace vt
