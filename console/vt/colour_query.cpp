// The terminal's colours: colour values and answers.

#include "console/vt/colour_query.h"

#include <cstring>

namespace vt {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* The next ';'-separated field of text from at; at moves past it. */
std::string_view NextField(std::string_view text, std::size_t &at) {
    // In "4;1;rgb:0/0/0" the calls give 4, then 1, then the colour. The last field leaves at on
    // text.size(), which ends the caller's loop; a further call from there gives an empty field.
    const std::size_t end = text.find(';', at);
    const std::string_view field =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    return field;
}

// At most three digits, so value stays below 1000 and cannot overflow. On false, value may already
// have been changed.
bool Number(std::string_view text, int &value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool Keep(std::string_view value, ReportedColours::Entry &entry) {
    ColourValue colour{};
    // The entry is left untouched unless the value parses and fits with its closing zero byte. A
    // later good answer for the same colour replaces the earlier one.
    if (value.size() >= sizeof entry.text || !ParseColourValue(value, colour)) return false;
    entry.known = true;
    entry.rgb = colour;
    std::memcpy(entry.text, value.data(), value.size());
    entry.text[value.size()] = '\0';
    return true;
}

} // namespace

bool ParseColourValue(std::string_view text, ColourValue &colour) {
    if (text.substr(0, 4) != "rgb:") return false;
    std::uint16_t components[3];
    std::size_t at = 4;
    int digits = 0;
    for (int k = 0; k < 3; ++k) {
        unsigned value = 0;
        int count = 0;
        while (at < text.size() && text[at] != '/') {
            const int hex = HexValue(text[at++]);
            if (hex < 0 || ++count > 4) return false;
            value = value * 16 + static_cast<unsigned>(hex);
        }
        // Each component needs a digit, and the first two must stop at a slash rather than at the
        // end.
        if (count == 0 || (k < 2 && (at >= text.size() || text[at] != '/'))) return false;
        // Steps over the slash, or after the third component one past the end. That is why the
        // final test expects size + 1: "rgb:0/0/0" has 9 characters and ends with at = 10, while a
        // trailing slash fails.
        ++at;
        // n hex digits stand for value / (16^n - 1) of full intensity.
        const unsigned full = (1u << (4 * count)) - 1;
        // Adding half of full rounds to nearest: "8" gives 8 * 65535 / 15 = 34952, or 8888h. Even
        // four digits of f stay within 32 unsigned bits.
        components[k] = static_cast<std::uint16_t>((value * 65535u + full / 2) / full);
        digits = count;
    }
    if (at != text.size() + 1) return false;
    colour = {components[0], components[1], components[2], static_cast<std::uint8_t>(digits)};
    return true;
}

ColourValue ScaleColour(const ColourValue &colour, long numerator, long denominator) {
    // A ratio without a positive denominator gives black instead of dividing.
    if (denominator <= 0) return {0, 0, 0, 2};
    auto scale = [&](std::uint16_t component) {
        // To 8 bits first, so the two digits written are the rounded value.
        const long eight = (component * 255L + 32767) / 65535 * numerator / denominator;
        const long clamped = eight < 0 ? 0 : eight > 255 ? 255 : eight;
        // Multiplying by 257 puts the byte in both halves: FFFFh scaled by 1/2 is 255 / 2 = 127,
        // stored as 7F7Fh.
        return static_cast<std::uint16_t>(clamped * 257);
    };
    return {scale(colour.red), scale(colour.green), scale(colour.blue), 2};
}

bool TakeColourAnswer(std::string_view body, ReportedColours &colours) {
    std::size_t at = 0;
    int command = 0;
    if (!Number(NextField(body, at), command)) return false;
    // Here the whole rest of the body is the colour value, with no index before it.
    if (command == 10 || command == 11)
        return Keep(body.substr(at), command == 10 ? colours.foreground : colours.background);
    if (command != 4) return false;
    // Pairs of index and colour; a terminal may answer several in one.
    bool taken = false;
    while (at < body.size()) {
        int index = 0;
        // Both fields are read before either is judged, so a bad pair is skipped and the next
        // still starts at its index. With "4;200;rgb:0/0/0;1;rgb:f/f/f" only slot 1 is filled, and
        // the answer counts as taken.
        const bool numbered = Number(NextField(body, at), index);
        const std::string_view value = NextField(body, at);
        if (numbered && index >= 0 && index < 16 && Keep(value, colours.slot[index])) taken = true;
    }
    return taken;
}

} // namespace vt
