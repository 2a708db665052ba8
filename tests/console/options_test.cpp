// The command line: argument vectors in, the chosen options or the one-line
// complaint out.

#include "console/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using options::Action;
using options::Aspect;
using options::Charset;
using options::Colours;
using options::Options;
using options::Palette;

std::string Joined(const std::vector<std::string> &args) {
    std::string text;
    for (const std::string &arg : args)
        text += "[" + arg + "]";
    return text.empty() ? "(none)" : text;
}

/* Options with one change from the defaults. */
template <typename F> Options With(F change) {
    Options options;
    change(options);
    return options;
}

void ExpectSame(const Options &expected, const Options &actual, const std::string &where) {
    EXPECT_EQ(expected.charset, actual.charset) << where;
    EXPECT_EQ(expected.colours, actual.colours) << where;
    EXPECT_EQ(expected.palette, actual.palette) << where;
    EXPECT_EQ(expected.sound, actual.sound) << where;
    EXPECT_EQ(expected.window, actual.window) << where;
    EXPECT_EQ(expected.aspect, actual.aspect) << where;
    EXPECT_EQ(expected.door, actual.door) << where;
    EXPECT_EQ(expected.dropFile, actual.dropFile) << where;
    EXPECT_EQ(expected.idleMinutes, actual.idleMinutes) << where;
    EXPECT_EQ(expected.rlogin, actual.rlogin) << where;
    EXPECT_EQ(expected.allowed, actual.allowed) << where;
}

/* An address range from its bytes (IPv4 written as ::ffff:a.b.c.d). */
options::AddressRange Range(std::array<std::uint8_t, 16> address, int bits) { return {address, bits}; }

constexpr std::array<std::uint8_t, 16> V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

TEST(CommandLine, OptionsThatRunTheProgram) {
    const struct {
        std::vector<std::string> args;
        Options expected;
    } cases[] = {
        {{}, Options{}},
        {{"--charset=utf8"}, With([](Options &o) { o.charset = Charset::Utf8; })},
        {{"--charset", "cp437"}, With([](Options &o) { o.charset = Charset::Cp437; })},
        {{"--charset=UTF-8"}, With([](Options &o) { o.charset = Charset::Utf8; })},
        {{"--colors=16"}, With([](Options &o) { o.colours = Colours::Ansi16; })},
        {{"--colors", "256"}, With([](Options &o) { o.colours = Colours::Indexed256; })},
        {{"--colors=truecolor"}, With([](Options &o) { o.colours = Colours::TrueColour; })},
        {{"--palette=off"}, With([](Options &o) { o.palette = Palette::Off; })},
        {{"--palette=on"}, With([](Options &o) { o.palette = Palette::On; })},
        {{"--sound=off"}, With([](Options &o) { o.sound = false; })},
        {{"--sound=off", "--sound=on"}, Options{}},
        {{"--window"}, With([](Options &o) { o.window = true; })},
        {{"--aspect=4:3"}, With([](Options &o) { o.aspect = Aspect::Crt43; })},
        {{"--door"}, With([](Options &o) { o.door = true; })},
        {{"--door=/bbs/node3/DOOR32.SYS"}, With([](Options &o) {
             o.door = true;
             o.dropFile = "/bbs/node3/DOOR32.SYS";
         })},
        {{"--idle=5"}, With([](Options &o) { o.idleMinutes = 5; })},
        {{"--idle", "1440"}, With([](Options &o) { o.idleMinutes = 1440; })},
        // Unambiguous prefixes are the options they begin.
        {{"--col=256", "--ch=cp437"}, With([](Options &o) {
             o.colours = Colours::Indexed256;
             o.charset = Charset::Cp437;
         })},
        {{"--sound=off", "--"}, With([](Options &o) { o.sound = false; })},
        // An rlogin door, and the boards it takes callers from.
        {{"--rlogin"}, With([](Options &o) { o.door = o.rlogin = true; })},
        {{"--door", "--rlogin", "--allow=192.0.2.7,198.51.100.0/24", "--allow=2001:db8::/32,::1"},
         With([](Options &o) {
             o.door = o.rlogin = true;
             o.allowed = {Range(V4(192, 0, 2, 7), 128), Range(V4(198, 51, 100, 0), 120),
                          Range({0x20, 0x01, 0x0d, 0xb8}, 32),
                          Range({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128)};
         })},
        {{"--rlogin", "--allow=ANY"}, With([](Options &o) {
             o.door = o.rlogin = true;
             o.allowed = {Range({}, 0)};
         })},
    };
    for (const auto &c : cases) {
        const options::Parsed parsed = options::Parse(c.args);
        EXPECT_EQ(parsed.action, Action::Run) << Joined(c.args) << ": " << parsed.error;
        ExpectSame(c.expected, parsed.options, Joined(c.args));
    }
}

TEST(CommandLine, HelpVersionAndFaultsStopAtTheFirstInOrder) {
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string error;
    } cases[] = {
        {{"--help"}, Action::Help, ""},
        {{"-h"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"-V"}, Action::Version, ""},
        {{"--sound=off", "-V"}, Action::Version, ""},
        // A word that is not an option, wherever it stands, "--" or not.
        {{"hello", "--sound=off"}, Action::Error, "unexpected argument 'hello'"},
        {{"--sound=off", "-"}, Action::Error, "unexpected argument '-'"},
        {{"--", "--bogus", "--help"}, Action::Error, "unexpected argument '--bogus'"},
        {{"hello", "--help"}, Action::Error, "unexpected argument 'hello'"},
        // An optional value only comes with "=": the word after a bare --door is no drop file.
        {{"--door", "/bbs/node 3/DOOR32.SYS"},
         Action::Error,
         "unexpected argument '/bbs/node 3/DOOR32.SYS': a drop file is given as --door=/bbs/node "
         "3/DOOR32.SYS"},
        {{"--door", "--idle=5", "DOOR32.SYS"}, Action::Error, "unexpected argument 'DOOR32.SYS'"},
        {{"--help", "--bogus"}, Action::Help, ""},
        {{"--bogus", "--help"}, Action::Error, "unknown option '--bogus'"},
        {{"--bogus=1"}, Action::Error, "unknown option '--bogus'"},
        {{"-x"}, Action::Error, "unknown option '-x'"},
        {{"--c=16"}, Action::Error, "ambiguous option '--c'"},
        {{"--colors=42"}, Action::Error, "bad value '42' for --colors"},
        {{"--colours=16"}, Action::Error, "unknown option '--colours'"},
        {{"--charset=latin1"}, Action::Error, "bad value 'latin1' for --charset"},
        {{"--palette=maybe"}, Action::Error, "bad value 'maybe' for --palette"},
        {{"--sound=loud"}, Action::Error, "bad value 'loud' for --sound"},
        {{"--aspect=16:9"}, Action::Error, "bad value '16:9' for --aspect"},
        {{"--colors"}, Action::Error, "option '--colors' needs a value"},
        {{"--rlogin", "--allow=192.0.2.300"}, Action::Error, "bad value '192.0.2.300' for --allow"},
        {{"--rlogin", "--allow=192.0.2.0/33"}, Action::Error, "bad value '192.0.2.0/33' for --allow"},
        {{"--rlogin", "--allow=192.0.2.0/"}, Action::Error, "bad value '192.0.2.0/' for --allow"},
        {{"--rlogin", "--allow=::1/-1"}, Action::Error, "bad value '::1/-1' for --allow"},
        {{"--rlogin", "--allow=192.0.2.7,,::1"}, Action::Error, "bad value '192.0.2.7,,::1' for --allow"},
        {{"--rlogin", "--allow=board.example.org"},
         Action::Error,
         "bad value 'board.example.org' for --allow"},
        {{"--allow=192.0.2.7"},
         Action::Error,
         "--allow names where rlogin callers may come from: it needs --rlogin"},
        {{"--rlogin", "--door=DOOR32.SYS"},
         Action::Error,
         "--rlogin takes the caller from its handshake, not from a drop file"},
        {{"--window=yes"}, Action::Error, "option '--window' takes no value"},
        {{"--help=me"}, Action::Error, "option '--help' takes no value"},
        {{"--door="}, Action::Error, "bad value '' for --door"},
        {{"--idle=0"}, Action::Error, "bad value '0' for --idle"},
        {{"--idle=1441"}, Action::Error, "bad value '1441' for --idle"},
        {{"--idle=-5"}, Action::Error, "bad value '-5' for --idle"},
        {{"--idle=5m"}, Action::Error, "bad value '5m' for --idle"},
        {{"--idle=99999999999999999999"}, Action::Error, "bad value '99999999999999999999' for --idle"},
    };
    for (const auto &c : cases) {
        const options::Parsed parsed = options::Parse(c.args);
        EXPECT_EQ(parsed.action, c.action) << Joined(c.args);
        EXPECT_EQ(parsed.error, c.error) << Joined(c.args);
    }
}

