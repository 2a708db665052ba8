#pragma once
// The headless machine: what the tests drive. Keys come from a script, time
// is a virtual clock that pauses and palette frames advance, tones and
// palette frames are recorded with their times, the display at every wait
// is logged on request, and the end of the program is captured with its
// exit code instead of leaving the process.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/machine.h"

namespace headless {

/* Virtual time in microseconds. */
using Micros = std::int64_t;
constexpr Micros kMicrosPerSecond = 1'000'000;

/* When frame tick k of the virtual clock begins. */
constexpr Micros TickTime(std::int64_t tick) { return console::FrameTickTime(tick, kMicrosPerSecond); }
/* The first frame tick that begins strictly after t. */
constexpr std::int64_t FirstTickAfter(Micros t) { return console::FirstTickAfter(t, kMicrosPerSecond); }

struct Tone {
    int hz;        /* Frequency sounded. */
    Micros start;  /* When ToneOn took effect. */
    Micros length; /* Until the next ToneOff or change of tone. */
};

struct PaletteFrame {
    Micros time;                                    /* When the frame went out. */
    std::uint8_t components[console::kPaletteSize]; /* The 768 components sent. */
};

/* A point where the program waited, with the display it had handed down
   last: what a person saw while it waited. */
struct WaitRecord {
    enum class Kind { Pause, KeyTest, KeyRead, End };
    Kind kind;
    int pauseMs;                    /* For a pause: its length; else 0. */
    Micros time;                    /* Virtual time when the wait began. */
    console::DisplaySnapshot shown; /* The display as last handed down. */
};

/* Thrown by End(); Run() catches it. Not for program code to catch. */
struct ProgramEnded {
    int exitCode;
};

class HeadlessMachine final : public console::Machine {
  public:
    void Show(const console::Display &display) override;
    void ShowPaletteFrame(const console::Display &display) override;
    bool KeyAvailable() override;
    std::uint8_t ReadKey() override;
    bool TakeBreak() override;
    void Sleep(int ms) override;
    void WaitFrame() override;
    void Tone(int hz) override;
    void Beep() override;
    [[noreturn]] void End(const console::Display &display, int exitCode) override;

    /* A Ctrl+Break reaches the machine now. */
    void PressBreak() { breakPending = true; }

    /* Script: key bytes queued for NextKey, in order. */
    std::vector<std::uint8_t> keys;
    std::size_t nextKeyIndex = 0;
    /* Optional: keys that arrive only at a virtual time (for "press a key
       while it animates"): each is queued when the clock reaches it. */
    struct TimedKey {
        Micros at;
        std::uint8_t key;
    };
    std::vector<TimedKey> timedKeys;

    Micros now = 0;                 /* The virtual clock. */
    std::vector<struct Tone> tones; /* Every tone sounded, closed when it stopped. */
    std::vector<PaletteFrame> frames;
    int beeps = 0;
    int keyReads = 0;          /* ReadKey calls served. */
    bool breakPending = false; /* A Ctrl+Break not yet taken. */
    /* Set to log every wait in waits (each holds a copy of the display). */
    bool logWaits = false;
    std::vector<WaitRecord> waits;
    /* The speaker's frequency now, 0 when silent. */
    int SoundingHz() const { return soundingHz_; }

    /* Set when a read found no scripted key: the scenario is broken. */
    std::string failure;

  private:
    void Advance(Micros to);
    void QueueDueKeys();
    void Log(WaitRecord::Kind kind, int pauseMs);
    int soundingHz_ = 0;
    console::DisplaySnapshot shown_; /* The display last handed down. */
};

/* Clears every module's state record (console::ResetModuleStates), starts
   the console on a fresh machine and returns that machine. */
HeadlessMachine &Reset();
HeadlessMachine &Machine();

/* Runs body (a program's main sequence) on the headless machine; returns the
   exit code given to EndProgram, or the code body returned. */
int Run(const std::function<int()> &body);

} // namespace headless
