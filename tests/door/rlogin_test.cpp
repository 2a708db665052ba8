// Rlogin's handshake and window-size messages, as a door server reads them.

#include "console/door/rlogin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using door::RloginHandshakeReader;
using State = RloginHandshakeReader::State;

/* The reader's state after each byte of bytes, the last one returned. */
State Read(RloginHandshakeReader &reader, const std::string &bytes, std::size_t &taken) {
    State state = State::More;
    // taken is raised after the byte that settles the state and before the condition is tested
    // again, so it counts that byte and is the index of the first one left unread. Empty input
    // gives More.
    for (taken = 0; taken < bytes.size() && state == State::More; ++taken)
        state = reader.Take(static_cast<std::uint8_t>(bytes[taken]));
    return state;
}

TEST(RloginHandshake, ThreeNamesAfterAnEmptyOneEndItAtTheirLastNul) {
    // The length is given because the text holds NULs: 1 + 13 + 5 + 15 = 34 bytes, which leaves
    // out the literal's own closing NUL.
    const std::string handshake("\0board-secret\0Vexa\0ansi-bbs/38400\0", 34);
    RloginHandshakeReader reader;
    std::size_t taken = 0;
    // The keys after it are not the handshake's.
    EXPECT_EQ(Read(reader, handshake + "keys", taken), State::Done);
    EXPECT_EQ(taken, handshake.size());
    EXPECT_EQ(reader.Handshake().clientUser, "board-secret");
    EXPECT_EQ(reader.Handshake().serverUser, "Vexa");
    EXPECT_EQ(reader.Handshake().terminal, "ansi-bbs/38400");
}

TEST(RloginHandshake, WhatIsNoHandshakeIsRefusedWithTheReason) {
    // A name may have 256 bytes, so the 257th without a NUL is the fault, while 256 still wait for
    // theirs. Five bytes with two names wait for the third; four NULs end the empty opening and
    // three empty names. Fault stays empty unless the state is Wrong.
    const struct {
        const char *what;
        std::string bytes;
        State state;
        const char *fault;
    } cases[] = {
        {"a telnet client's first bytes", "\xff\xfb\x18", State::Wrong,
         "the connection does not open with an rlogin handshake"},
        {"a web browser", "GET / HTTP/1.0\r\n", State::Wrong,
         "the connection does not open with an rlogin handshake"},
        {"a name too long", std::string("\0", 1) + std::string(257, 'x'), State::Wrong,
         "the rlogin handshake holds a name of more than 256 bytes"},
        {"the longest name", std::string("\0", 1) + std::string(256, 'x'), State::More, ""},
        {"two names of three", std::string("\0a\0b\0", 5), State::More, ""},
        {"empty names", std::string("\0\0\0\0", 4), State::Done, ""},
    };
    for (const auto &c : cases) {
        RloginHandshakeReader reader;
        std::size_t taken = 0;
        EXPECT_EQ(Read(reader, c.bytes, taken), c.state) << c.what;
        EXPECT_EQ(reader.Fault(), c.fault) << c.what;
    }
}

TEST(RloginWindowSize, MessagesWholeInAReadAreTakenOutOfTheData) {
    // Two 255s and ss, then four big-endian 16-bit numbers: 0x0019 = 25 rows, 0x0050 = 80 columns,
    // and the size in pixels, here zero.
    const std::string size("\xff\xffss\x00\x19\x00\x50\x00\x00\x00\x00", 12);
    // The last case opens 255 255 255 s s: its first pair is not followed by ss, so the search
    // must move on by one byte, not two, to find the message, and the odd 255 stays data.
    const struct {
        const char *what;
        std::string bytes, data;
    } cases[] = {
        {"keys alone", "ab\x1b[A", "ab\x1b[A"},
        {"a message between keys", "a" + size + "b", "ab"},
        {"two messages", size + size + "x", "x"},
        {"a message cut by the end of the read stays data", "a" + size.substr(0, 7), "a" + size.substr(0, 7)},
        {"two 255s not followed by ss are data",
         "\xff\xff"
         "ab" +
             size.substr(4),
         "\xff\xff"
         "ab" +
             size.substr(4)},
        {"a 255 before a message", "\xff" + size, "\xff"},
    };
    for (const auto &c : cases) {
        // The longest case is 12 + 12 + 1 = 25 bytes and taking messages out adds none, so 64 are
        // enough.
        std::uint8_t data[64] = {};
        const std::size_t n = door::TakeOutWindowSizes(reinterpret_cast<const std::uint8_t *>(c.bytes.data()),
                                                       c.bytes.size(), data);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), n), c.data) << c.what;
    }
}

} // namespace
