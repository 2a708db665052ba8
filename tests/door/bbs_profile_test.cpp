// The ANSI-BBS profile of the screen encoder, read back by an ANSI-BBS
// terminal, and the keys as ANSI-BBS clients send them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "console/vt/key_decoder.h"
#include "console/vt/screen_encoder.h"
#include "tests/door/bbs_profile.h"
#include "tests/door/bbs_screen.h"
#include "tests/support/screen.h"

namespace {

using vt::KeyDecoder;

/* A console screen with every glyph and attribute in turn, the last cell included. */
testsupport::Screen VariedScreen(unsigned seed) {
    testsupport::Screen screen;
    std::memcpy(screen.palette.data(), console::kStandardVgaPalette, console::kPaletteSize);
    for (int cell = 0; cell < console::kCellCount; ++cell) {
        screen.cells[2 * cell] = static_cast<std::uint8_t>((cell * 7 + seed) & 0xFF);
        screen.cells[2 * cell + 1] = static_cast<std::uint8_t>((cell / 3 * 13 + seed) & 0xFF);
    }
    screen.cursorColumn = 12;
    screen.cursorRow = 7;
    screen.cursorShown = true;
    return screen;
}

console::Display DisplayOf(const testsupport::Screen &screen) {
    return console::Display{std::span<const std::uint8_t, console::kVideoBufferSize>(screen.cells),
                            screen.cursorColumn, screen.cursorRow,
                            screen.cursorShown ? console::kUnderlineCursor : console::kHiddenCursor,
                            std::span<const std::uint8_t, console::kPaletteSize>(screen.palette)};
}

struct EncoderCase {
    bool utf8;
    const char *name;
};

class BbsEncoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(BbsEncoder, TerminalShowsTheScreenWithOnlyTheSequencesItKnows) {
    vt::EncoderSettings settings;
    settings.ansiBbs = true;
    settings.utf8 = GetParam().utf8;
    vt::ShownScreen shown{};
    vt::Output out;
    vt::EncodeTakeOver(vt::Resolve(settings), shown, out);
    doortest::BbsScreen terminal(settings.utf8);

    // A full screen, then one changed everywhere, then a few cells (the
    // last column and the last cell among them) under a faded palette.
    testsupport::Screen screens[3] = {VariedScreen(0), VariedScreen(5), VariedScreen(5)};
    for (int row = 1; row <= console::kScreenRows; row += 6) {
        screens[2].cells[console::CellOffset(80, row)] = 0xDB;
        screens[2].cells[console::CellOffset(80, row) + 1] = 0x9E;
    }
    screens[2].cells[console::CellOffset(80, 25) + 1] = 0x40;
    for (std::uint8_t &component : screens[2].palette)
        component = static_cast<std::uint8_t>(component / 2);
    screens[2].cursorShown = false;

    for (const testsupport::Screen &screen : screens) {
        vt::EncodeUpdate(DisplayOf(screen), settings, shown, out);
        EXPECT_EQ(doortest::ForeignSequences(out.View()), "");
        terminal.Feed(out.View());
        out.Clear();
        EXPECT_EQ(terminal.Difference(screen), "");
    }
    out.Append(vt::EncodeRestore(vt::Resolve(settings), 3, 4).View());
    EXPECT_EQ(doortest::ForeignSequences(out.View()), "");
    terminal.Feed(out.View());
    EXPECT_TRUE(terminal.CursorVisible());
    EXPECT_EQ(terminal.CursorColumn(), 3);
    EXPECT_EQ(terminal.CursorRow(), 4);
}

TEST(BbsMoves, CursorMovesUseOnlyCupAndTheRelativeMoves) {
    // Only the cursor moves between the two updates, so the second one is
    // nothing but the move, in whichever form is shortest of those allowed.
    const struct {
        const char *what;
        int fromColumn, fromRow, toColumn, toRow;
    } cases[] = {
        {"far up, same column", 40, 20, 40, 3},   {"one row up", 40, 20, 40, 19},
        {"far down, same column", 40, 3, 40, 20}, {"far left, same row", 70, 9, 5, 9},
        {"far right, same row", 5, 9, 70, 9},     {"up and left", 60, 22, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vt::EncoderSettings settings;
        settings.ansiBbs = true;
        vt::ShownScreen shown{};
        vt::Output out;
        vt::EncodeTakeOver(vt::Resolve(settings), shown, out);
        doortest::BbsScreen terminal(false);
        testsupport::Screen screen = VariedScreen(3);
        screen.cursorColumn = c.fromColumn;
        screen.cursorRow = c.fromRow;
        vt::EncodeUpdate(DisplayOf(screen), settings, shown, out);
        terminal.Feed(out.View());
        out.Clear();
        screen.cursorColumn = c.toColumn;
        screen.cursorRow = c.toRow;
        vt::EncodeUpdate(DisplayOf(screen), settings, shown, out);
        EXPECT_EQ(doortest::ForeignSequences(out.View()), "");
        terminal.Feed(out.View());
        EXPECT_EQ(terminal.CursorColumn(), c.toColumn);
        EXPECT_EQ(terminal.CursorRow(), c.toRow);
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, BbsEncoder,
                         ::testing::Values(EncoderCase{false, "Cp437"}, EncoderCase{true, "Utf8"}),
                         [](const auto &param) { return std::string(param.param.name); });

std::vector<int> Decode(KeyDecoder &decoder, std::string_view bytes) {
    decoder.Feed(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    std::vector<int> keys;
    while (decoder.HasKey())
        keys.push_back(decoder.PopKey());
    return keys;
}

TEST(BbsKeys, SyncTermFormsAndCodePageBytes) {
    const struct {
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"\x1b[H", {0, console::kScanHome}},
        {"\x1b[K", {0, console::kScanEnd}},
        {"\x1b[V", {0, console::kScanPgUp}},
        {"\x1b[U", {0, console::kScanPgDn}},
        {"\x1b[@", {0, console::kScanInsert}},
        {"\b", {8}},
        {"\x1b[1~", {0, console::kScanHome}},
        {"\x1b[3~", {0, console::kScanDel}},
        {"\x94\x82", {0x94, 0x82}},
    };
    for (const auto &c : cases) {
        KeyDecoder decoder(false);
        EXPECT_EQ(Decode(decoder, c.bytes), c.keys);
    }
}

TEST(BbsKeys, Byte127FollowsTheClient) {
    KeyDecoder decoder(false);
    EXPECT_EQ(Decode(decoder, "\x7f"), std::vector<int>{8});
    // An xterm-like answer to the device-attributes query changes nothing.
    EXPECT_EQ(Decode(decoder, "\x1b[?62;22c"), std::vector<int>{});
    EXPECT_FALSE(decoder.AnsweredAsCterm());
    // SyncTERM answers as CTerm, and sends Del as 127.
    EXPECT_EQ(Decode(decoder, "\x1b[=67;84;101;114;109;1;316c"), std::vector<int>{});
    EXPECT_TRUE(decoder.AnsweredAsCterm());
    decoder.SetByte127(KeyDecoder::Byte127::Delete);
    EXPECT_EQ(Decode(decoder, "\x7f\b"), (std::vector<int>{0, console::kScanDel, 8}));
}

} // namespace
