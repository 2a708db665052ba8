// The answer line editor over a headless screen with scripted keys.

#include "console/editor.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/key_script.h"
#include "tests/support/screen.h"

namespace {

struct EditCase {
    const char *name;
    std::string_view start; /* Answer on entry. */
    int maxLength;
    int cursorAtEnd;
    int finishWhenFull;
    std::string_view keys;   /* Every key is read; the last one ends the editing. */
    std::string_view answer; /* Answer on return. */
    std::string_view field;  /* The field as drawn in the last cycle. */
};

// clang-format off
const EditCase kEditCases[] = {
    {"empty start shows fill and typing appends", "", 5, 1, 0, "ab<enter>", "ab", "ab..."},
    {"cursor at end of the starting text", "abc", 6, 1, 0, "d<enter>", "abcd", "abcd.."},
    {"cursor at start when not at end", "abc", 6, 0, 0, "d<enter>", "dabc", "dabc.."},
    {"home then type inserts at the front", "abc", 6, 1, 0, "<home>x<enter>", "xabc", "xabc.."},
    {"typing into a full answer is ignored", "abcde", 5, 1, 0, "zz<enter>", "abcde", "abcde"},
    {"full answer can still be edited", "abcde", 5, 1, 0, "<left><left><bs><enter>", "abde", "abde."},
    {"right stops at the end of the text", "ab", 5, 0, 0, "<right><right><right>z<enter>", "abz", "abz.."},
    {"left and backspace do nothing at the start", "ab", 5, 0, 0, "<left><bs>z<enter>", "zab", "zab.."},
    {"left from the second place reaches the first", "ab", 5, 1, 0, "<left><left>z<enter>", "zab", "zab.."},
    {"del does nothing at the end", "ab", 5, 1, 0, "<del><enter>", "ab", "ab..."},
    {"backspace in the middle pulls the rest left", "abcd", 6, 1, 0, "<left><bs><enter>", "abd", "abd..."},
    {"del removes the character under the cursor", "abcd", 6, 1, 0, "<home><del><enter>", "bcd", "bcd..."},
    {"del on the last character removes it", "abcd", 6, 1, 0, "<left><del><enter>", "abc", "abc..."},
    {"end after home", "abcd", 6, 1, 0, "<home><end>!<enter>", "abcd!", "abcd!."},
    {"ctrl+y empties the answer", "abcd", 6, 1, 0, "<ctrl-y><enter>", "", "......"},
    {"esc ends and keeps the text", "", 6, 1, 0, "hi<esc>", "hi", "hi...."},
    {"control characters never enter the answer", "", 6, 1, 0, "<ctrl-a><tab><10><ctrl-z><31><7>a<enter>", "a",
     "a....."},
    {"cp437 characters 128 to 255 are typed", "", 4, 1, 0, "<130><255><enter>", "\x82\xff", "\x82\xff.."},
    {"other extended keys do nothing", "ab", 4, 1, 0, "<up><alt-a>c<enter>", "abc", "abc."},
    {"finish when full ends at the last place", "", 3, 1, 1, "abc", "abc", "ab."},
    {"finish when full: end on a full text elsewhere ends", "abc", 3, 0, 1, "<end>", "abc", "abc"},
    {"finish when full: right up to the end ends", "abc", 3, 0, 1, "<right><right><right>", "abc", "abc"},
    {"finish when full: a typed key on a full field ends it", "abc", 3, 1, 1, "z", "abc", "abc"},
};
// clang-format on

TEST(EditAnswer, CasesTable) {
    for (const EditCase &c : kEditCases) {
        SCOPED_TRACE(c.name);
        headless::HeadlessMachine &machine = headless::Reset();
        testsupport::QueueKeys(machine, c.keys);
        console::ShortText answer(c.start);
        console::PlaceCursor(10, 5);
        console::EditAnswer(static_cast<std::uint8_t>(c.maxLength), 15, 8, answer, '.',
                            static_cast<std::uint8_t>(c.cursorAtEnd),
                            static_cast<std::uint8_t>(c.finishWhenFull));
        EXPECT_EQ(machine.failure, "");
        EXPECT_EQ(machine.nextKeyIndex, machine.keys.size()) << "every key read, the last one ended it";
        EXPECT_EQ(answer.View(), c.answer);
        const testsupport::Screen now = testsupport::ScreenNow();
        EXPECT_EQ(now.Text(10, 5, c.maxLength), c.field);
        EXPECT_EQ(now.Char(10 + c.maxLength, 5), ' ') << "nothing drawn behind the field";
        EXPECT_EQ(console::CursorColumn(), 1);
        EXPECT_EQ(console::CursorRow(), 6);
        EXPECT_EQ(console::Console.cursorShape.start, console::kUnderlineCursor.start);
        EXPECT_EQ(console::TextAttribute & 0x0F, 8) << "foreground left at the fill colour";
    }
}

TEST(EditAnswer, DrawsTextAndFillInTheirColoursAndShowsTheCursorAtTheInsertionPoint) {
    headless::HeadlessMachine &machine = headless::Reset();
    machine.logWaits = true;
    console::TextAttribute = 0x10; // Blue background stays under both colours.
    console::ShortText answer("abc");
    console::PlaceCursor(20, 25);
    // Home, then Enter: the cycle before Enter shows the cursor on the first character.
    testsupport::QueueKeys(machine, "<home><enter>");
    console::EditAnswer(5, 14, 7, answer, '_', 1, 0);
    const std::vector<testsupport::Waited> reads = testsupport::Waits(machine, testsupport::Wait::KeyRead);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].cursorColumn, 23) << "behind the starting text";
    EXPECT_EQ(reads[2].cursorColumn, 20) << "on the first character after Home";
    EXPECT_TRUE(reads[2].cursorShown);
    const testsupport::Screen now = testsupport::ScreenNow();
    EXPECT_EQ(now.Text(20, 24, 5), "abc__") << "the line break on row 25 scrolled the field up";
    EXPECT_EQ(now.Attr(20, 24), 0x1E);
    EXPECT_EQ(now.Attr(22, 24), 0x1E);
    EXPECT_EQ(now.Attr(23, 24), 0x17);
    EXPECT_EQ(console::CursorRow(), 25);
    EXPECT_EQ(console::CursorColumn(), 1);
}

} // namespace
