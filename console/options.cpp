// The command line, read with glibc's getopt_long: long options with
// "--opt=value" or "--opt value", unambiguous prefixes, "--" to end the
// options. A word that is not an option is a fault: the programs take none,
// and a word meant for an option ("--door FILE") must not be lost unseen.
// getopt's own messages are off; each fault becomes one line of ours.

#include "console/options.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/exit_code.h"

#ifndef APPGEN_VERSION
#error "APPGEN_VERSION comes from the project's version in the build"
#endif

namespace options {

namespace {

/* getopt_long's codes for the long options: above every character. */
enum Code : int {
    kCharset = 256,
    kColours,
    kPalette,
    kSound,
    kWindow,
    kAspect,
    kDoor,
    kIdle,
    kRlogin,
    kAllow,
};

constexpr option kLongOptions[] = {
    {"charset", required_argument, nullptr, kCharset},
    {"colors", required_argument, nullptr, kColours},
    {"palette", required_argument, nullptr, kPalette},
    {"sound", required_argument, nullptr, kSound},
    {"window", no_argument, nullptr, kWindow},
    {"aspect", required_argument, nullptr, kAspect},
    {"door", optional_argument, nullptr, kDoor},
    {"idle", required_argument, nullptr, kIdle},
    {"rlogin", no_argument, nullptr, kRlogin},
    {"allow", required_argument, nullptr, kAllow},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

/* A leading '-' returns each word that is not an option in its place (as
   code 1), and ':' after it makes a missing value its own answer. */
constexpr char kShortOptions[] = "-:hV";
constexpr int kNotAnOption = 1;

template <typename T> struct Choice {
    const char *word;
    T value;
};

constexpr Choice<Charset> kCharsets[] = {
    {"utf8", Charset::Utf8}, {"utf-8", Charset::Utf8}, {"cp437", Charset::Cp437}};
constexpr Choice<Colours> kColourDepths[] = {{"16", Colours::Ansi16},
                                             {"256", Colours::Indexed256},
                                             {"truecolor", Colours::TrueColour},
                                             {"24bit", Colours::TrueColour}};
constexpr Choice<Palette> kPalettes[] = {{"auto", Palette::Auto}, {"on", Palette::On}, {"off", Palette::Off}};
constexpr Choice<bool> kSwitches[] = {{"on", true}, {"off", false}};
constexpr Choice<Aspect> kAspects[] = {{"native", Aspect::Native}, {"4:3", Aspect::Crt43}};

const char *NameOf(int code) {
    for (const option &entry : kLongOptions)
        if (entry.name != nullptr && entry.val == code) return entry.name;
    return "?";
}

/* Words are matched without regard to case: UTF-8 is often written so. */
template <typename T, std::size_t N> bool Pick(const Choice<T> (&choices)[N], const char *word, T &value) {
    for (const Choice<T> &choice : choices) {
        if (strcasecmp(choice.word, word) == 0) {
            value = choice.value;
            return true;
        }
    }
    return false;
}

bool PickMinutes(const char *word, int &minutes) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(word, &end, 10);
    if (*word < '0' || *word > '9' || *end != '\0' || errno != 0) return false;
    if (value < kMinIdleMinutes || value > kMaxIdleMinutes) return false;
    minutes = static_cast<int>(value);
    return true;
}

/* One address of --allow: "any", or an IPv4 or IPv6 address with an
   optional "/bits" that counts. */
bool PickRange(std::string_view word, AddressRange &range) {
    if (strcasecmp(std::string(word).c_str(), "any") == 0) {
        range = AddressRange{{}, 0};
        return true;
    }
    const std::size_t slash = word.find('/');
    const std::string address(word.substr(0, slash));
    in_addr v4{};
    in6_addr v6{};
    int most = 128;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        range.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::memcpy(range.address.data() + 12, &v4, 4);
        most = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        std::memcpy(range.address.data(), &v6, 16);
    } else {
        return false;
    }
    int bits = most;
    if (slash != std::string_view::npos) {
        const std::string count(word.substr(slash + 1));
        char *end = nullptr;
        const long value = std::strtol(count.c_str(), &end, 10);
        if (count.empty() || count[0] < '0' || count[0] > '9' || *end != '\0' || value > most) return false;
        bits = static_cast<int>(value);
    }
    range.bits = bits + (128 - most);
    return true;
}

bool PickRanges(const char *value, std::vector<AddressRange> &ranges) {
    const std::string_view text(value);
    std::vector<AddressRange> picked;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        AddressRange range;
        if (!PickRange(text.substr(from, comma - from), range)) return false;
        picked.push_back(range);
        from = comma + 1;
    }
    ranges.insert(ranges.end(), picked.begin(), picked.end());
    return true;
}

/* Applies one option with its value; false when the value is not one it takes. */
bool Apply(int code, const char *value, Options &options) {
    switch (code) {
    case kCharset:
        return Pick(kCharsets, value, options.charset);
    case kColours:
        return Pick(kColourDepths, value, options.colours);
    case kPalette:
        return Pick(kPalettes, value, options.palette);
    case kSound:
        return Pick(kSwitches, value, options.sound);
    case kAspect:
        return Pick(kAspects, value, options.aspect);
    case kIdle:
        return PickMinutes(value, options.idleMinutes);
    case kWindow:
        options.window = true;
        return true;
    case kRlogin:
        options.door = options.rlogin = true;
        return true;
    case kAllow:
        return PickRanges(value, options.allowed);
    case kDoor:
        options.door = true;
        if (value == nullptr) return true;
        options.dropFile = value;
        return !options.dropFile.empty();
    default:
        return false;
    }
}

