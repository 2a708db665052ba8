// The command line, read with glibc's getopt_long: long options with
// "--opt=value" or "--opt value", unambiguous prefixes, "--" to end the
// options. A word that is not an option is a fault: the programs take none,
// and a word meant for an option ("--door FILE") must not be lost unseen.
// getopt's own messages are off; each fault becomes one line of ours.

#include "console/options.h"

#include <getopt.h>

#include <strings.h>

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
            "  --sound=on|off             the PC speaker (default on; off opens no sound\n"
            "                             device)\n"
            "  --window                   the screen in a window of its own\n"
            "  --aspect=native|4:3        the window's proportions\n"
            "  --door[=DROPFILE]          run as a BBS door, the caller read from DROPFILE\n"
            "  --idle=MINUTES             as a door, end after MINUTES without a key\n"
            "                             (default 10)\n"
            "  -h, --help                 show this help and exit\n"
            "  -V, --version              show the version and exit\n\n";
    text += "Exit status: 0 normal end, " + std::to_string(console::kExitBreak) + " Ctrl+C, " +
            std::to_string(console::kExitCannotStart) + " no usable terminal, " +
            std::to_string(console::kExitUsage) + " bad option,\n" + std::to_string(console::kExitGone) +
            " the terminal went away; 3, 5, 101 and other run-time error codes when a\n"
            "file cannot be written (see the manual page).\n";
    return text;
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
