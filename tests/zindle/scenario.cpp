// The scenario helper for whole runs of zindle.

#include "tests/zindle/scenario.h"

#include <algorithm>
#include <cctype>

#include "zindle/form.h"
#include "zindle/zindle.h"

namespace scenario {

Key Typed(std::string_view text) { return Key{{text.begin(), text.end()}}; }
Key Byte(std::uint8_t code) { return Key{{code}}; }
Key Extended(std::uint8_t scanCode) { return Key{{0, scanCode}}; }

void ZindleRun::SetUp() {
    directory = scratch_.Path();
    machine = &headless::Reset();
}

namespace {

void Queue(headless::HeadlessMachine &machine, const Script &keys) {
    for (const Key &key : keys)
        machine.keys.insert(machine.keys.end(), key.bytes.begin(), key.bytes.end());
}

} // namespace

int ZindleRun::RunToEnd(const Script &keys) {
    machine = &headless::Reset();
    Queue(*machine, keys);
    const int code = headless::Run(zindle::RunZindle);
    EXPECT_EQ(machine->failure, "") << "the program wanted more keys than the script gave";
    EXPECT_EQ(machine->nextKeyIndex, machine->keys.size()) << "the program ended before the script did";
    return code;
}

void ZindleRun::RunUntilWaiting(const Script &keys) {
    machine = &headless::Reset();
    Queue(*machine, keys);
    const int code = headless::Run(zindle::RunZindle);
    ASSERT_EQ(code, -1) << "the program ended before it read every key";
    ASSERT_NE(machine->failure, "");
}

ZindleRun::Cursor ZindleRun::CursorAtWait() const {
    // The read that found no key ended the run at once, so the console
    // still holds the cursor as it was then.
    return {console::CursorColumn(), console::CursorRow(),
            console::Console.cursorShape.start == console::kUnderlineCursor.start};
}

int ZindleRun::FieldAtWait() const {
    const Cursor at = CursorAtWait();
    for (int number = 1; number <= zindle::kFieldCount; ++number) {
        const zindle::FormField &field = zindle::FormFields[number - 1];
        // The cursor may stand on the cell behind a full value.
        if (at.row == field.row && at.column >= field.inputColumn &&
            at.column <= field.inputColumn + field.maxLength)
            return number;
    }
    return 0;
}

void ZindleRun::ExpectField(int number, std::string_view value, Style style) const {
    const zindle::FormField &field = zindle::FormFields[number - 1];
    const std::uint8_t valueAttribute = style == Style::Current ? 0x0F : 0x09;
    const std::uint8_t dotAttribute = style == Style::Current ? 0x07 : 0x08;
    std::string expectedText(value);
    expectedText.resize(field.maxLength, '.');
    EXPECT_EQ(headless::TextAt(field.inputColumn, field.row, field.maxLength), expectedText)
        << "field " << number;
    for (int k = 0; k < field.maxLength; ++k) {
        const std::uint8_t expected = k < static_cast<int>(value.size()) ? valueAttribute : dotAttribute;
        EXPECT_EQ(headless::AttrAt(field.inputColumn + k, field.row), expected)
            << "field " << number << ", place " << k + 1;
    }
}

void ZindleRun::ExpectOthersPlain(int except, const std::vector<std::string> &values) const {
    for (int number = 1; number <= zindle::kFieldCount; ++number) {
        if (number == except) continue;
        const std::string value = number <= static_cast<int>(values.size()) ? values[number - 1] : "";
        ExpectField(number, value, Style::Plain);
    }
}

std::vector<std::string> ZindleRun::Files() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(directory))
        names.push_back(entry.path().lexically_relative(directory).string()); // Links by their own names.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ZindleRun::FileBytes(const std::string &name) const { return scratch_.File(name); }

Script FillForm(const std::vector<std::string> &values) {
    Script keys;
    for (std::size_t k = 0; k < values.size(); ++k) {
        keys.push_back(Typed(values[k]));
        const zindle::FormField &field = zindle::FormFields[k];
        const bool movesOnByItself = field.finishWhenFull == 1 && values[k].size() == field.maxLength;
        if (!movesOnByItself) keys.push_back(Enter);
    }
    return keys;
}

std::string TestName(const char *description) {
    std::string name;
    for (const char *p = description; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

Script operator+(Script a, const Script &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace scenario
