// The keyboard decoder over the byte forms of the terminals people use.

#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/vt/key_input.h"

namespace {

using namespace std::string_literals;
using Keys = std::vector<std::uint8_t>;

constexpr std::uint8_t kUp = console::kScanUp, kDown = console::kScanDown, kLeft = console::kScanLeft,
                       kRight = console::kScanRight, kHome = console::kScanHome, kEnd = console::kScanEnd,
                       kPgUp = console::kScanPgUp, kPgDn = console::kScanPgDn, kIns = console::kScanInsert,
                       kDel = console::kScanDel, kAltA = console::kScanAltA;

struct Case {
    const char *what;
    std::string bytes;
    Keys keys;
};

/* Every case ends with the wait for a sequence's rest having passed. */
const Case kCases[] = {
    {"printable ASCII", "aZ~ 7", {'a', 'Z', '~', ' ', '7'}},
    {"Enter as CR", "\r", {13}},
    {"line feed is a key of its own", "\n", {10}},
    {"Ctrl+Z in every form is no key", "\x1a\x1b[122;5u\x1b[27;5;122~", {}},
    {"Backspace as DEL", "\x7f", {8}},
    {"Backspace as BS", "\b", {8}},
    {"Tab", "\t", {9}},
    {"Ctrl+Y", "\x19", {25}},
    {"Ctrl+C", "\x03", {3}},
    {"Ctrl+@ as the PC gives it", "\0"s, {0, 3}},
    {"lone Esc", "\x1b", {27}},
    {"two Esc presses", "\x1b\x1b", {27, 27}},
    {"Esc and then Enter at once", "\x1b\r", {27, 13}},
    {"Alt+A as ESC a",
     "\x1b"
     "a",
     {0, kAltA}},
    {"Alt+A as ESC A",
     "\x1b"
     "A",
     {0, kAltA}},
    {"Alt+A in kitty's CSI u", "\x1b[97;3u", {0, kAltA}},
    {"Shift+Alt+A in kitty's CSI u", "\x1b[97;4u", {0, kAltA}},
    {"Alt+A in xterm's modifyOtherKeys", "\x1b[27;3;97~", {0, kAltA}},
    {"Alt+X as ESC x", "\x1bx", {0, 45}},
    {"Alt+O as ESC O alone", "\x1bO", {0, 24}},
    {"xterm Up Down Right Left", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, kUp, 0, kDown, 0, kRight, 0, kLeft}},
    {"xterm application cursor keys (SS3)",
     "\x1bOA\x1bOB\x1bOC\x1bOD",
     {0, kUp, 0, kDown, 0, kRight, 0, kLeft}},
    {"xterm Ctrl+Up, Shift+Left", "\x1b[1;5A\x1b[1;2D", {0, kUp, 0, kLeft}},
    {"old xterm SS3 with modifier", "\x1bO5C", {0, kRight}},
    {"xterm Home End", "\x1b[H\x1b[F", {0, kHome, 0, kEnd}},
    {"xterm application Home End", "\x1bOH\x1bOF", {0, kHome, 0, kEnd}},
    {"xterm Ctrl+Home", "\x1b[1;5H", {0, kHome}},
    {"VT220 / Linux / screen editing keys",
     "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {0, kHome, 0, kEnd, 0, kIns, 0, kDel, 0, kPgUp, 0, kPgDn}},
    {"xterm Ctrl+Del, Shift+PgDn", "\x1b[3;5~\x1b[6;2~", {0, kDel, 0, kPgDn}},
    {"rxvt Home End", "\x1b[7~\x1b[8~", {0, kHome, 0, kEnd}},
    {"rxvt modified editing keys", "\x1b[3^\x1b[5$\x1b[2@", {0, kDel, 0, kPgUp, 0, kIns}},
    {"rxvt Shift and Ctrl arrows", "\x1b[a\x1bOd", {0, kUp, 0, kLeft}},
    {"rxvt Alt+Up", "\x1b\x1b[A", {0, kUp}},
    {"SyncTERM Home End", "\x1b[H\x1b[K", {0, kHome, 0, kEnd}},
    {"SyncTERM PgUp PgDn Insert", "\x1b[V\x1b[U\x1b[@", {0, kPgUp, 0, kPgDn, 0, kIns}},
    {"Shift+Tab", "\x1b[Z", {0, 15}},
    {"kitty plain keys", "\x1b[97u\x1b[97;2u\x1b[13u\x1b[127u\x1b[27u", {'a', 'A', 13, 8, 27}},
    {"kitty shifted key with alternates", "\x1b[97:65;2u", {'A'}},
    {"kitty Ctrl+Y, Ctrl+C", "\x1b[121;5u\x1b[99;5u", {25, 3}},
    {"kitty Tab and Shift+Tab", "\x1b[9u\x1b[9;2u", {9, 0, 15}},
    {"kitty function key", "\x1b[57399u", {}},
    {"keypad Enter and digits in application mode", "\x1bOM\x1bOq\x1bOp\x1bOy", {13, '1', '0', '9'}},
    {"UTF-8 letters", "\xc3\xa9\xce\xb1", {130, 224}},
    {"UTF-8 block and no-break space", "\xe2\x96\x91\xc2\xa0", {176, 255}},
    {"UTF-8 without a code page 437 code", "\xe2\x82\xac\xf0\x9f\x98\x80x", {'x'}},
    {"stray continuation byte",
     "\x80"
     "a",
     {'a'}},
    {"cut UTF-8 character",
     "\xc3"
     "a",
     {'a'}},
    {"overlong and surrogate forms", "\xe0\x83\xa9\xed\xa0\x80\xff", {}},
    {"UTF-8 character cut at the end", "\xe2\x96", {}},
    {"device attributes report", "\x1b[?1;2c", {}},
    {"cursor position report", "\x1b[12;40R", {}},
    {"OSC colour report ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07", {}},
    {"OSC report ended by ST", "\x1b]11;rgb:0/0/0\x1b\\", {}},
    {"DCS report", "\x1bP1$r0m\x1b\\", {}},
    {"rxvt-unicode's colour answers, each ended by a lone ESC",
     "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b",
     {}},
    {"F1 in SS3 and the Linux console's form", "\x1bOP\x1b[[A", {}},
    {"F5 and F12", "\x1b[15~\x1b[24~", {}},
    {"focus reports", "\x1b[I\x1b[O", {}},
    {"SGR mouse report", "\x1b[<0;10;5M", {}},
    {"sequence with an intermediate byte", "\x1b[1 q", {}},
    {"keypad 5", "\x1b[E", {}},
    {"bracketed paste keeps the text", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"Alt with a digit",
     "\x1b"
     "1",
     {}},
    {"a key right after a sequence", "\x1b[Ax", {0, kUp, 'x'}},
    {"Ctrl+C inside a sequence ends it", "\x1b[1;\x03", {3}},
    {"ESC inside a sequence starts a new one", "\x1b[\x1b[B", {0, kDown}},
    {"unfinished CSI at the end", "\x1b[1;5", {}},
};

Keys Drain(vt::KeyDecoder &decoder) {
    Keys keys;
    while (decoder.HasKey())
        keys.push_back(decoder.PopKey());
    return keys;
}

void Feed(vt::KeyDecoder &decoder, std::string_view bytes) {
    decoder.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

Keys DecodeWhole(const std::string &bytes) {
    vt::KeyDecoder decoder;
    Feed(decoder, bytes);
    decoder.Expire();
    return Drain(decoder);
}

TEST(KeyDecoder, TurnsEachTerminalsBytesIntoPcKeyCodes) {
    for (const Case &c : kCases)
        EXPECT_EQ(DecodeWhole(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, DecodesTheSameWhereverAReadSplitsTheBytes) {
    for (const Case &c : kCases) {
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            vt::KeyDecoder decoder;
            Feed(decoder, std::string_view(c.bytes).substr(0, split));
            Feed(decoder, std::string_view(c.bytes).substr(split));
            decoder.Expire();
            EXPECT_EQ(Drain(decoder), c.keys) << c.what << ", split after byte " << split;
        }
        vt::KeyDecoder decoder;
        for (char byte : c.bytes)
            Feed(decoder, std::string_view(&byte, 1));
        decoder.Expire();
        EXPECT_EQ(Drain(decoder), c.keys) << c.what << ", one byte per read";
    }
}

TEST(KeyDecoder, LineFeedIsTheRestOfEnterOnlyRightAfterItsCrInOneRead) {
    const struct {
        const char *what;
        std::vector<std::string> reads;
        Keys keys;
    } cases[] = {
        {"Enter as CR LF counts once", {"\r\n"}, {13}},
        {"two Enters and a line feed", {"\r\r\n\n"}, {13, 13, 10}},
        {"a letter between", {"\rx\n"}, {13, 'x', 10}},
        {"Ctrl+J long after an Enter", {"\r", "\n"}, {13, 10}},
        {"Ctrl+J twice after an Enter", {"\r", "\n", "\n"}, {13, 10, 10}},
        {"Enter, then Enter as CR LF", {"\r", "\r\n"}, {13, 13}},
    };
    for (const auto &c : cases) {
        vt::KeyDecoder decoder;
        for (const std::string &read : c.reads)
            Feed(decoder, read);
        EXPECT_EQ(Drain(decoder), c.keys) << c.what;
    }
}

/* Under a keyboard protocol the terminal sends Alt in its own form, so an
   ESC byte is the Esc key whatever follows it, however quickly. */
struct ProtocolCase {
    vt::KeyProtocol protocol;
    const char *what;
    std::string bytes;
    Keys keys;
};

const ProtocolCase kProtocolCases[] = {
    {vt::KeyProtocol::Kitty,
     "Esc, Alt+A and Esc then a",
     "\x1b[27u\x1b[97;3u\x1b[27ua",
     {27, 0, kAltA, 27, 'a'}},
    {vt::KeyProtocol::Kitty, "Ctrl+C", "\x1b[99;5u", {3}},
    {vt::KeyProtocol::Kitty, "legacy keys stay", "\x1b[A\x1bOB\r\t", {0, kUp, 0, kDown, 13, 9}},
    {vt::KeyProtocol::ModifyOtherKeys,
     "Esc then a letter at once",
     "\x1b"
     "a",
     {27, 'a'}},
    {vt::KeyProtocol::ModifyOtherKeys,
     "Esc then a digit at once",
     "\x1b"
     "1",
     {27, '1'}},
    {vt::KeyProtocol::ModifyOtherKeys, "Esc then O alone", "\x1bO", {27, 'O'}},
    {vt::KeyProtocol::ModifyOtherKeys, "two Esc presses and a letter", "\x1b\x1bx", {27, 27, 'x'}},
    {vt::KeyProtocol::ModifyOtherKeys,
     "Alt+A and Ctrl+C in xterm's form",
     "\x1b[27;3;97~\x1b[27;5;99~",
     {0, kAltA, 3}},
    {vt::KeyProtocol::ModifyOtherKeys, "a lone Esc", "\x1b", {27}},
    {vt::KeyProtocol::ModifyOtherKeys, "cursor keys stay", "\x1b[B\x1bOA", {0, kDown, 0, kUp}},
    {vt::KeyProtocol::Legacy,
     "Esc then a letter at once is Alt",
     "\x1b"
     "a",
     {0, kAltA}},
};

TEST(KeyDecoder, UnderAKeyboardProtocolEscIsNeverAlt) {
    for (const ProtocolCase &c : kProtocolCases) {
        for (std::size_t split = 0; split < c.bytes.size(); ++split) {
            vt::KeyDecoder decoder(true, c.protocol);
            Feed(decoder, std::string_view(c.bytes).substr(0, split));
            Feed(decoder, std::string_view(c.bytes).substr(split));
            decoder.Expire();
            EXPECT_EQ(Drain(decoder), c.keys) << c.what << ", split after byte " << split;
        }
    }
}

TEST(KeyDecoder, CtrlZAsksToSuspendOnceOrIsKey26WhereSetSo) {
    struct CtrlZCase {
        vt::KeyDecoder::CtrlZ meaning;
        bool suspends;
        Keys keys;
    };
    static const CtrlZCase kCtrlZCases[] = {
        {vt::KeyDecoder::CtrlZ::Suspend, true, {'a', 'b'}},
        {vt::KeyDecoder::CtrlZ::Key, false, {'a', 26, 'b', 26}},
    };
    for (const CtrlZCase &c : kCtrlZCases) {
        vt::KeyDecoder decoder;
        decoder.SetCtrlZ(c.meaning);
        EXPECT_FALSE(decoder.TakeSuspend());
        Feed(decoder, "a\x1a"
                      "b");
        EXPECT_EQ(decoder.TakeSuspend(), c.suspends);
        EXPECT_FALSE(decoder.TakeSuspend());
        Feed(decoder, "\x1b[122;5u");
        EXPECT_EQ(decoder.TakeSuspend(), c.suspends);
        EXPECT_EQ(Drain(decoder), c.keys) << c.suspends;
    }
}

TEST(KeyDecoder, DropsTheNewestKeysOnly) {
    vt::KeyDecoder decoder;
    Feed(decoder, "ab");
    const std::size_t keep = decoder.QueuedKeys();
    Feed(decoder, "cd\x1b[A");
    decoder.DropKeysAfter(keep);
    EXPECT_EQ(Drain(decoder), (Keys{'a', 'b'}));
}

TEST(KeyDecoder, EscWaitsUntilTheWaitPassesOrTheSequenceGoesOn) {
    vt::KeyDecoder decoder;
    Feed(decoder, "\x1b");
    EXPECT_TRUE(decoder.Pending());
    EXPECT_FALSE(decoder.HasKey());
    Feed(decoder, "[");
    EXPECT_TRUE(decoder.Pending());
    Feed(decoder, "B");
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(Drain(decoder), (Keys{0, kDown}));

    // Esc, the wait, then a key: Esc and the key, not Alt+key.
    Feed(decoder, "\x1b");
    decoder.Expire();
    Feed(decoder, "a");
    EXPECT_EQ(Drain(decoder), (Keys{27, 'a'}));
}

/* Where reads come apart (a terminal's keys, each written at once), a read
   ending with a lone ESC is the Esc key once its short wait has passed, and
   Alt with the letter that comes within it (VTE's two writes); where reads
   may be bunched, it waits for what may follow. */
TEST(KeyInput, AReadEndingInALoneEscIsTheEscKeyWhereReadsComeApart) {
    struct ReadsCase {
        const char *what;
        bool apart;
        std::vector<std::string> reads; /* An empty one: the machine finds the wait over. */
        Keys keys;                      /* Before any later wait has passed. */
    };
    const ReadsCase kReadsCases[] = {
        {"Esc, the wait over, then a in a read of its own", true, {"\x1b", "", "a"}, {27, 'a'}},
        {"Alt+A in one read",
         true,
         {"\x1b"
          "a"},
         {0, kAltA}},
        {"Alt+A in two reads within the wait", true, {"\x1b", "a"}, {0, kAltA}},
        {"a cursor key after Esc, each in its own read", true, {"\x1b", "", "\x1b[A"}, {27, 0, kUp}},
        {"a colour answer ended by a lone ESC stays no key", true, {"\x1b]11;rgb:0/0/0\x1b"}, {}},
        {"reads that may be bunched: Esc waits", false, {"\x1b", "a"}, {0, kAltA}},
    };
    for (const ReadsCase &c : kReadsCases) {
        vt::KeyInput input;
        for (const std::string &read : c.reads) {
            if (read.empty())
                input.decoder.Expire();
            else
                input.Feed(reinterpret_cast<const std::uint8_t *>(read.data()), read.size(), c.apart);
        }
        Keys got;
        std::uint8_t key = 0;
        while (input.Next(key))
            got.push_back(key);
        EXPECT_EQ(got, c.keys) << c.what;
        input.decoder.Expire();
        EXPECT_FALSE(input.decoder.HasKey()) << c.what << ": nothing more after the wait";
    }
}

/* A lone Esc, or a sequence a read cut short, waits 40 ms from the read
   that brought it for the rest (a lone Esc 5 ms where reads come apart):
   a key typed after that is a key of its own, not Alt with it. The read is
   bracketed by the clock, so the wait's end is known to the nanosecond
   without waiting for it. */
TEST(KeyInput, APendingSequenceWaitsItsTimeFromItsRead) {
    struct WaitCase {
        std::string bytes;
        bool apart;
        int ms;
    };
    const WaitCase kWaitCases[] = {
        {"\x1b", false, 40},
        {"\x1b[1;", false, 40},
        // Where reads come apart only a lone ESC waits less: for the letter of an Alt written apart.
        {"\x1b", true, 5},
        {"\x1b[1;", true, 40},
    };
    for (const WaitCase &c : kWaitCases) {
        const console::Nanos wait = c.ms * console::kNanosPerMs;
        vt::KeyInput input;
        const console::Nanos before = console::Now();
        input.Feed(reinterpret_cast<const std::uint8_t *>(c.bytes.data()), c.bytes.size(), c.apart);
        const console::Nanos after = console::Now();
        const console::Nanos end = input.WaitUntil(after + console::kNanosPerSecond);
        EXPECT_GE(end - before, wait) << testing::PrintToString(c.bytes) << (c.apart ? " apart" : "");
        EXPECT_LE(end - after, wait) << testing::PrintToString(c.bytes) << (c.apart ? " apart" : "");
    }
}

TEST(KeyDecoder, CtrlCIsReportedByTheFeedThatHoldsItInEitherForm) {
    vt::KeyDecoder decoder;
    const auto feed = [&](std::string_view bytes) {
        return decoder.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    };
    EXPECT_FALSE(feed("a"));
    EXPECT_TRUE(feed("b\x03"));
    EXPECT_FALSE(feed("c"));
    EXPECT_TRUE(feed("\x1b[99;5u"));
    EXPECT_EQ(Drain(decoder), (Keys{'a', 'b', 3, 'c', 3}));
}

TEST(KeyDecoder, TakesCodePage437BytesAsTheyStandOnANonUtf8Terminal) {
    vt::KeyDecoder decoder(false);
    Feed(decoder, "\x82\xc3\xa9\x1b[A");
    EXPECT_EQ(Drain(decoder), (Keys{130, 0xC3, 0xA9, 0, kUp}));
}

TEST(KeyDecoder, NeverLosesAKeyWhateverTheQueueHolds) {
    // Fed as the machine feeds it: bytes only while the queue has room for
    // their keys, the queue emptied only when no more bytes fit.
    struct FillCase {
        const char *what;
        std::string stream;
        Keys expected;
    };
    std::string arrows, arrowKeys;
    while (arrows.size() < 2000) {
        arrows += "\x1b[A";
        arrowKeys += std::string{'\0', static_cast<char>(kUp)};
    }
    const std::string as(508, 'a');
    const std::vector<FillCase> cases = {
        {"extended keys, never half of one", arrows, Keys(arrowKeys.begin(), arrowKeys.end())},
        // ESC ESC then a byte that ends both: four keys from one byte.
        {"Esc Esc and Ctrl+@ behind a nearly full queue", as + "\x1b\x1b" + std::string(1, '\0'),
         [&] {
             Keys k(as.begin(), as.end());
             k.insert(k.end(), {27, 27, 0, 3});
             return k;
         }()},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.what);
        vt::KeyDecoder decoder;
        std::size_t fed = 0;
        Keys keys;
        while (fed < c.stream.size()) {
            while (decoder.FreeBytes() > 0 && fed < c.stream.size()) {
                const std::size_t n = std::min(decoder.FreeBytes(), c.stream.size() - fed);
                Feed(decoder, std::string_view(c.stream).substr(fed, n));
                fed += n;
            }
            while (decoder.HasKey())
                keys.push_back(decoder.PopKey());
        }
        EXPECT_EQ(keys, c.expected);
    }
}

} // namespace