TEST(CommandLine, AnAllowedRangeTakesTheAddressesOfItsLeadingBits) {
    const struct {
        const char *allow;
        std::array<std::uint8_t, 16> address;
        bool inside;
    } cases[] = {
        {"192.0.2.7", V4(192, 0, 2, 7), true},
        {"192.0.2.7", V4(192, 0, 2, 8), false},
        {"192.0.2.0/24", V4(192, 0, 2, 255), true},
        {"192.0.2.0/24", V4(192, 0, 3, 0), false},
        {"10.0.0.0/9", V4(10, 127, 255, 255), true},
        {"10.0.0.0/9", V4(10, 128, 0, 0), false},
        {"0.0.0.0/0", V4(203, 0, 113, 9), true},
        {"0.0.0.0/0", {0x20, 0x01, 0x0d, 0xb8}, false}, // IPv4 only: not an IPv6 caller
        {"any", {0x20, 0x01, 0x0d, 0xb8}, true},
        {"2001:db8::/32", {0x20, 0x01, 0x0d, 0xb8, 0xff}, true},
        {"2001:db8::/32", {0x20, 0x01, 0x0d, 0xb9}, false},
        {"::ffff:192.0.2.7", V4(192, 0, 2, 7), true},
    };
    for (const auto &c : cases) {
        const options::Parsed parsed = options::Parse({"--rlogin", std::string("--allow=") + c.allow});
        ASSERT_EQ(parsed.options.allowed.size(), 1u) << c.allow << ": " << parsed.error;
        EXPECT_EQ(parsed.options.allowed[0].Contains(c.address), c.inside) << c.allow;
    }
}

TEST(CommandLine, HelpNamesTheProgramItsFilesAndEveryOptionWithinEightyColumns) {
    const std::string help = options::HelpText({"crewapp", "The application generator.", "XX-art.app"});
    EXPECT_NE(help.find("Usage: crewapp "), std::string::npos);
    EXPECT_NE(help.find("XX-art.app"), std::string::npos);
    for (const char *option : {"--charset=", "--colors=", "--palette=", "--sound=", "--window", "--aspect=",
                               "--door[=", "--idle=", "--rlogin", "--allow=", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help text ends without a line feed";
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace
