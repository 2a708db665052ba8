// The screen encoder's parts: what a cursor move or a change of pen costs,
// known before it is written, is what writing it takes; and the byte
// buffers keep every byte appended.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "console/vt/cursor_moves.h"
#include "console/vt/encoding.h"
#include "console/vt/output.h"
#include "console/vt/pens.h"

namespace {

/* From every kind of start (cursor known, its column not known, nothing
   known) to every cell, with and without the absolute moves along an axis. */
TEST(EncoderParts, AMovesCostIsTheBytesItWrites) {
    const struct { int row, column; } starts[] = {{1, 1}, {13, 40}, {25, 80}, {7, 0}, {0, 0}};
    auto shown = std::make_unique<vt::ShownScreen>();
    vt::InlineBytes<64> bytes;
    for (const bool axisMoves : {true, false}) {
        vt::EncoderSettings settings;
        settings.ansiBbs = !axisMoves;
        const vt::Encoding encoding = vt::Resolve(settings);
        ASSERT_EQ(encoding.axisMoves, axisMoves);
        for (const auto &start : starts) {
            shown->row = start.row;
            shown->column = start.column;
            for (int row = 1; row <= console::kScreenRows; ++row)
                for (int column = 1; column <= console::kScreenColumns; ++column) {
                    const vt::CursorMove move = vt::PlanMove(*shown, row, column, encoding);
                    bytes.Clear();
                    move.AppendTo(bytes);
                    ASSERT_EQ(move.Cost(), static_cast<int>(bytes.Size()))
                        << "from " << start.column << "," << start.row << " to " << column << "," << row
                        << (axisMoves ? "" : " without CHA and VPA") << ": " << std::string(bytes.View());
                }
        }
    }
}

/* Every dialect and colour mode, from a pen not known and from each of a
   few pens (bright and dark, blinking and not) to each of them. */
TEST(EncoderParts, APensCostIsTheBytesItsChangeWrites) {
    vt::ReportedColours reported{};
    reported.slot[1] = {true, {0xaaaa, 0, 0, 4}, "rgb:aaaa/0000/0000"};
    const struct {
        const char *name;
        vt::EncoderSettings settings;
    } dialects[] = {
        {"24-bit", {vt::ColourMode::TrueColour}},
        {"256 colours", {vt::ColourMode::Indexed256}},
        {"16 colours", {vt::ColourMode::Ansi16}},
        {"24-bit, a reported colour by its index",
         {.colours = vt::ColourMode::TrueColour, .reported = &reported, .reportsShown = true}},
        {"ANSI-BBS", {.ansiBbs = true}},
        {"the Linux console", {.linuxConsole = true}},
    };
    const vt::Pen pens[] = {{0xFFFFFF, 0, false}, {0xAA0000, 0x0000AA, true},
                            {7, 0, false},        {15, 4, false},
                            {9, 4, true},         {200, 17, false}};
    auto shown = std::make_unique<vt::ShownScreen>();
    vt::InlineBytes<64> bytes;
    for (const auto &dialect : dialects) {
        const vt::Encoding encoding = vt::Resolve(dialect.settings);
        for (int was = -1; was < static_cast<int>(std::size(pens)); ++was)
            for (const vt::Pen &pen : pens) {
                shown->penKnown = was >= 0;
                if (was >= 0) shown->currentPen = pens[was];
                const int cost = vt::PenCost(pen, encoding, *shown);
                bytes.Clear();
                vt::SetPen(pen, encoding, *shown, bytes);
                ASSERT_EQ(cost, static_cast<int>(bytes.Size()))
                    << dialect.name << ", from pen " << was << ": " << std::string(bytes.View());
                EXPECT_TRUE(shown->penKnown && shown->currentPen == pen) << dialect.name;
            }
    }
}

/* A buffer that outgrows its first storage moves on with every byte; a
   debug build stops there instead, as the first storage was meant to hold
   the worst case. */
TEST(EncoderParts, ABufferKeepsEveryBytePastItsFirstStorage) {
    std::string all;
    for (int k = 0; k < 40; ++k)
        all += "\x1b[" + std::to_string(k) + "C";
    const auto fill = [&all] {
        vt::InlineBytes<16> bytes;
        for (std::size_t at = 0; at < all.size(); at += 7)
            bytes.Append(std::string_view(all).substr(at, 7));
        bytes.AppendNumber(4294967295u);
        bytes.Append('!');
        return std::string(bytes.View());
    };
#ifdef NDEBUG
    EXPECT_EQ(fill(), all + "4294967295!");
#else
    EXPECT_DEATH(fill(), "past a first storage");
#endif
}

} // namespace
