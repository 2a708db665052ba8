// The DOOR32.SYS reader and loader.

#include "console/door/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace door {

namespace {

constexpr int kLines = 11;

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

/* A whole number, any number of digits, more than limit taken as limit; or -1. */
int ClampedNumber(std::string_view text, int limit) {
    text = Trim(text);
    if (text.empty()) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = std::min(limit, value * 10 + (c - '0'));
    }
    return value;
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
        bool clamped; /* More than limit is limit, not a fault. */
        const char *what;
    };
    static constexpr NumberLine kNumbers[] = {
        {1, 2, false, "the comm type (0, 1 or 2)"},     {2, 1 << 30, false, "the comm handle"},
        {9, kMaxMinutesLeft, true, "the minutes left"}, {10, 4, false, "the emulation (0 to 4)"},
        {11, 1 << 30, false, "the node number"},
    };
    int values[kLines + 1] = {};
    for (const NumberLine &number : kNumbers) {
        const std::string_view line = lines[number.line - 1];
        values[number.line] = number.clamped ? ClampedNumber(line, number.limit) : Number(line, number.limit);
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
    if (const std::string fault = HandleFault(file.handle); !fault.empty()) return Refused("line 7 " + fault);
    return {file, ""};
}

std::string HandleFault(std::string_view handle) {
    if (handle.empty()) return "holds no handle";
    if (handle.size() > kMaxHandleBytes)
        return "holds a handle of more than " + std::to_string(kMaxHandleBytes) + " bytes";
    for (unsigned char c : handle)
        if (c < 0x20 || c == 0x7F) return "holds control codes";
    return "";
}

namespace {

bool IsDirectory(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

/* The name in ASCII upper or lower case. */
std::string Cased(std::string name, bool upper) {
    for (char &c : name) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

/* The drop file named, or found in the folder named: DOOR32.SYS or door32.sys. */
std::string FindDropFile(const std::string &given) {
    std::string folder, name;
    if (IsDirectory(given)) {
        folder = given + "/";
        name = "DOOR32.SYS";
    } else {
        if (Exists(given)) return given;
        const std::size_t slash = given.rfind('/');
        folder = slash == std::string::npos ? "" : given.substr(0, slash + 1);
        name = given.substr(folder.size());
    }
    const std::string upper = Cased(name, true), lower = Cased(name, false);
    if (upper != "DOOR32.SYS") return given;
    for (const std::string &candidate : {folder + upper, folder + lower})
        if (Exists(candidate)) return candidate;
    return folder + name;
}

/* Closes a descriptor on every way out. */
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

DropFileReading LoadDoor32(const std::string &given) {
    const std::string path = FindDropFile(given);
    const auto cannot = [&](const std::string &why) {
        return Refused("cannot read the drop file " + path + ": " + why);
    };
    const auto notOne = [&](const std::string &why) { return Refused("the drop file " + path + " " + why); };
    // Looked at before it is opened, so a device is never opened at all, and
    // again after: a non-blocking open never waits for a FIFO's writer.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return cannot(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return notOne("is not a regular file");
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return cannot(std::strerror(errno));
    if (fstat(file.fd, &status) != 0) return cannot(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return notOne("is not a regular file");
    std::string text(kMaxDropFileBytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = read(file.fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannot(std::strerror(errno));
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    if (size > kMaxDropFileBytes)
        return notOne("is larger than " + std::to_string(kMaxDropFileBytes / 1024) + " KiB");
    text.resize(size);
    DropFileReading reading = ReadDoor32(text);
    if (!reading.file) return notOne(reading.error);
    return reading;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

std::string CallerFolderName(std::string_view handle) {
    std::string name;
    for (unsigned char c : handle) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (kept) {
            name += static_cast<char>(c);
        } else {
            // "_" and two hex digits: a prefix-free code, so two handles never meet.
            name += '_';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    // Only letters, digits, "-" and "_" appear: never a path, never "." or "..".
    return name.empty() ? "_" : name;
}

std::string LoggedText(std::string_view text) {
    std::string logged;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != ':' && c != ',' && c != '\\') {
            logged += static_cast<char>(c);
        } else {
            logged += "\\x";
            logged += kHex[c >> 4];
            logged += kHex[c & 15];
        }
    }
    return logged;
}

} // namespace door
