// The headless machine.

#include "console/headless/headless.h"

#include <cstring>
#include <memory>

#include "console/module_state.h"

namespace headless {

namespace {

std::unique_ptr<HeadlessMachine> current;

} // namespace

void HeadlessMachine::Show(const console::Display &display) {
    shownCursor_ = {display.cursorColumn, display.cursorRow, display.CursorVisible()};
}

void HeadlessMachine::ShowPaletteFrame(const console::Display &display) {
    Show(display);
    PaletteFrame frame{};
    frame.time = now;
    std::memcpy(frame.components, display.palette.data(), console::kPaletteSize);
    frames.push_back(frame);
}

void HeadlessMachine::QueueDueKeys() {
    std::size_t kept = 0;
    for (const TimedKey &timed : timedKeys) {
        if (timed.at <= now)
            keys.push_back(timed.key);
        else
            timedKeys[kept++] = timed;
    }
    timedKeys.resize(kept);
}

bool HeadlessMachine::KeyAvailable() {
    QueueDueKeys();
    return nextKeyIndex < keys.size();
}

std::uint8_t HeadlessMachine::ReadKey() {
    QueueDueKeys();
    if (nextKeyIndex >= keys.size() && !timedKeys.empty()) {
        // A blocking read waits for the next timed key.
        Micros earliest = timedKeys.front().at;
        for (const TimedKey &timed : timedKeys) earliest = std::min(earliest, timed.at);
        Advance(earliest);
        QueueDueKeys();
    }
    if (nextKeyIndex >= keys.size()) {
        failure = "the program waited for a key after the script's last key (" + std::to_string(keyReads) +
                  " keys read)";
        throw ProgramEnded{-1};
    }
    ++keyReads;
    cursorAtReads.push_back(shownCursor_);
    return keys[nextKeyIndex++];
}

bool HeadlessMachine::TakeBreak() {
    const bool pending = breakPending;
    breakPending = false;
    return pending;
}

void HeadlessMachine::Advance(Micros to) {
    if (to > now) now = to;
}

void HeadlessMachine::Sleep(int ms) { Advance(now + Micros{ms} * 1000); }

void HeadlessMachine::WaitFrame() {
    // Returns at the start of the next tick strictly after now.
    now = TickTime(FirstTickAfter(now));
}

void HeadlessMachine::Tone(int hz) {
    if (!tones.empty() && soundingHz_ != 0) tones.back().length = now - tones.back().start;
    soundingHz_ = hz;
    if (hz != 0) tones.push_back({hz, now, 0});
}

void HeadlessMachine::Beep() { ++beeps; }

void HeadlessMachine::End(const console::Display &display, int exitCode) {
    Show(display);
    Tone(0);
    throw ProgramEnded{exitCode};
}

HeadlessMachine &Reset() {
    current = std::make_unique<HeadlessMachine>();
    console::UseMachine(*current);
    console::ResetModuleStates();
    console::StartConsole();
    return *current;
}

HeadlessMachine &Machine() { return *current; }

int Run(const std::function<int()> &body) {
    try {
        return body();
    } catch (const ProgramEnded &ended) {
        return ended.exitCode;
    }
}

std::vector<std::uint8_t> Text(std::string_view typed) { return {typed.begin(), typed.end()}; }

std::vector<std::uint8_t> Extended(std::uint8_t scanCode) { return {0, scanCode}; }

void Type(std::string_view typed) {
    for (char c : typed) current->keys.push_back(static_cast<std::uint8_t>(c));
}

void Press(std::uint8_t key) { current->keys.push_back(key); }

void PressExtended(std::uint8_t scanCode) {
    current->keys.push_back(0);
    current->keys.push_back(scanCode);
}

std::uint8_t CharAt(int column, int row) {
    return console::VideoBuffer[console::CellOffset(column, row)];
}

std::uint8_t AttrAt(int column, int row) {
    return console::VideoBuffer[console::CellOffset(column, row) + 1];
}

std::string RowText(int row) { return TextAt(1, row, console::kScreenColumns); }

std::string TextAt(int column, int row, int length) {
    std::string text;
    for (int k = 0; k < length && column + k <= console::kScreenColumns; ++k)
        text.push_back(static_cast<char>(CharAt(column + k, row)));
    return text;
}

std::string ScreenText() {
    std::string screen;
    for (int row = 1; row <= console::kScreenRows; ++row) screen += RowText(row) + "\n";
    return screen;
}

} // namespace headless
