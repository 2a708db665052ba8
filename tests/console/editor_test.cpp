// The answer line editor over a headless screen with scripted keys.

#include "console/editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"

namespace {

using console::kScanDel;
using console::kScanEnd;
using console::kScanHome;
using console::kScanLeft;
using console::kScanRight;
using console::kScanUp;

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCtrlY = 25;

/* A key script: plain bytes, with X(scan) for an extended key. */
struct Key {
    std::uint8_t first;
    std::uint8_t scan;
};
constexpr Key X(std::uint8_t scan) { return {0, scan}; }
constexpr Key K(std::uint8_t byte) { return {byte, 0}; }

std::vector<Key> Typed(std::string_view text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(K(static_cast<std::uint8_t>(c)));
    return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct EditCase {
    const char *name;
    std::string_view start;     /* Answer on entry. */
    int maxLength;
    int cursorAtEnd;
    int finishWhenFull;
    std::vector<Key> keys;      /* Every key is read; the last one ends the editing. */
    std::string_view answer;    /* Answer on return. */
    std::string_view field;     /* The field as drawn in the last cycle. */
};

const EditCase kEditCases[] = {
    {"empty start shows fill and typing appends", "", 5, 1, 0, Typed("ab") + std::vector{K(kEnter)}, "ab",
     "ab..."},
    {"cursor at end of the starting text", "abc", 6, 1, 0, Typed("d") + std::vector{K(kEnter)}, "abcd",
     "abcd.."},
    {"cursor at start when not at end", "abc", 6, 0, 0, Typed("d") + std::vector{K(kEnter)}, "dabc",
     "dabc.."},
    {"home then type inserts at the front", "abc", 6, 1, 0, std::vector{X(kScanHome), K('x'), K(kEnter)},
     "xabc", "xabc.."},
    {"typing into a full answer is ignored", "abcde", 5, 1, 0, Typed("zz") + std::vector{K(kEnter)},
     "abcde", "abcde"},
    {"full answer can still be edited", "abcde", 5, 1, 0,
     std::vector{X(kScanLeft), X(kScanLeft), K(kBackspace), K(kEnter)}, "abde", "abde."},
    {"right stops at the end of the text", "ab", 5, 0, 0,
     std::vector{X(kScanRight), X(kScanRight), X(kScanRight), K('z'), K(kEnter)}, "abz", "abz.."},
    {"left and backspace do nothing at the start", "ab", 5, 0, 0,
     std::vector{X(kScanLeft), K(kBackspace), K('z'), K(kEnter)}, "zab", "zab.."},
    {"del does nothing at the end", "ab", 5, 1, 0, std::vector{X(kScanDel), K(kEnter)}, "ab", "ab..."},
    {"backspace in the middle pulls the rest left", "abcd", 6, 1, 0,
     std::vector{X(kScanLeft), K(kBackspace), K(kEnter)}, "abd", "abd..."},
    {"del removes the character under the cursor", "abcd", 6, 1, 0,
     std::vector{X(kScanHome), X(kScanDel), K(kEnter)}, "bcd", "bcd..."},
    {"end after home", "abcd", 6, 1, 0, std::vector{X(kScanHome), X(kScanEnd), K('!'), K(kEnter)}, "abcd!",
     "abcd!."},
    {"ctrl+y empties the answer", "abcd", 6, 1, 0, std::vector{K(kCtrlY), K(kEnter)}, "", "......"},
    {"esc ends and keeps the text", "", 6, 1, 0, Typed("hi") + std::vector{K(kEsc)}, "hi", "hi...."},
    {"control characters never enter the answer", "", 6, 1, 0,
     std::vector{K(1), K(9), K(10), K(26), K(31), K(7), K('a'), K(kEnter)}, "a", "a....."},
    {"cp437 characters 128 to 255 are typed", "", 4, 1, 0, std::vector{K(130), K(255), K(kEnter)},
     "\x82\xff", "\x82\xff.."},
    {"other extended keys do nothing", "ab", 4, 1, 0, std::vector{X(kScanUp), X(30), K('c'), K(kEnter)},
     "abc", "abc."},
    {"finish when full ends at the last place", "", 3, 1, 1, Typed("abc"), "abc", "ab."},
    {"finish when full: end on a full text elsewhere ends", "abc", 3, 0, 1, std::vector{X(kScanEnd)}, "abc",
     "abc"},
    {"finish when full: right up to the end ends", "abc", 3, 0, 1,
     std::vector{X(kScanRight), X(kScanRight), X(kScanRight)}, "abc", "abc"},
    {"finish when full: a typed key on a full field ends it", "abc", 3, 1, 1, Typed("z"), "abc", "abc"},
};

TEST(EditAnswer, CasesTable) {
    for (const EditCase &c : kEditCases) {
        SCOPED_TRACE(c.name);
        headless::HeadlessMachine &machine = headless::Reset();
        for (const Key &key : c.keys) {
            machine.keys.push_back(key.first);
            if (key.first == 0) machine.keys.push_back(key.scan);
        }
        console::ShortText answer(c.start);
        console::PlaceCursor(10, 5);
        console::EditAnswer(static_cast<std::uint8_t>(c.maxLength), 15, 8, answer, '.',
                            static_cast<std::uint8_t>(c.cursorAtEnd), static_cast<std::uint8_t>(c.finishWhenFull));
        EXPECT_EQ(machine.failure, "");
        EXPECT_EQ(machine.nextKeyIndex, machine.keys.size()) << "every key read, the last one ended it";
        EXPECT_EQ(answer.View(), c.answer);
        EXPECT_EQ(headless::TextAt(10, 5, c.maxLength), c.field);
        EXPECT_EQ(headless::CharAt(10 + c.maxLength, 5), ' ') << "nothing drawn behind the field";
        EXPECT_EQ(console::CursorColumn(), 1);
        EXPECT_EQ(console::CursorRow(), 6);
        EXPECT_EQ(console::Console.cursorShape.start, console::kUnderlineCursor.start);
        EXPECT_EQ(console::TextAttribute & 0x0F, 8) << "foreground left at the fill colour";
    }
}

TEST(EditAnswer, DrawsTextAndFillInTheirColoursAndShowsTheCursorAtTheInsertionPoint) {
    headless::HeadlessMachine &machine = headless::Reset();
    console::TextAttribute = 0x10; // Blue background stays under both colours.
    console::ShortText answer("abc");
    console::PlaceCursor(20, 25);
    // Home, then Enter: the cycle before Enter shows the cursor on the first character.
    machine.keys = {0, kScanHome, kEnter};
    console::EditAnswer(5, 14, 7, answer, '_', 1, 0);
    ASSERT_EQ(machine.cursorAtReads.size(), 3u);
    EXPECT_EQ(machine.cursorAtReads[0].column, 23) << "behind the starting text";
    EXPECT_EQ(machine.cursorAtReads[2].column, 20) << "on the first character after Home";
    EXPECT_TRUE(machine.cursorAtReads[2].visible);
    EXPECT_EQ(headless::TextAt(20, 24, 5), "abc__") << "the line break on row 25 scrolled the field up";
    EXPECT_EQ(headless::AttrAt(20, 24), 0x1E);
    EXPECT_EQ(headless::AttrAt(22, 24), 0x1E);
    EXPECT_EQ(headless::AttrAt(23, 24), 0x17);
    EXPECT_EQ(console::CursorRow(), 25);
    EXPECT_EQ(console::CursorColumn(), 1);
}

} // namespace
