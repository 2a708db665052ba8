// The telnet layer of a door on a socket.

#include <gtest/gtest.h>

#include <string>

#include "console/door/telnet.h"

namespace {

std::string Take(door::TelnetReader &reader, std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    const std::size_t n = reader.Take(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(),
                                      reinterpret_cast<std::uint8_t *>(out.data()));
    out.resize(n);
    return out;
}

TEST(TelnetReader, DataComesOutOfCommandsAndLineEnds) {
    using namespace std::string_literals;
    const struct {
        std::string in;
        std::string data;
        const char *what;
    } cases[] = {
        {"abc", "abc", "plain bytes"},
        {"\xff\xff", "\xff", "IAC IAC is a 255 byte"},
        {"a\xff\xf1"
         "b",
         "ab", "IAC NOP"},
        {"\xff\xfb\x1f"
         "x\xff\xfd\x01y",
         "xy", "WILL NAWS and DO ECHO"},
        {"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0z"s, "z", "NAWS sub-negotiation"},
        {"\xff\xfa\x18\x00sync\xff\xffterm\xff\xf0!"s, "!", "IAC IAC inside a sub-negotiation"},
        {"\r\0"s, "\r", "CR NUL"},
        {"\r\n", "\r", "CR LF"},
        {"\r\r\0"s, "\r\r", "two Enters"},
        {"\rq", "\rq", "CR and a key"},
        {"\x1b\xff\xf1[A", "\x1b[A", "a command inside a key's sequence"},
        {"\r\xff\xf1\0"s, "\r\0"s, "a command between CR and NUL leaves the NUL"},
    };
    for (const auto &c : cases) {
        door::TelnetReader whole;
        EXPECT_EQ(Take(whole, c.in), c.data) << c.what;
        // Byte by byte, as a read may cut it anywhere.
        door::TelnetReader split;
        std::string data;
        for (char byte : c.in)
            data += Take(split, std::string_view(&byte, 1));
        EXPECT_EQ(data, c.data) << c.what << ", byte by byte";
    }
}

TEST(TelnetEscape, DoublesIacAndEndsBareCr) {
    using namespace std::string_literals;
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xff", "\xff\xff"},
        {"a\rb", "a\r\0b"s},
        {"\r\n", "\r\n"},
        {"\r", "\r\0"s},
        {"\x1b[1;37m\xdb\xff", "\x1b[1;37m\xdb\xff\xff"},
    };
    for (const auto &c : cases) {
        std::string out;
        door::TelnetEscape(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

} // namespace
