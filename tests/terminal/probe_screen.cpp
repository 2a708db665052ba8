// The terminal probe's screen and keys.

#include "tests/terminal/probe_screen.h"

#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/module_state.h"

namespace probe {

namespace {

constexpr int kBarEntries = 8;
constexpr int kBarRow = 23;
constexpr int kLogRow = 24;
constexpr int kStatusRow = 25;

struct ProbeRecord {
    std::uint8_t savedPalette[console::kPaletteSize]; /* The palette fades start from. */
    bool cursorHidden;
    int barEntry; /* The light bar's entry, 0-7. */
    char log[81]; /* The last KeyCodes, as decimal numbers. */
    int scrolls;  /* Ctrl+W presses so far. */
    bool toneOn;
};
ProbeRecord ProbeState;
CONSOLE_STATE_RESET(ProbeState);

void Put(int column, int row, std::string_view text, std::uint8_t attribute) {
    for (std::size_t k = 0; k < text.size() && column + static_cast<int>(k) <= console::kScreenColumns; ++k) {
        std::uint8_t *cell = &console::VideoBuffer[console::CellOffset(column + static_cast<int>(k), row)];
        cell[0] = static_cast<std::uint8_t>(text[k]);
        cell[1] = attribute;
    }
}

void Fill(int row, std::uint8_t attribute) { Put(1, row, std::string(80, ' '), attribute); }

void DrawBar() {
    for (int entry = 0; entry < kBarEntries; ++entry) {
        char label[11];
        std::snprintf(label, sizeof label, " entry %d  ", entry + 1);
        Put(1 + entry * 10, kBarRow, label, entry == ProbeState.barEntry ? 0x70 : 0x17);
    }
}

void DrawScreen() {
    Fill(1, 0x1F);
    Put(3, 1, "terminal probe \xCD\xCD keys are logged on row 24", 0x1E);
    // Every code in its own attribute: all glyphs, all colours, blink.
    for (int code = 0; code < 256; ++code) {
        const char glyph = static_cast<char>(code);
        Put(2 + (code % 16) * 2, 2 + code / 16, std::string_view(&glyph, 1), static_cast<std::uint8_t>(code));
    }
    static const char *const kSamples[] = {
        "The quick brown fox \xB0\xB1\xB2\xDB \xC9\xCD\xBB\xBA\xC8\xBC",
        "\x82\x81\x84 \xE1\xE3\xE4 \x9B\x9C\x9D \xF1\xF6\xF8 \x01\x02\x03\x04\x05\x06",
    };
    for (int row = 2; row <= 17; ++row) {
        const int colour = row - 2;
        const std::uint8_t attribute = static_cast<std::uint8_t>(colour | (((colour + 3) & 7) << 4));
        Put(36, row, kSamples[row % 2], attribute);
    }
    DrawBar();
    Fill(kLogRow, 0x08);
    Put(1, kLogRow, "keys:", 0x0A);
    Fill(kStatusRow, 0x30);
}

void LogKey(std::uint8_t key) {
    char number[6];
    std::snprintf(number, sizeof number, " %u", key);
    std::string log = std::string(ProbeState.log) + number;
    if (log.size() > 74) log.erase(0, log.size() - 74);
    std::snprintf(ProbeState.log, sizeof ProbeState.log, "%s", log.c_str());
    Put(6, kLogRow, std::string(75, ' '), 0x08);
    Put(6, kLogRow, log, 0x0F);
}

void WriteFrame(int step, int steps) {
    std::uint8_t frame[console::kPaletteSize];
    for (int k = 0; k < console::kPaletteSize; ++k)
        frame[k] =
            static_cast<std::uint8_t>(ProbeState.savedPalette[k] * static_cast<unsigned>(step) / steps);
    console::WaitRetrace();
    console::WriteDisplayPalette(frame);
}

double Seconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void FadeOut() {
    const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int step = 60; step >= 0; --step)
        WriteFrame(step, 60);
    char report[80];
    std::snprintf(report, sizeof report, "faded: 61 frames in %.1f ms, cpu %.1f ms",
                  (Seconds(CLOCK_MONOTONIC) - wall) * 1000, (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1000);
    Fill(kStatusRow, 0x30);
    Put(1, kStatusRow, report, 0x30);
}

void ExtendedKey(std::uint8_t scan) {
    const int column = console::CursorColumn(), row = console::CursorRow();
    switch (scan) {
    case console::kScanUp:
        console::PlaceCursor(column, row - 1);
        break;
    case console::kScanDown:
        console::PlaceCursor(column, row + 1);
        break;
    case console::kScanLeft:
        console::PlaceCursor(column - 1, row);
        break;
    case console::kScanRight:
        console::PlaceCursor(column + 1, row);
        break;
    case console::kScanHome:
        console::PlaceCursor(1, row);
        break;
    case console::kScanEnd:
        console::PlaceCursor(80, row);
        break;
    case console::kScanPgUp:
        console::PlaceCursor(column, 18);
        break;
    case console::kScanPgDn:
        console::PlaceCursor(column, 22);
        break;
    case console::kScanInsert:
        console::TextAttribute = console::TextAttribute == 0x07 ? 0x1E : 0x07;
        break;
    case console::kScanDel:
        Put(column, row, " ", console::TextAttribute);
        break;
    default:
        break;
    }
}

void Key(std::uint8_t key) {
    switch (key) {
    case kEndKey:
        console::EndProgram(0);
    case kErrorKey:
        console::RunTimeError(5);
    case kCrashKey:
        std::raise(SIGSEGV);
        return;
    case kCursorKey:
        ProbeState.cursorHidden = !ProbeState.cursorHidden;
        if (ProbeState.cursorHidden)
            console::HideCursor();
        else
            console::ShowCursor();
        return;
    case kHalfPaletteKey:
        WriteFrame(30, 60);
        return;
    case kFullPaletteKey:
        WriteFrame(1, 1);
        return;
    case kFadeOutKey:
        FadeOut();
        return;
    case kFadeInKey:
        WriteFrame(0, 1);
        WriteFrame(1, 1);
        return;
    case kBarKey:
        ProbeState.barEntry = (ProbeState.barEntry + 1) % kBarEntries;
        DrawBar();
        return;
    case kBeepKey:
        console::WriteText("\a");
        return;
    case kToneKey:
        ProbeState.toneOn = !ProbeState.toneOn;
        if (ProbeState.toneOn)
            console::ToneOn(440);
        else
            console::ToneOff();
        return;
    case kPauseKey:
        // Long enough that a test sees what the pause shows long before it ends.
        console::PauseMs(60000);
        return;
    case kScrollKey:
        console::PlaceCursor(1, 25);
        console::WriteText("scrolled line\r\n");
        ++ProbeState.scrolls;
        return;
    case 13:
        console::WriteLineBreak();
        return;
    case 8:
        console::WriteText("\b");
        return;
    case 9:
        console::PlaceCursor(console::CursorColumn() + 8, console::CursorRow());
        return;
    case 25: // Ctrl+Y
        console::ClearLineEnd();
        return;
    case 27:
        console::TextAttribute = static_cast<std::uint8_t>((console::TextAttribute + 0x11) & 0x7F);
        return;
    default:
        break;
    }
    if (key >= 32 && key != 127) {
        const char typed = static_cast<char>(key);
        console::WriteText(std::string_view(&typed, 1));
    }
}

} // namespace

int RunProbe() {
    console::ReadDisplayPalette(ProbeState.savedPalette);
    DrawScreen();
    console::PlaceCursor(kTypingColumn, kTypingRow);
    for (;;) {
        const std::uint8_t key = console::NextKey();
        LogKey(key);
        if (key == 0) {
            const std::uint8_t scan = console::NextKey();
            LogKey(scan);
            ExtendedKey(scan);
        } else {
            Key(key);
        }
    }
}

} // namespace probe
