// The form: every key of the form as the person uses it, on whole runs of
// the program, and the field editor's own rules on single calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "tests/zindle/scenario.h"
#include "zindle/form.h"
#include "zindle/zindle.h"

namespace {

using namespace scenario;

class Form : public ZindleRun {};

TEST_F(Form, StartsOnFieldOneWithEveryFieldEmpty) {
    RunUntilWaiting("");
    ExpectField(1, "", Style::Current);
    ExpectOthersPlain(1, {});
    const Cursor at = CursorAtWait();
    EXPECT_EQ(at.column, 12);
    EXPECT_EQ(at.row, 11);
    EXPECT_TRUE(at.visible);
    EXPECT_EQ(ScreenNow().Text(63, 14, 11), "esc to save");
    EXPECT_EQ(ScreenNow().Text(62, 15, 14), "alt/a to abort");
}

struct EditingCase {
    const char *name;
    std::string keys;  /* Typed into field 1. */
    std::string value; /* What field 1 holds and shows. */
    int cursorColumn;  /* Where the cursor waits for the next key. */
};
void PrintTo(const EditingCase &c, std::ostream *os) { *os << c.name; }

const std::string kFullHandle(29, 'h');

// clang-format off
const EditingCase kEditingCases[] = {
    {"characters are inserted", "abc", "abc", 15},
    {"backspace removes the character left of the cursor", "abc<bs>", "ab", 14},
    {"backspace in the middle pulls the rest left", "abcd<left><bs>", "abd", 14},
    {"del removes the character under the cursor", "abc<home><del>", "bc", 12},
    {"left and right move the insertion point", "abc<left><left><right>x", "abxc", 15},
    {"home and end", "abc<home><<<end>>", "<abc>", 17},
    {"ctrl+y empties the field", "abc<ctrl-y>", "", 12},
    {"other control bytes and extended keys do nothing",
     "a<tab><ctrl-a><31><f1><ins>b", "ab", 14},
    {"characters 128 to 255 are kept", "<128><225><255>", "\x80\xe1\xff", 15},
    {"a full field takes no more", kFullHandle + "z", kFullHandle, 41},
    {"a plain H is a character, not Up", "HP", "HP", 14},
};
// clang-format on

class FormEditing : public ZindleRun, public ::testing::WithParamInterface<EditingCase> {};

TEST_P(FormEditing, EditsTheCurrentFieldInPlace) {
    const EditingCase &c = GetParam();
    RunUntilWaiting(c.keys);
    EXPECT_EQ(FieldAtWait(), 1);
    EXPECT_EQ(CursorAtWait().column, c.cursorColumn);
    EXPECT_EQ(zindle::FieldValues[0].Str(), c.value);
    ExpectField(1, c.value, Style::Current);
    ExpectOthersPlain(1, {});
}

INSTANTIATE_TEST_SUITE_P(Zindle, FormEditing, ::testing::ValuesIn(kEditingCases), CaseName());

TEST_F(Form, EnterMovesOnAndTheFieldLeftShowsPlainWithItsDotsBack) {
    RunUntilWaiting("abcd<bs><enter>");
    EXPECT_EQ(FieldAtWait(), 2);
    EXPECT_EQ(CursorAtWait().column, 10);
    ExpectField(1, "abc", Style::Plain);
    ExpectField(2, "", Style::Current);
}

TEST_F(Form, AFieldEnteredAgainHasTheCursorBehindItsText) {
    RunUntilWaiting("abc<enter>xy<up>");
    EXPECT_EQ(FieldAtWait(), 1);
    EXPECT_EQ(CursorAtWait().column, 15);
    ExpectField(1, "abc", Style::Current);
    ExpectField(2, "xy", Style::Plain);
}

struct NavigationCase {
    const char *name;
    std::string keys;
    int field;                       /* Being edited when the script ends. */
    std::vector<std::string> values; /* Every field's value by then. */
};
void PrintTo(const NavigationCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const NavigationCase kNavigationCases[] = {
    {"down goes to the next field", "<down>", 2, {}},
    {"up on field 1 goes to field 15", "<up>", 15, {}},
    {"up goes to the previous field", "<down><down><down><up>", 3, {}},
    {"down on field 15 goes to field 1", Repeat("<down>", 15), 1, {}},
    {"enter on field 15 goes to field 1", Repeat("<enter>", 15), 1, {}},
    {"down from field 15 reached by up", "<up><down>", 1, {}},
    {"pgdn goes to field 15", "<pgdn>", 15, {}},
    {"pgdn on field 15 does nothing and the editing goes on", "<pgdn><pgdn>x", 15,
     {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "x"}},
    {"pgup goes to field 1", "<down><down><down><down><down><pgup>", 1, {}},
    {"pgup on field 1 does nothing and the editing goes on", "<pgup>x", 1, {"x"}},
    {"values stay when a field is left by any key", "a<down>b<pgdn>c<up>", 14,
     {"a", "b", "", "", "", "", "", "", "", "", "", "", "", "", "c"}},
};
// clang-format on

class FormNavigation : public ZindleRun, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(FormNavigation, MovesBetweenTheFields) {
    const NavigationCase &c = GetParam();
    RunUntilWaiting(c.keys);
    EXPECT_EQ(FieldAtWait(), c.field);
    EXPECT_EQ(zindle::CurrentField, c.field);
    const std::string value = c.field <= static_cast<int>(c.values.size()) ? c.values[c.field - 1] : "";
    ExpectField(c.field, value, Style::Current);
    ExpectOthersPlain(c.field, c.values);
}

INSTANTIATE_TEST_SUITE_P(Zindle, FormNavigation, ::testing::ValuesIn(kNavigationCases), CaseName());

const std::string kVoice = "555-123-4567"; // twelve characters: field 3 is full

TEST_F(Form, VoiceAndAgeMoveOnByThemselvesWhenFull) {
    const std::string voice = "<enter><enter>" + kVoice;
    RunUntilWaiting(voice);
    EXPECT_EQ(FieldAtWait(), 4);
    ExpectField(3, kVoice, Style::Plain);
    ExpectField(4, "", Style::Current);

    RunUntilWaiting(voice + "42");
    EXPECT_EQ(FieldAtWait(), 5);
    ExpectField(4, "42", Style::Plain);
    ExpectField(5, "", Style::Current);
}

struct FullAgainCase {
    const char *name;
    std::string keys; /* On the full field 3, entered again with Up Up from field 5. */
    int field;        /* Being edited afterwards. */
};
void PrintTo(const FullAgainCase &c, std::ostream *os) { *os << c.name; }

// Back on a full field 3 the cursor stands behind the text, at its last
// place: any key after which it is still there ends the field.
// clang-format off
const FullAgainCase kFullAgainCases[] = {
    {"a typed character, not stored", "z", 4},
    {"end", "<end>", 4},
    {"left, then right back to the end", "<left><right>", 4},
    {"left alone", "<left>", 3},
    {"home, then a character that does not fit", "<home>z", 3},
    {"esc ends the form without moving on", "<esc>", 0},
};
// clang-format on

class FullFieldAgain : public ZindleRun, public ::testing::WithParamInterface<FullAgainCase> {};

TEST_P(FullFieldAgain, MovesOnAtTheFirstKeyThatLeavesTheCursorAtItsEnd) {
    const FullAgainCase &c = GetParam();
    const std::string backOnFullVoice = "<enter><enter>" + kVoice + "42<up><up>";
    RunUntilWaiting(backOnFullVoice);
    ASSERT_EQ(FieldAtWait(), 3);
    EXPECT_EQ(CursorAtWait().column, 25);

    RunUntilWaiting(backOnFullVoice + c.keys);
    EXPECT_EQ(FieldAtWait(), c.field);
    EXPECT_EQ(zindle::FieldValues[2].Str(), kVoice);
    EXPECT_EQ(zindle::FieldValues[3].Str(), "42");
}

INSTANTIATE_TEST_SUITE_P(Zindle, FullFieldAgain, ::testing::ValuesIn(kFullAgainCases), CaseName());

TEST_F(Form, EscEndsTheFormWithASaveRequestAndKeepsTheText) {
    RunUntilWaiting("<enter><enter>55<esc>");
    EXPECT_TRUE(zindle::SaveRequested);
    EXPECT_FALSE(zindle::AbortRequested);
    EXPECT_EQ(zindle::FieldValues[2].Str(), "55");
    // The abbreviation prompt waits; every field shows plain.
    EXPECT_EQ(ScreenNow().Text(62, 15, 12), "abbreviation");
    ExpectOthersPlain(0, {"", "", "55"});
}

TEST_F(Form, AltAEndsTheFormWithAnAbortWhateverWasTyped) {
    EXPECT_EQ(RunToEnd("abc<down>de<alt-a>"), 0);
    EXPECT_TRUE(zindle::AbortRequested);
    EXPECT_FALSE(zindle::SaveRequested);
    EXPECT_EQ(zindle::FieldValues[1].Str(), "de");
    EXPECT_EQ(ScreenNow().Text(1, 1, 17), "zindle aborted...");
    EXPECT_TRUE(Files().empty());
}

/* The field editor on its own: what each key does to the run state, and
   whether the call returns at once or through its line break. */
struct RunFlags {
    int currentField;
    bool saveRequested;
    bool abortRequested;
};

struct EditFieldCase {
    const char *name;
    RunFlags before;
    std::string_view start; /* The answer on entry. */
    int finishWhenFull;
    std::string keys;
    RunFlags after;
    int cursorColumn, cursorRow; /* Where the call leaves the cursor. */
};
void PrintTo(const EditFieldCase &c, std::ostream *os) { *os << c.name; }

// The field is 4 places at column 20 of row 11. The form's
// fields are all empty, so a redraw of the values leaves the cursor at
// 33,23 and the line break after it at 1,24; a line break straight from the
// field leaves it at 1,12.
// clang-format off
const EditFieldCase kEditFieldCases[] = {
    {"alt+a returns at once with the cursor in the field",
     {5, false, false},  "",     0, "ab<alt-a>", {5, false, true},   22, 11},
    {"an abort asked before is cleared by the first key's cycle",
     {5, false, true},   "",     0, "<enter>",             {6, false, false},   1, 24},
    {"enter moves on and redraws",
     {5, false, false},  "",     0, "<enter>",             {6, false, false},   1, 24},
    {"enter on field 15 goes to field 1",
     {15, false, false}, "",     0, "<enter>",             {1, false, false},   1, 24},
    {"esc asks for a save and does not move on",
     {3, false, false},  "",     1, "1<esc>",   {3, true, false},    1, 12},
    {"esc on a full finish-when-full field with the cursor elsewhere",
     {3, false, false},  "1234", 1, "<home><esc>",         {3, true, false},    1, 12},
    {"a full finish-when-full field moves on",
     {3, false, false},  "",     1, "1234",     {4, false, false},   1, 24},
    {"with a save asked for, enter only ends the entry",
     {99, true, false},  "",     0, "<enter>",             {99, true, false},   1, 12},
    {"with a save asked for, a full field only ends the entry",
     {99, true, false},  "",     1, "1234",     {99, true, false},   1, 12},
    {"up from 99 gives 98",
     {99, true, false},  "",     0, "<up>",                {98, true, false},  33, 23},
    {"down from 99 gives 100",
     {99, true, false},  "",     0, "<down>",              {100, true, false}, 33, 23},
    {"pgup from 99 gives 1",
     {99, true, false},  "",     0, "<pgup>",              {1, true, false},   33, 23},
    {"pgdn from 99 gives 15",
     {99, true, false},  "",     0, "<pgdn>",              {15, true, false},  33, 23},
    {"pgup on 1 is ignored and the entry goes on",
     {1, true, false},   "",     0, "<pgup><enter>",       {1, true, false},    1, 12},
    {"pgdn on 15 is ignored and the entry goes on",
     {15, false, false}, "",     0, "<pgdn><enter>",       {1, false, false},   1, 24},
    {"an extended key with scan code 13 ends the entry as enter does",
     {5, false, false},  "",     0, "<0><13>",      {6, false, false},   1, 24},
};
// clang-format on

class EditFieldRules : public ::testing::TestWithParam<EditFieldCase> {};

TEST_P(EditFieldRules, ChangesTheRunStateAsTheKeySays) {
    const EditFieldCase &c = GetParam();
    headless::HeadlessMachine &machine = headless::Reset();
    testsupport::QueueKeys(machine, c.keys);
    zindle::CurrentField = static_cast<std::int16_t>(c.before.currentField);
    zindle::SaveRequested = c.before.saveRequested;
    zindle::AbortRequested = c.before.abortRequested;
    console::ShortText answer(c.start);
    console::PlaceCursor(20, 11);
    const int code = headless::Run([&] {
        zindle::EditField(4, 15, 7, answer, '.', 1, static_cast<std::uint8_t>(c.finishWhenFull));
        return 0;
    });
    ASSERT_EQ(code, 0) << machine.failure;
    EXPECT_EQ(machine.nextKeyIndex, machine.keys.size()) << "every key is read";
    EXPECT_EQ(zindle::CurrentField, c.after.currentField);
    EXPECT_EQ(zindle::SaveRequested, c.after.saveRequested);
    EXPECT_EQ(zindle::AbortRequested, c.after.abortRequested);
    EXPECT_EQ(console::CursorColumn(), c.cursorColumn);
    EXPECT_EQ(console::CursorRow(), c.cursorRow);
}

INSTANTIATE_TEST_SUITE_P(Zindle, EditFieldRules, ::testing::ValuesIn(kEditFieldCases), CaseName());

} // namespace
