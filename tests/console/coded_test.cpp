// The colour-code writer over a headless screen.

#include "console/coded.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/screen.h"

namespace {

using testsupport::ScreenNow;

struct CodedCase {
    const char *name;
    std::string_view text; /* Bytes given to WriteCoded. */
    int startColumn;       /* Cursor column before the call (row 3). */
    std::uint8_t startAttribute;
    std::string_view shown;      /* Characters expected from startColumn on. */
    std::string_view attributes; /* One hex digit pair per shown character. */
    int cursorColumn;            /* Cursor column after the call. */
    std::uint8_t attributeAfter;
};

// Attribute strings are read two hex digits per shown cell.
const CodedCase kCodedCases[] = {
    {"labels and prompt", "|07name|08:|15", 1, 0x07, "name:", "0707070708", 6, 0x0F},
    {"hex code sets blue background", "@X1F", 1, 0x07, "", "", 1, 0x1F},
    {"hex code with blink", "@X8Eab", 1, 0x07, "ab", "8E8E", 3, 0x8E},
    {"lower-case x is text", "@x1Fa", 1, 0x07, "@x1Fa", "0707070707", 6, 0x07},
    {"lower-case hex digit is text", "@X1f", 1, 0x07, "@X1f", "07070707", 5, 0x07},
    {"bar with digit and non-digit", "|1a", 1, 0x07, "|1a", "070707", 4, 0x07},
    {"bar with non-digit", "|a1", 1, 0x07, "|a1", "070707", 4, 0x07},
    {"bar with three digits", "|151", 1, 0x07, "1", "0F", 2, 0x0F},
    {"bar as last byte", "ab|", 1, 0x07, "ab|", "070707", 4, 0x07},
    {"bar as last but one byte", "a|1", 1, 0x07, "a|1", "070707", 4, 0x07},
    {"at sign with two bytes after it", "@X1", 1, 0x07, "@X1", "070707", 4, 0x07},
    {"decimal code cannot blink: 31 is white on blue", "|31x", 1, 0x07, "x", "1F", 2, 0x1F},
    {"decimal 99 sets 63h", "|99", 1, 0x07, "", "", 1, 99},
    {"empty text", "", 10, 0x07, "", "", 10, 0x07},
    {"codes only move nothing", "|12|04", 10, 0x07, "", "", 10, 0x04},
    {"carriage returns take no column", "\r|15zindle\r!", 5, 0x07, "zindle!", "0F0F0F0F0F0F0F", 12, 0x0F},
    {"line feed shows as its glyph", "a\nb", 1, 0x07, "a\nb", "070707", 4, 0x07},
    {"last character in column 80 keeps the cursor", "abcde", 76, 0x07, "abcde", "0707070707", 76, 0x07},
    {"characters past column 80 are dropped", "0123456789", 75, 0x07, "012345", "070707070707", 75, 0x07},
    {"a rejected code resumes right after the bar", "||15x", 1, 0x07, "|x", "070F", 3, 0x0F},
};

int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

TEST(WriteCoded, CasesTable) {
    for (const CodedCase &c : kCodedCases) {
        SCOPED_TRACE(c.name);
        headless::Reset();
        console::PlaceCursor(c.startColumn, 3);
        console::TextAttribute = c.startAttribute;
        console::WriteCoded(console::ShortText(c.text));
        EXPECT_EQ(ScreenNow().Text(c.startColumn, 3, static_cast<int>(c.shown.size())), c.shown);
        for (std::size_t k = 0; k < c.shown.size(); ++k) {
            const int expected = HexDigit(c.attributes[2 * k]) * 16 + HexDigit(c.attributes[2 * k + 1]);
            EXPECT_EQ(ScreenNow().Attr(c.startColumn + static_cast<int>(k), 3), expected) << "cell " << k;
        }
        // The cell after the text is untouched.
        const int after = c.startColumn + static_cast<int>(c.shown.size());
        if (after <= 80) {
            EXPECT_EQ(ScreenNow().Char(after, 3), ' ');
        }
        EXPECT_EQ(console::CursorColumn(), c.cursorColumn);
        EXPECT_EQ(console::CursorRow(), 3);
        EXPECT_EQ(console::TextAttribute, c.attributeAfter);
    }
}

TEST(WriteCoded, NeverScrollsOnTheLastRow) {
    headless::Reset();
    console::PlaceCursor(70, 25);
    console::WriteCoded("0123456789abc");
    EXPECT_EQ(ScreenNow().Text(70, 25, 11), "0123456789a");
    EXPECT_EQ(console::CursorRow(), 25);
    EXPECT_EQ(console::CursorColumn(), 70);
    EXPECT_EQ(ScreenNow().Char(1, 24), ' ');
}

TEST(WriteCoded, LongTextFromTheRightEdgeNeverWrapsOntoItsRow) {
    headless::Reset();
    console::PlaceCursor(80, 5);
    std::string text(255, 'z');
    console::WriteCoded(console::ShortText(text));
    EXPECT_EQ(ScreenNow().Char(80, 5), 'z');
    for (int column = 1; column < 80; ++column)
        ASSERT_EQ(ScreenNow().Char(column, 5), ' ') << column;
    EXPECT_EQ(ScreenNow().Char(80, 4), ' ');
}

TEST(WriteCodedLine, EndsAtTheStartOfTheNextRowAndScrollsOnRow25) {
    headless::Reset();
    console::PlaceCursor(10, 7);
    console::WriteCodedLine("|14hi");
    EXPECT_EQ(ScreenNow().Text(10, 7, 2), "hi");
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 8);

    console::PlaceCursor(1, 25);
    console::WriteCodedLine("last");
    EXPECT_EQ(ScreenNow().Text(1, 24, 4), "last");
    EXPECT_EQ(console::CursorRow(), 25);
    EXPECT_EQ(ScreenNow().Text(10, 6, 2), "hi");

    // A full text has no room for the appended carriage return; it still shows whole.
    headless::Reset();
    console::PlaceCursor(1, 2);
    console::WriteCodedLine(console::ShortText(std::string(255, 'q')));
    EXPECT_EQ(ScreenNow().Text(1, 2, 80), std::string(80, 'q'));
    EXPECT_EQ(console::CursorRow(), 3);
}

TEST(PutCellRun, ClipsAtTheScreenEdgeAndKeepsTheCursor) {
    struct RunCase {
        int column, row;
        std::string_view run;
        std::string_view rowAfter; /* Columns 75-80 of the row afterwards. */
    };
    const RunCase cases[] = {
        {78, 4, "abcdef", "   abc"}, {75, 4, "", "      "},  {81, 4, "abc", "      "},
        {75, 26, "abc", "      "},   {80, 4, "x", "     x"},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(std::string(c.run) + " at " + std::to_string(c.column));
        headless::Reset();
        console::PlaceCursor(3, 9);
        console::PutCellRun(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.row),
                            console::ShortText(c.run));
        EXPECT_EQ(ScreenNow().Text(75, 4, 6), c.rowAfter);
        EXPECT_EQ(console::CursorColumn(), 3);
        EXPECT_EQ(console::CursorRow(), 9);
    }
}

} // namespace
