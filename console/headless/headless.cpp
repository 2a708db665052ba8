// The headless machine.

#include "console/headless/headless.h"

#include <cstring>
#include <memory>

#include "console/module_state.h"

namespace headless {

namespace {

std::unique_ptr<HeadlessMachine> current;

} // namespace

void HeadlessMachine::Show(const console::Display &display) { shown_.Take(display); }

void HeadlessMachine::Log(WaitRecord::Kind kind, int pauseMs) {
    if (logWaits) waits.push_back({kind, pauseMs, now, shown_});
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
    Log(WaitRecord::Kind::KeyTest, 0);
    QueueDueKeys();
    return nextKeyIndex < keys.size();
}

std::uint8_t HeadlessMachine::ReadKey() {
    Log(WaitRecord::Kind::KeyRead, 0);
    QueueDueKeys();
    if (nextKeyIndex >= keys.size() && !timedKeys.empty()) {
        // A blocking read waits for the next timed key.
        Micros earliest = timedKeys.front().at;
        for (const TimedKey &timed : timedKeys)
            earliest = std::min(earliest, timed.at);
        Advance(earliest);
        QueueDueKeys();
    }
    if (nextKeyIndex >= keys.size()) {
        failure = "the program waited for a key after the script's last key (" + std::to_string(keyReads) +
                  " keys read)";
        throw ProgramEnded{-1};
    }
    ++keyReads;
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

void HeadlessMachine::Sleep(int ms) {
    Log(WaitRecord::Kind::Pause, ms);
    Advance(now + Micros{ms} * 1000);
}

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
    Log(WaitRecord::Kind::End, 0);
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

} // namespace headless
