// The telnet layer of a door on a socket.

#include <gtest/gtest.h>

#include <initializer_list>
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
        {"\r\xff\xf1\0"s, "\r", "a command between CR and NUL: still one Enter"},
        {"\r\xff\xfd\x03\0"s, "\r", "an option request between CR and NUL"},
        {"\r\xff\xfa\x1f\0\x50\0\x19\xff\xf0\n"s, "\r", "a sub-negotiation between CR and LF"},
        {"\r\xff\xff\0"s, "\r\xff\0"s, "a 255 after CR ends the CR"},
        {"\xff\x03"
         "a",
         "\x03"
         "a",
         "IAC before a byte that is no command"},
        {"\xff\xfd\x03\xff\xfb\x18\xff\xfe\x01", "", "option requests are never data"},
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

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

using door::TelnetOptions;
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, TM = 6, TTYPE = 24, NAWS = 31, LINEMODE = 34;

/* What the door answers a client, from the start on: a client reached
   straight gets character mode asked for; one a board has negotiated with
   is left as it is. Every answer is due under RFC 1143, so neither side loops. */
TEST(TelnetOptions, AnswersEachRequestOnceAndAsksOnlyWhereNoBoardDid) {
    using Start = TelnetOptions::Start;
    const std::string straightBegin = Bytes({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA});
    const struct {
        Start start;
        std::string client;  /* What the client sends after the door's begin. */
        std::string replies; /* All the door sends: its begin, then its answers. */
        bool echo, sga;      /* Whether the door echoes and the client suppresses go-ahead at the end. */
        const char *what;
    } cases[] = {
        {Start::Straight, "", straightBegin, false, false, "the door's own requests"},
        {Start::Straight, Bytes({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA}), straightBegin, true, true,
         "a client agreeing is not answered"},
        {Start::Straight, Bytes({IAC, DONT, ECHO, IAC, WONT, SGA}), straightBegin, false, false,
         "a client refusing is not answered"},
        {Start::Straight, Bytes({IAC, DONT, ECHO, IAC, DO, ECHO}), straightBegin + Bytes({IAC, WILL, ECHO}),
         true, false, "asked again after refusing: agreed"},
        // Debian's telnet, started with a port of "-2323", opens with these.
        {Start::Straight,
         Bytes({IAC, DO, SGA, IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, WILL, LINEMODE, IAC, DO, ECHO, IAC,
                WILL, SGA}),
         straightBegin + Bytes({IAC, DONT, TTYPE, IAC, DONT, NAWS, IAC, DONT, LINEMODE}), true, true,
         "a client that negotiates first"},
        {Start::Straight, Bytes({IAC, DO, TM, IAC, DO, TM}),
         straightBegin + Bytes({IAC, WONT, TM, IAC, WONT, TM}), false, false, "every timing mark refused"},
        {Start::Straight, Bytes({IAC, WILL, BINARY, IAC, DO, BINARY}),
         straightBegin + Bytes({IAC, DO, BINARY, IAC, WILL, BINARY}), false, false,
         "binary agreed either way"},
        {Start::Straight, Bytes({IAC, WILL, ECHO}), straightBegin + Bytes({IAC, DONT, ECHO}), false, false,
         "the client may not echo"},
        {Start::Negotiated, "", "", true, true, "a board has negotiated: nothing asked"},
        {Start::Negotiated, Bytes({IAC, DO, ECHO, IAC, WILL, SGA, IAC, DO, SGA}), "", true, true,
         "a client repeating the board's agreement is not answered"},
        {Start::Negotiated, Bytes({IAC, DONT, ECHO, IAC, DONT, ECHO}), Bytes({IAC, WONT, ECHO}), false, true,
         "disabling is agreed to once"},
        {Start::Negotiated, Bytes({IAC, WONT, SGA, IAC, WILL, SGA}), Bytes({IAC, DONT, SGA, IAC, DO, SGA}),
         true, true, "off and on again"},
    };
    for (const auto &c : cases) {
        door::TelnetReader reader(c.start);
        std::string replies;
        reader.Options().Begin(replies);
        std::string data(c.client.size(), '\0');
        const std::size_t n =
            reader.Take(reinterpret_cast<const std::uint8_t *>(c.client.data()), c.client.size(),
                        reinterpret_cast<std::uint8_t *>(data.data()), replies);
        EXPECT_EQ(n, 0u) << c.what << ": a request became data";
        EXPECT_EQ(replies, c.replies) << c.what;
        EXPECT_EQ(reader.Options().Enabled(TelnetOptions::Side::Us, ECHO), c.echo) << c.what;
        EXPECT_EQ(reader.Options().Enabled(TelnetOptions::Side::Him, SGA), c.sga) << c.what;
    }
}

/* Two parties that both follow the door's rules settle in a few exchanges,
   whoever asks: the door's begin meets a client that asks the same at once. */
TEST(TelnetOptions, TwoPartiesAskingAtOnceSettleWithoutALoop) {
    TelnetOptions door(TelnetOptions::Start::Straight), client(TelnetOptions::Start::Straight);
    std::string toClient, toDoor;
    door.Begin(toClient);
    client.Begin(toDoor);
    for (int round = 0; round < 10 && !(toClient.empty() && toDoor.empty()); ++round) {
        std::string nextToClient, nextToDoor;
        for (std::size_t k = 0; k + 2 < toClient.size(); k += 3)
            client.Receive(static_cast<std::uint8_t>(toClient[k + 1]),
                           static_cast<std::uint8_t>(toClient[k + 2]), nextToDoor);
        for (std::size_t k = 0; k + 2 < toDoor.size(); k += 3)
            door.Receive(static_cast<std::uint8_t>(toDoor[k + 1]), static_cast<std::uint8_t>(toDoor[k + 2]),
                         nextToClient);
        toClient = nextToClient;
        toDoor = nextToDoor;
    }
    EXPECT_TRUE(toClient.empty() && toDoor.empty()) << "still negotiating after 10 rounds";
    EXPECT_TRUE(door.Enabled(TelnetOptions::Side::Him, SGA));
    EXPECT_TRUE(door.Enabled(TelnetOptions::Side::Us, SGA));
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
