#pragma once
// The command line shared by both programs: GNU-style long options (and
// -h, -V) that choose how the console is realised, never what it shows.
// A word that is not an option is a fault.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace options {

enum class Charset { Auto, Utf8, Cp437 };
enum class Colours { Auto, Ansi16, Indexed256, TrueColour };
enum class Palette { Auto, On, Off };
enum class Aspect { Native, Crt43 };

/* An address and how many of its leading bits count (--allow): an IPv6
   address, an IPv4 one as ::ffff:a.b.c.d; bits 0 takes every address. */
struct AddressRange {
    std::array<std::uint8_t, 16> address{};
    int bits = 128;
    /* Whether other is inside the range. */
    bool Contains(const std::array<std::uint8_t, 16> &other) const;
    bool operator==(const AddressRange &) const = default;
};

/* What the command line chose; the defaults are what an empty one means. */
struct Options {
    Charset charset = Charset::Auto; /* Glyph encoding; Auto: as measured, else the locale. */
    Colours colours = Colours::Auto; /* Colour depth; Auto: COLORTERM, then terminfo. */
    Palette palette = Palette::Auto; /* The terminal's own palette as the display palette. */
    bool sound = true;               /* false: no sound device is ever opened. */
    bool window = false;             /* The screen in a window of its own. */
    Aspect aspect = Aspect::Native;  /* The window's proportions. */
    bool door = false;               /* Run as a BBS door. */
    std::string dropFile;            /* The door's drop file; empty when none was named. */
    int idleMinutes = 10;            /* A door ends after this long without a key. */
    bool rlogin = false;             /* As a door, the caller comes over rlogin on standard input. */
    /* Where an rlogin caller may come from (--allow); empty: this host only. */
    std::vector<AddressRange> allowed;
};

/* What the program is to do after reading its command line. */
enum class Action { Run, Help, Version, Error };

struct Parsed {
    Action action = Action::Run;
    Options options;
    std::string error; /* For Error: the one-line complaint, without the program's name. */
};

/* What the help text says about one program. */
struct Program {
    const char *name;    /* "crewapp" */
    const char *summary; /* One line on what it is. */
    const char *files;   /* The application files it writes. */
};

constexpr int kMinIdleMinutes = 1;
constexpr int kMaxIdleMinutes = 1440;

/* Reads args (argv[1] onwards). Stops at the first of --help, --version or
   a fault, in the order given. */
Parsed Parse(const std::vector<std::string> &args);

/* The text --help prints. */
std::string HelpText(const Program &program);

/* The project's version, as the build defines it. */
const char *Version();

/* Parses the process's command line. --help and --version print to
   standard output and exit 0; a fault is one line on standard error and
   exit 2. Nothing else is touched first, the terminal least of all. */
Options ParseCommandLine(int argc, char **argv, const Program &program);

} // namespace options
