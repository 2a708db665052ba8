// The scenario helper for whole runs of zindle.

#include "tests/zindle/scenario.h"

#include <algorithm>
#include <cctype>

#include "zindle/form.h"
#include "zindle/zindle.h"

namespace scenario {

void ZindleRun::SetUp() {
    directory = scratch_.Path();
    machine = &headless::Reset();
}

void ZindleRun::Start(std::string_view keys) {
    machine = &headless::Reset();
    machine->logWaits = true;
    testsupport::QueueKeys(*machine, keys);
}

int ZindleRun::RunToEnd(std::string_view keys) {
    Start(keys);
    const int code = headless::Run(zindle::RunZindle);
    EXPECT_EQ(machine->failure, "") << "the program wanted more keys than the script gave";
    EXPECT_EQ(machine->nextKeyIndex, machine->keys.size()) << "the program ended before the script did";
    return code;
}

void ZindleRun::RunUntilWaiting(std::string_view keys) {
    Start(keys);
    const int code = headless::Run(zindle::RunZindle);
    ASSERT_EQ(code, -1) << "the program ended before it read every key";
    ASSERT_NE(machine->failure, "");
}

ZindleRun::Cursor ZindleRun::CursorAtWait() const {
    const testsupport::Waited read = testsupport::LastWait(*machine, testsupport::Wait::KeyRead);
    return {read.cursorColumn, read.cursorRow, read.cursorShown};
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
    const testsupport::Screen now = ScreenNow();
    EXPECT_EQ(now.Text(field.inputColumn, field.row, field.maxLength), expectedText) << "field " << number;
    for (int k = 0; k < field.maxLength; ++k) {
        const std::uint8_t expected = k < static_cast<int>(value.size()) ? valueAttribute : dotAttribute;
        EXPECT_EQ(now.Attr(field.inputColumn + k, field.row), expected)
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

std::string FillForm(const std::vector<std::string> &values) {
    std::string keys;
    for (std::size_t k = 0; k < values.size(); ++k) {
        keys += testsupport::Typed(values[k]);
        const zindle::FormField &field = zindle::FormFields[k];
        const bool movesOnByItself = field.finishWhenFull == 1 && values[k].size() == field.maxLength;
        if (!movesOnByItself) keys += "<enter>";
    }
    return keys;
}

std::string TestName(const char *description) {
    std::string name;
    for (const char *p = description; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace scenario
