// The screen snapshot.

#include "tests/support/screen.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

Waited FromRecord(const headless::WaitRecord &record) {
    return {Screen::Of(record.shown), record.kind, record.pauseMs, record.time};
}

} // namespace

Screen Screen::Of(const console::Display &display) {
    Screen screen;
    std::copy(display.cells.begin(), display.cells.end(), screen.cells.begin());
    std::copy(display.palette.begin(), display.palette.end(), screen.palette.begin());
    screen.cursorColumn = display.cursorColumn;
    screen.cursorRow = display.cursorRow;
    screen.cursorShown = display.CursorVisible();
    return screen;
}

std::string Screen::Text(int column, int row, int length) const {
    std::string text;
    for (int k = 0; k < length && column + k <= console::kScreenColumns; ++k)
        text.push_back(static_cast<char>(Char(column + k, row)));
    return text;
}

std::string Screen::RowText(int row) const { return Text(1, row, console::kScreenColumns); }

std::string Screen::Trimmed(int row) const {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string Screen::AllText() const {
    std::string text;
    for (int row = 1; row <= console::kScreenRows; ++row)
        text += RowText(row) + "\n";
    return text;
}

Screen ScreenNow() { return Screen::Of(console::DisplayOf(console::Console)); }

std::vector<Waited> Waits(const headless::HeadlessMachine &machine, Wait kind, int pauseMs) {
    std::vector<Waited> found;
    for (const headless::WaitRecord &record : machine.waits)
        if (record.kind == kind && (pauseMs < 0 || record.pauseMs == pauseMs))
            found.push_back(FromRecord(record));
    return found;
}

Waited LastWait(const headless::HeadlessMachine &machine, Wait kind) {
    for (auto it = machine.waits.rbegin(); it != machine.waits.rend(); ++it)
        if (it->kind == kind) return FromRecord(*it);
    throw std::logic_error("the headless machine logged no such wait");
}

} // namespace testsupport
