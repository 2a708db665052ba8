// The ANSI escape interpreter over a headless screen.

#include "ansi/ansi.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/screen.h"

namespace {

using testsupport::ScreenNow;

/* The texts in these tests are written with \x1b for ESC. */
void Feed(std::string_view text) { ansi::AnsiFeedText(console::ShortText(text)); }

struct Cursor {
    int column, row;
    friend bool operator==(const Cursor &, const Cursor &) = default;
};
std::ostream &operator<<(std::ostream &out, const Cursor &c) { return out << c.column << "," << c.row; }
Cursor CursorNow() { return {console::CursorColumn(), console::CursorRow()}; }

std::string BlankScreenText() {
    std::string blank;
    for (int row = 0; row < console::kScreenRows; ++row)
        blank += std::string(console::kScreenColumns, ' ') + "\n";
    return blank;
}

/* A printable form of a sequence for failure messages. */
std::string Shown(std::string_view text) {
    std::string out;
    for (char c : text)
        out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return out;
}

// ---------------------------------------------------------------------------
// Graphic rendition: the table of results, each row from its own start.

struct RenditionStep {
    const char *text;
    std::uint8_t attribute; /* TextAttribute after the text. */
};

struct RenditionCase {
    std::uint8_t startAttribute;
    std::int16_t startLastColour;
    RenditionStep steps[2];  /* The second is used when its text is set. */
    std::int16_t lastColour; /* After the last step. */
    bool bold, blink;        /* After the last step. */
};

const RenditionCase kRenditionCases[] = {
    {0x07, 7, {{"\x1b[0m", 0x07}}, 7, false, false},
    {0x07, 7, {{"\x1b[0;1m", 0x0F}}, 7, true, false},
    {0x07, 7, {{"\x1b[0;31m", 0x04}}, 1, false, false},
    // "Background unchanged": shown from a blue background.
    {0x17, 7, {{"\x1b[1;31m", 0x1C}}, 1, true, false},
    {0x17, 7, {{"\x1b[31;1m", 0x14}}, 1, true, false},
    // A lone 1 brightens the current colour at once.
    {0x07, 7, {{"\x1b[31m", 0x04}, {"\x1b[1m", 0x0C}}, 1, true, false},
    {0x07, 7, {{"\x1b[0;31m", 0x04}, {"\x1b[1;41m", 0x4C}}, 1, true, false},
    {0x07, 7, {{"\x1b[m", 0x0F}}, 7, false, false},
    {0x07, 7, {{"\x1b[J", 0x0F}}, 7, false, false},
    // Right after program start LastColour is 0: the bright form is dark grey.
    {0x07, 0, {{"\x1b[m", 0x08}}, 0, false, false},
    // 5 alone shows nothing; the next colour number is drawn blinking.
    {0x07, 7, {{"\x1b[5m", 0x07}, {"\x1b[31m", 0x84}}, 1, false, true},
    {0x07, 7, {{"\x1b[5;31m", 0x84}}, 1, false, true},
    {0x07, 7, {{"\x1b[0;5m", 0x87}}, 7, false, true},
    {0x07, 7, {{"\x1b[0;1;5m", 0x0F}}, 7, true, true},
    {0x07, 7, {{"\x1b[44;0m", 0x17}}, 7, false, false},
    {0x07, 7, {{"\x1b[34;0m", 0x01}}, 4, false, false},
    {0x07, 7, {{"\x1b[3141m", 0x44}}, 1, false, false},
    {0x07, 7, {{"\x1b[100m", 0x07}}, 7, false, false},
    // An ESC after the bracket is part of the same sequence: 31, then 0.
    {0x07, 7, {{"\x1b[31\x1b[0m", 0x04}}, 1, false, false},
    // Two ESC in a row: the first is abandoned, the second starts the sequence.
    {0x07, 7, {{"\x1b\x1b[31m", 0x04}}, 1, false, false},
};

TEST(AnsiGraphicRendition, ResultsTable) {
    for (const RenditionCase &c : kRenditionCases) {
        SCOPED_TRACE(Shown(c.steps[0].text) + (c.steps[1].text ? " then " + Shown(c.steps[1].text) : ""));
        headless::Reset();
        console::TextAttribute = c.startAttribute;
        ansi::AnsiState.lastColour = c.startLastColour;
        for (const RenditionStep &step : c.steps) {
            if (step.text == nullptr) break;
            Feed(step.text);
            EXPECT_EQ(int{console::TextAttribute}, int{step.attribute}) << "after " << Shown(step.text);
        }
        EXPECT_EQ(ansi::AnsiState.lastColour, c.lastColour);
        EXPECT_EQ(ansi::AnsiState.bold, c.bold);
        EXPECT_EQ(ansi::AnsiState.blink, c.blink);
        EXPECT_FALSE(ansi::AnsiState.collecting);
        EXPECT_FALSE(ansi::AnsiState.resetSeen || ansi::AnsiState.styleTouched ||
                     ansi::AnsiState.foregroundGiven || ansi::AnsiState.backgroundGiven)
            << "the per-sequence flags outlived their sequence";
        EXPECT_EQ(ScreenNow().Char(1, 1), ' ') << "a sequence wrote text";
    }
}

TEST(AnsiGraphicRendition, OnlyTheNumberTwoClearsInEitherForm) {
    const struct {
        const char *text;
        bool clears;
    } cases[] = {{"\x1b[2J", true}, {"\x1b[2m", true},  {"\x1b[1;2m", true},
                 {"\x1b[J", false}, {"\x1b[0J", false}, {"\x1b[22J", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(Shown(c.text));
        headless::Reset();
        console::TextAttribute = 0x1E;
        console::PlaceCursor(5, 5);
        console::WriteText("xy");
        Feed(c.text);
        if (c.clears) {
            EXPECT_EQ(ScreenNow().Char(5, 5), ' ');
            EXPECT_EQ(ScreenNow().Attr(80, 25), 0x1E) << "cleared in the attribute of that moment";
            EXPECT_EQ(CursorNow(), (Cursor{1, 1}));
        } else {
            EXPECT_EQ(ScreenNow().Text(5, 5, 2), "xy");
            EXPECT_EQ(CursorNow(), (Cursor{7, 5}));
        }
    }
}

// ---------------------------------------------------------------------------
// Cursor sequences.

struct CursorCase {
    Cursor start;
    const char *text;
    Cursor end;
};

const CursorCase kCursorMoves[] = {
    {{20, 10}, "\x1b[60C", {80, 10}},
    {{20, 10}, "\x1b[61C", {20, 10}}, // past the edge: ignored, not clamped
    {{20, 10}, "\x1b[19D", {1, 10}},
    {{20, 10}, "\x1b[20D", {20, 10}},
    {{30, 10}, "\x1b[255D", {5, 10}}, // a number has at most two digits: 25
    {{25, 10}, "\x1b[255D", {25, 10}},
    {{20, 10}, "\x1b[0C", {20, 10}},
    {{20, 10}, "\x1b[C", {21, 10}}, // no digits: a count of 1
    {{20, 1}, "\x1b[A", {20, 1}},
    {{20, 2}, "\x1b[A", {20, 1}},
    {{20, 25}, "\x1b[B", {20, 25}},
    {{20, 10}, "\x1b[15B", {20, 25}},
    {{20, 10}, "\x1b[16B", {20, 10}},
    {{20, 10}, "\x1b[9A", {20, 1}},
    {{20, 10}, "\x1b[10A", {20, 10}},
    {{20, 10}, "\x1b[3;7A", {20, 7}}, // what follows the count is ignored
    // Cursor position: row, separator (any byte), column.
    {{20, 10}, "\x1b[5;10H", {10, 5}},
    {{20, 10}, "\x1b[H", {1, 1}},
    {{20, 10}, "\x1b[f", {1, 1}},
    {{20, 10}, "\x1b[;5H", {5, 1}},
    {{20, 10}, "\x1b[5;H", {1, 5}},
    {{20, 10}, "\x1b[100;5H", {1, 10}}, // row 10; the third digit is the separator
    {{20, 10}, "\x1b[123H", {1, 12}},
    {{20, 10}, "\x1b[7x33f", {33, 7}},
    {{20, 10}, "\x1b[7;335f", {33, 7}},
    {{20, 10}, "\x1b[0;0H", {20, 10}},
    {{20, 10}, "\x1b[30;90f", {20, 10}},
    {{20, 10}, "\x1b[25;80H", {80, 25}},
};

TEST(AnsiCursor, MovesAndPositions) {
    for (const CursorCase &c : kCursorMoves) {
        SCOPED_TRACE(Shown(c.text) + " from " + std::to_string(c.start.column) + "," +
                     std::to_string(c.start.row));
        headless::Reset();
        console::PlaceCursor(c.start.column, c.start.row);
        Feed(c.text);
        EXPECT_EQ(CursorNow(), c.end);
        EXPECT_EQ(ScreenNow().AllText(), BlankScreenText()) << "a cursor sequence wrote text";
    }
}

TEST(AnsiCursor, SaveAndRestore) {
    headless::Reset();
    console::PlaceCursor(30, 12);
    Feed("\x1b[u");
    EXPECT_EQ(CursorNow(), (Cursor{30, 12})) << "restore before any save";

    Feed("\x1b[s");
    EXPECT_EQ(ansi::AnsiState.savedColumn, 30);
    EXPECT_EQ(ansi::AnsiState.savedRow, 12);
    Feed("some text\r\n\x1b[5;5H");
    Feed("\x1b[u");
    EXPECT_EQ(CursorNow(), (Cursor{30, 12}));
    Feed("!");
    EXPECT_EQ(ScreenNow().Char(30, 12), '!');
}

// ---------------------------------------------------------------------------
// Tabs, form feed, control bytes.

TEST(AnsiText, TabStopsAreMultiplesOfEight) {
    const struct {
        Cursor start, end;
    } cases[] = {{{1, 3}, {8, 3}},   {{8, 3}, {16, 3}}, {{9, 3}, {16, 3}},
                 {{79, 3}, {80, 3}}, {{80, 3}, {8, 4}}, {{73, 3}, {80, 3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        headless::Reset();
        console::PlaceCursor(c.start.column, c.start.row);
        console::TextAttribute = 0x4F;
        Feed("\t");
        EXPECT_EQ(CursorNow(), c.end);
        EXPECT_EQ(ScreenNow().Attr(c.start.column, c.start.row), 0x4F) << "the tab writes spaces";
    }
}

TEST(AnsiText, TabFromTheLastCellScrollsTheScreen) {
    headless::Reset();
    console::PlaceCursor(1, 25);
    console::WriteText("bottom");
    console::PlaceCursor(80, 25);
    Feed("\t");
    EXPECT_EQ(CursorNow(), (Cursor{8, 25}));
    EXPECT_EQ(ScreenNow().Text(1, 24, 6), "bottom");
}

TEST(AnsiText, FormFeedAndTabInsideASequenceActAndTheSequenceGoesOn) {
    headless::Reset();
    console::WriteText("old");
    console::PlaceCursor(10, 10);
    Feed("\x1b[3\f1m");
    EXPECT_EQ(ScreenNow().Char(1, 1), ' ') << "form feed cleared the screen";
    EXPECT_EQ(console::TextAttribute, 0x04) << "the sequence went on to 31";
    EXPECT_FALSE(ansi::AnsiState.collecting);

    console::PlaceCursor(1, 5);
    Feed("\x1b[4\t2mX");
    EXPECT_EQ(ScreenNow().Char(8, 5), 'X') << "the tab wrote its spaces";
    EXPECT_EQ(ScreenNow().Attr(8, 5), 0x24) << "the sequence went on to 42";
}

TEST(AnsiText, ControlBytesOutsideSequencesAreTeletype) {
    headless::HeadlessMachine &machine = headless::Reset();
    Feed("ab\bc\r\nd\a");
    EXPECT_EQ(ScreenNow().Text(1, 1, 2), "ac");
    EXPECT_EQ(ScreenNow().Char(1, 2), 'd');
    EXPECT_EQ(machine.beeps, 1);
    // SO outside a sequence is just a glyph.
    Feed("\x0e");
    EXPECT_EQ(ScreenNow().Char(2, 2), 0x0e);
}

// ---------------------------------------------------------------------------
// Collection: abandoned, dropped, continued, overflowing sequences.

TEST(AnsiCollection, EscapeWithoutBracketVanishesAndClearsBoldAndBlink) {
    headless::Reset();
    Feed("\x1b[1;5m");
    ASSERT_TRUE(ansi::AnsiState.bold && ansi::AnsiState.blink);
    Feed("\x1bX");
    EXPECT_EQ(ScreenNow().Char(1, 1), 'X');
    EXPECT_EQ(CursorNow(), (Cursor{2, 1}));
    EXPECT_FALSE(ansi::AnsiState.bold);
    EXPECT_FALSE(ansi::AnsiState.blink);
    EXPECT_FALSE(ansi::AnsiState.collecting);
}

TEST(AnsiCollection, CarriageReturnDropsTheSequenceWithoutOutput) {
    headless::Reset();
    console::PlaceCursor(10, 3);
    Feed("\x1b[3\r");
    EXPECT_FALSE(ansi::AnsiState.collecting);
    EXPECT_TRUE(ansi::AnsiState.sequenceText.empty());
    EXPECT_EQ(CursorNow(), (Cursor{10, 3})) << "the CR was part of the sequence, not output";
    Feed("\x1b[0;31mx");
    EXPECT_EQ(ScreenNow().Char(10, 3), 'x');
    EXPECT_EQ(ScreenNow().Attr(10, 3), 0x04);
}

TEST(AnsiCollection, AFinalLetterThatIsNoTerminatorRunsOnToTheNextOne) {
    headless::Reset();
    console::PlaceCursor(40, 12);
    Feed("\x1b[KHello");
    EXPECT_EQ(ScreenNow().Text(1, 1, 4), "ello");
    EXPECT_EQ(ScreenNow().Char(40, 12), ' ');
    EXPECT_EQ(CursorNow(), (Cursor{5, 1}));
}

TEST(AnsiCollection, ASequenceSplitOverTwoTextsWorksAsOne) {
    headless::Reset();
    Feed("\x1b[");
    Feed("");
    Feed("1;3");
    EXPECT_TRUE(ansi::AnsiState.collecting);
    EXPECT_EQ(ScreenNow().Char(1, 1), ' ');
    Feed("1mX");
    EXPECT_EQ(ScreenNow().Char(1, 1), 'X');
    EXPECT_EQ(ScreenNow().Attr(1, 1), 0x0C);
}

TEST(AnsiCollection, AnEmptyTextChangesNothing) {
    headless::Reset();
    console::PlaceCursor(7, 7);
    const ansi::AnsiStateRecord before = ansi::AnsiState;
    Feed("");
    EXPECT_EQ(CursorNow(), (Cursor{7, 7}));
    EXPECT_EQ(ansi::AnsiState.collecting, before.collecting);
    EXPECT_EQ(ansi::AnsiState.lastColour, before.lastColour);
    EXPECT_EQ(console::TextAttribute, 0x07);
}

TEST(AnsiCollection, OverflowPast255BytesIsShownAsTextWithALineBreak) {
    headless::Reset();
    // ESC [ and 298 digits and separators, then the terminator: only the
    // first 255 bytes are kept, the m is dropped with the rest.
    std::string sequence = "\x1b[";
    while (sequence.size() < 300)
        sequence += "1;";
    sequence += "m";
    for (std::size_t at = 0; at < sequence.size(); at += 100)
        Feed(sequence.substr(at, 100));

    EXPECT_FALSE(ansi::AnsiState.collecting);
    EXPECT_TRUE(ansi::AnsiState.sequenceText.empty());
    EXPECT_FALSE(ansi::AnsiState.bold) << "the numbers were never applied";
    EXPECT_EQ(ScreenNow().Char(1, 1), 0x1b) << "ESC shows as its glyph";
    EXPECT_EQ(ScreenNow().Text(2, 1, 79), sequence.substr(1, 79));
    EXPECT_EQ(ScreenNow().Text(1, 2, 80), sequence.substr(80, 80));
    EXPECT_EQ(ScreenNow().Text(1, 3, 80), sequence.substr(160, 80));
    EXPECT_EQ(ScreenNow().Text(1, 4, 15), sequence.substr(240, 15));
    EXPECT_EQ(ScreenNow().Char(16, 4), ' ') << "no byte past the 255th is shown";
    EXPECT_EQ(CursorNow(), (Cursor{1, 5})) << "followed by a line break";
    Feed("ok");
    EXPECT_EQ(ScreenNow().Text(1, 5, 2), "ok");
}

} // namespace
