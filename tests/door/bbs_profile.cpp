#include "tests/door/bbs_profile.h"

#include <algorithm>
#include <cstring>

#include "console/vt/sequences.h"

namespace doortest {

namespace {

/* The length of one of the door's start-up questions at the start of
   bytes, or 0: the encoding's measurement (CR, a two-byte UTF-8 character,
   the cursor position report) and the row cleared of it again, a colour
   query (OSC 4 with "?" for each colour, OSC 10 or 11 with "?", ended by ST)
   or device attributes (CSI c). */
std::size_t StartUpQuery(std::string_view bytes) {
    if (bytes.starts_with(vt::seq::kMeasureUtf8)) return vt::seq::kMeasureUtf8.size();
    if (bytes.starts_with("\r\x1b[K")) return 4;
    if (bytes.starts_with("\x1b[c")) return 3;
    if (!bytes.starts_with("\x1b]")) return 0;
    const std::size_t end = bytes.find("\x1b\\");
    if (end == std::string_view::npos) return 0;
    const std::string_view body = bytes.substr(2, end - 2);
    const bool query = (body.starts_with("4;") || body == "10;?" || body == "11;?") && body.ends_with(";?") &&
                       body.find_first_not_of("0123456789;?") == std::string_view::npos;
    return query ? end + 2 : 0;
}

} // namespace

std::string ForeignSequences(std::string_view bytes, bool startUpQueries) {
    std::string report;
    // The questions come with the first bytes, before any text.
    bool starting = startUpQueries;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(bytes[k]);
        if (starting && c >= 0x20) starting = false;
        if (starting && StartUpQuery(bytes.substr(k)) > 0) {
            k += StartUpQuery(bytes.substr(k)) - 1;
            continue;
        }
        if (startUpQueries && bytes.substr(k) == "\x1b[c") break;
        if (c != 0x1b) {
            if (c < 0x20 && c != '\r' && c != '\n' && c != '\b' && c != '\a')
                report += "control " + std::to_string(c) + "; ";
            continue;
        }
        std::size_t end = k + 1;
        if (end >= bytes.size() || bytes[end] != '[') {
            report += "ESC without [; ";
            continue;
        }
        ++end;
        while (end < bytes.size() &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?'))
            ++end;
        const std::string parameters(bytes.substr(k + 2, end - k - 2));
        const char final = end < bytes.size() ? bytes[end] : '\0';
        k = end;
        if (parameters == "?25" && (final == 'h' || final == 'l')) continue;
        if (parameters.find('?') != std::string::npos || !std::strchr("HABCDJKm", final) || final == '\0') {
            report += "CSI " + parameters + final + "; ";
            continue;
        }
        if (final != 'm') continue;
        std::size_t at = 0;
        while (at <= parameters.size()) {
            const std::size_t semicolon = std::min(parameters.find(';', at), parameters.size());
            const int value = std::stoi("0" + parameters.substr(at, semicolon - at));
            if (!(value == 0 || value == 1 || value == 5 || (value >= 30 && value <= 37) ||
                  (value >= 40 && value <= 47)))
                report += "SGR " + std::to_string(value) + "; ";
            at = semicolon + 1;
        }
    }
    return report;
}

} // namespace doortest
