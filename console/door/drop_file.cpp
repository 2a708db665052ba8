// The DOOR32.SYS reader.

#include "console/door/drop_file.h"

#include <vector>

namespace door {

namespace {

constexpr int kLines = 11;
constexpr std::size_t kMaxFolderName = 64;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

/* A whole number from 0 to limit, or -1. */
int Number(std::string_view text, int limit) {
    text = Trim(text);
    if (text.empty() || text.size() > 9) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= limit ? value : -1;
}

DropFileReading Refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

} // namespace

DropFileReading ReadDoor32(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < kLines) {
        const std::size_t end = text.find('\n');
        lines.push_back(Trim(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (lines.size() < kLines)
        return Refused("has " + std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
                       ", a DOOR32.SYS file has " + std::to_string(kLines));

    struct NumberLine {
        int line, limit;
        const char *what;
    };
    static constexpr NumberLine kNumbers[] = {
        {1, 2, "the comm type (0, 1 or 2)"}, {2, 1 << 30, "the comm handle"},
        {9, 1 << 30, "the minutes left"},    {10, 4, "the emulation (0 to 4)"},
        {11, 1 << 30, "the node number"},
    };
    int values[kLines + 1] = {};
    for (const NumberLine &number : kNumbers) {
        values[number.line] = Number(lines[number.line - 1], number.limit);
        if (values[number.line] < 0)
            return Refused("line " + std::to_string(number.line) + " is not " + number.what);
    }
    DropFile file;
    file.comm = static_cast<CommType>(values[1]);
    file.commHandle = values[2];
    file.realName = std::string(lines[5]);
    file.handle = std::string(lines[6]);
    file.minutesLeft = values[9];
    file.emulation = static_cast<Emulation>(values[10]);
    file.node = values[11];
    if (file.handle.empty()) return Refused("line 7 holds no handle");
    for (unsigned char c : file.handle)
        if (c < 0x20 || c == 0x7F) return Refused("line 7 holds control codes");
    return {file, ""};
}

std::string CallerFolderName(std::string_view handle) {
    std::string name;
    for (unsigned char c : handle) {
        if (name.size() == kMaxFolderName) break;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        name += kept ? static_cast<char>(c) : '_';
    }
    // Only letters, digits, "-" and "_" remain: never a path, never "." or "..".
    return name.empty() ? "_" : name;
}

} // namespace door