/* The long options that begin with name: more than one makes it ambiguous. */
int LongOptionsStartingWith(std::string_view name) {
    int count = 0;
    for (const option &entry : kLongOptions)
        if (entry.name != nullptr && std::string_view(entry.name).starts_with(name)) ++count;
    return count;
}

/* The complaint about an option getopt did not know, from the word itself. */
std::string UnknownOption(std::string_view word) {
    if (!word.starts_with("--")) return "unknown option '" + std::string(word) + "'";
    const std::string_view name = word.substr(
        2, word.find('=') == std::string_view::npos ? std::string_view::npos : word.find('=') - 2);
    if (LongOptionsStartingWith(name) > 1) return "ambiguous option '--" + std::string(name) + "'";
    return "unknown option '--" + std::string(name) + "'";
}

} // namespace

Parsed Parse(const std::vector<std::string> &args) {
    // getopt_long reorders its vector, so it works on a copy of the words.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("program");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Parsed parsed;
    opterr = 0;
    optind = 0;            // 0, not 1: glibc starts over completely
    bool bareDoor = false; // the word before was --door without a value
    for (;;) {
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        if (code == 'h' || code == 'V') {
            parsed.action = code == 'h' ? Action::Help : Action::Version;
            return parsed;
        }
        const bool afterBareDoor = bareDoor;
        bareDoor = code == kDoor && optarg == nullptr;
        parsed.action = Action::Error;
        if (code == kNotAnOption) {
            parsed.error = "unexpected argument '" + std::string(optarg) + "'";
            if (afterBareDoor) parsed.error += ": a drop file is given as --door=" + std::string(optarg);
        } else if (code == ':') {
            parsed.error = "option '--" + std::string(NameOf(optopt)) + "' needs a value";
        } else if (code == '?' && (optopt >= kCharset || optopt == 'h' || optopt == 'V')) {
            // -h and -V are never faults: with these, a long option was given a value.
            parsed.error = "option '--" + std::string(NameOf(optopt)) + "' takes no value";
        } else if (code == '?' && optopt != 0) {
            parsed.error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
        } else if (code == '?') {
            parsed.error = UnknownOption(argv[static_cast<std::size_t>(optind - 1)]);
        } else if (!Apply(code, optarg, parsed.options)) {
            parsed.error =
                "bad value '" + std::string(optarg != nullptr ? optarg : "") + "' for --" + NameOf(code);
        } else {
            parsed.action = Action::Run;
            continue;
        }
        return parsed;
    }
    // After "--" nothing is an option, so every word there is unexpected.
    if (optind < argc) {
        parsed.action = Action::Error;
        parsed.error = "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'";
    } else if (parsed.options.rlogin && !parsed.options.dropFile.empty()) {
        parsed.action = Action::Error;
        parsed.error = "--rlogin takes the caller from its handshake, not from a drop file";
    } else if (!parsed.options.allowed.empty() && !parsed.options.rlogin) {
        parsed.action = Action::Error;
        parsed.error = "--allow names where rlogin callers may come from: it needs --rlogin";
    }
    return parsed;
}

std::string HelpText(const Program &program) {
    std::string text;
    text += "Usage: " + std::string(program.name) + " [OPTION]...\n";
    text += std::string(program.summary) + "\n";
    text += "Answers are written to " + std::string(program.files) +
            "\nin the directory the program was started in (XX: the abbreviation asked).\n\n";
    text += "  --charset=utf8|cp437       glyphs as UTF-8 or as code page 437 bytes\n"
            "                             (default: as the terminal answers, else the\n"
            "                             locale)\n"
            "  --colors=16|256|truecolor  colour depth (default: from COLORTERM and TERM's\n"
            "                             terminfo entry)\n"
            "  --palette=auto|on|off      the terminal's own palette for the colours\n"
            "  --sound=on|off             the PC speaker (off: no sound device is opened)\n"
            "  --window                   the screen in a window of its own\n"
            "  --aspect=native|4:3        the window's proportions\n"
            "  --door[=DROPFILE]          run as a BBS door, the caller read from DROPFILE\n"
            "  --rlogin, --allow=LIST     as a door, an rlogin caller on standard input,\n"
            "                             from the boards in LIST (default: this host)\n"
            "  --idle=MINUTES             as a door, end after MINUTES idle (default 10)\n"
            "  -h, --help                 show this help and exit\n"
            "  -V, --version              show the version and exit\n\n";
    text += "Exit status: 0 normal end, " + std::to_string(console::kExitBreak) + " Ctrl+C, " +
            std::to_string(console::kExitCannotStart) + " no usable terminal, " +
            std::to_string(console::kExitUsage) + " bad option,\n" + std::to_string(console::kExitGone) +
            " the terminal went away; 3, 5, 101 and other run-time error codes when a\n"
            "file cannot be written (see the manual page).\n";
    return text;
}

bool AddressRange::Contains(const std::array<std::uint8_t, 16> &other) const {
    for (int bit = 0; bit < bits; ++bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((address[static_cast<std::size_t>(bit / 8)] & mask) !=
            (other[static_cast<std::size_t>(bit / 8)] & mask))
            return false;
    }
    return true;
}

const char *Version() { return APPGEN_VERSION; }

Options ParseCommandLine(int argc, char **argv, const Program &program) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Parsed parsed = Parse(args);
    switch (parsed.action) {
    case Action::Run:
        return parsed.options;
    case Action::Help:
        std::fputs(HelpText(program).c_str(), stdout);
        break;
    case Action::Version:
        std::printf("%s %s\n", program.name, Version());
        break;
    case Action::Error:
        std::fprintf(stderr, "%s: %s (try '%s --help')\n", program.name, parsed.error.c_str(), program.name);
        std::exit(console::kExitUsage);
    }
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

} // namespace options
