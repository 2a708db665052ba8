// Benchmarks of the terminal machine: bytes and time to bring the terminal
// up to date, key decoding throughput, CPU while waiting for a key, and the
// pacing, CPU and bytes of a palette fade through the real machine in a pty.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/machine.h"
#include "console/vt/key_decoder.h"
#include "console/vt/screen_encoder.h"
#include "tests/support/pty_screen.h"
#include "zindle/form.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::ColourMode;

const char *ModeName(ColourMode mode) {
    switch (mode) {
    case ColourMode::TrueColour:
        return "24-bit";
    case ColourMode::Indexed256:
        return "256-colour";
    case ColourMode::Ansi16:
        break;
    }
    return "16-colour";
}

/* A console state and an encoder that has shown it. */
struct Screen {
    std::unique_ptr<console::ConsoleState> state = std::make_unique<console::ConsoleState>();
    std::unique_ptr<vt::ShownScreen> shown = std::make_unique<vt::ShownScreen>();
    std::unique_ptr<vt::Output> out = std::make_unique<vt::Output>();
    vt::EncoderSettings settings;

    explicit Screen(ColourMode mode = ColourMode::TrueColour) {
        settings.colours = mode;
        for (int cell = 0; cell < vt::kCells; ++cell) {
            state->videoBuffer[2 * cell] = ' ';
            state->videoBuffer[2 * cell + 1] = 0x07;
        }
        state->cursorColumn = 1;
        state->cursorRow = 1;
        state->cursorShape = console::kUnderlineCursor;
        std::memcpy(state->displayPalette, console::kStandardVgaPalette, console::kPaletteSize);
        vt::ForgetScreen(*shown);
    }
    void Put(int column, int row, std::uint8_t code, std::uint8_t attribute) {
        state->videoBuffer[console::CellOffset(column, row)] = code;
        state->videoBuffer[console::CellOffset(column, row) + 1] = attribute;
    }
    std::size_t Update() {
        out->Clear();
        vt::EncodeUpdate(console::DisplayOf(*state), settings, *shown, *out);
        return out->Size();
    }
};

/* Mean time of one call of body, over enough calls to take about 0.2 s. */
template <typename Body> double MeanMicros(Body body) {
    int calls = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do {
        body();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(200));
    return std::chrono::duration<double, std::micro>(elapsed).count() / calls;
}

void OneChangedCell() {
    Screen screen;
    screen.Update();
    screen.Put(40, 12, 'X', 0x07);
    const std::size_t elsewhere = screen.Update();
    std::printf("  one changed cell away from the cursor:     %3zu bytes (target <= 16)\n", elsewhere);
    screen.Put(1, 1, 'a', 0x07);
    screen.state->cursorColumn = 2;
    const std::size_t typed = screen.Update();
    std::printf("  one typed key at the cursor:               %3zu bytes\n", typed);
    screen.Put(41, 12, 'Y', 0x1E);
    const std::size_t newColour = screen.Update();
    std::printf("  one changed cell in a new 24-bit colour:   %3zu bytes\n", newColour);
    int flip = 0;
    const double micros = MeanMicros([&] {
        screen.Put(40, 12, (flip ^= 1) ? 'X' : 'Z', 0x07);
        screen.Update();
    });
    std::printf("  time to encode one changed cell:           %6.2f us\n", micros);
}

void LightBarMove() {
    for (ColourMode mode : {ColourMode::TrueColour, ColourMode::Indexed256, ColourMode::Ansi16}) {
        Screen screen(mode);
        screen.state->cursorShape = console::kHiddenCursor;
        auto drawBar = [&](int barRow) {
            for (int row = 10; row <= 13; ++row)
                for (int column = 30; column <= 37; ++column)
                    screen.Put(column, row,
                               static_cast<std::uint8_t>(
                                   "Artist  Distro  Modder  Exit    "[(row - 10) * 8 + column - 30]),
                               row == barRow ? 0x70 : 0x17);
        };
        drawBar(10);
        screen.Update();
        drawBar(11);
        const std::size_t bytes = screen.Update();
        int bar = 11;
        const double micros = MeanMicros([&] {
            bar = bar == 10 ? 11 : 10;
            drawBar(bar);
            screen.Update();
        });
        std::printf("  8-cell light-bar move (%-10s):        %3zu bytes, %6.2f us\n", ModeName(mode), bytes,
                    micros);
    }
}

void FullScreen() {
    std::mt19937 random(7);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (ColourMode mode : {ColourMode::TrueColour, ColourMode::Indexed256, ColourMode::Ansi16}) {
        random.seed(7);
        Screen screen(mode);
        // Runs of equal attributes, 1 to 12 cells, of text, box drawing and blocks.
        std::size_t glyphBytes = 0, runs = 0;
        int cell = 0;
        std::uint8_t previous = 0xFF;
        while (cell < vt::kCells) {
            std::uint8_t attribute = static_cast<std::uint8_t>(below(256));
            if (attribute == previous) attribute ^= 0x11;
            previous = attribute;
            ++runs;
            for (int length = 1 + below(12); length > 0 && cell < vt::kCells; --length, ++cell) {
                const int kind = below(10);
                const std::uint8_t code = static_cast<std::uint8_t>(kind < 6   ? 'a' + below(26)
                                                                    : kind < 8 ? 0xB0 + below(48)
                                                                               : 1 + below(255));
                screen.Put(cell % 80 + 1, cell / 80 + 1, code, attribute);
                char utf8[4];
                glyphBytes += console::EncodeUtf8(console::kCp437Glyphs[code], utf8);
            }
        }
        const std::size_t bytes = screen.Update();
        // The colour changes alone: the same runs on one row with one-byte glyphs.
        std::size_t colourBytes = 0;
        {
            const std::string all(screen.out->View());
            for (std::size_t at = all.find("\x1b["); at != std::string::npos;
                 at = all.find("\x1b[", at + 1)) {
                const std::size_t end = all.find_first_of("mHABCDlhq", at + 2);
                if (end != std::string::npos && all[end] == 'm') colourBytes += end - at + 1;
            }
        }
        const double micros = MeanMicros([&] {
            vt::ForgetScreen(*screen.shown);
            screen.Update();
        });
        const double target = 1.3 * static_cast<double>(glyphBytes) + static_cast<double>(colourBytes);
        // Moves and erases add bytes, repeats save glyph bytes: the rest may be below zero.
        const long long rest =
            static_cast<long long>(bytes) - static_cast<long long>(glyphBytes + colourBytes);
        std::printf(
            "  full screen, %-10s: %5zu bytes = %zu glyph bytes + %zu in %zu colour changes %+lld (moves, "
            "erases, repeats);\n"
            "      target <= 1.3 x glyphs + colour changes = %.0f: %s; encoding %.1f us (target <= 50: %s)\n",
            ModeName(mode), bytes, glyphBytes, colourBytes, runs, rest, target,
            static_cast<double>(bytes) <= target ? "met" : "NOT met", micros,
            micros <= 50 ? "met" : "NOT met");
    }
}

/* Average bytes per frame of a 61-frame fade over what fill() put on the
   screen, in each colour mode and in palette mode (with the background set
   again after the colours change, as the terminal machine does it). */
template <typename Fill> void FadeFrames(const char *what, Fill fill) {
    for (int variant = 0; variant < 4; ++variant) {
        const bool palette = variant == 3;
        const ColourMode mode = variant == 0   ? ColourMode::TrueColour
                                : variant == 1 ? ColourMode::Indexed256
                                               : ColourMode::Ansi16;
        // In palette mode the background is set again after the 16 colours
        // change, as the terminal machine does for xterm.
        vt::ReportedColours reported{};
        reported.background = {true, {0, 0, 0, 4}, "rgb:0000/0000/0000"};
        Screen screen(mode);
        screen.settings.paletteMode = palette;
        if (palette) screen.settings.reported = &reported;
        screen.state->cursorShape = console::kHiddenCursor;
        fill(screen);
        screen.Update();
        std::uint8_t saved[console::kPaletteSize];
        std::memcpy(saved, screen.state->displayPalette, sizeof saved);
        std::size_t total = 0;
        for (int step = 60; step >= 0; --step) {
            for (int k = 0; k < console::kPaletteSize; ++k)
                screen.state->displayPalette[k] = static_cast<std::uint8_t>(saved[k] * step / 60);
            total += screen.Update();
        }
        std::printf("  fade frame of %-28s (%-12s): %6.0f bytes per frame on average%s\n", what,
                    palette ? "palette mode" : ModeName(mode), static_cast<double>(total) / 61,
                    palette ? " (target <= 300)" : "");
    }
}

void FadeFrames() {
    // A full screen of text as a form shows it: labels, fields and a frame.
    FadeFrames("a full screen of text", [](Screen &screen) {
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const bool frame = row == 1 || row == 25 || column == 1 || column == 80;
                const bool field = !frame && column > 30 && column < 70 && row % 2 == 0;
                const std::uint8_t code =
                    frame ? 0xCD : static_cast<std::uint8_t>(field ? 0xB0 : 'a' + (row * 7 + column) % 26);
                screen.Put(column, row, code, frame ? 0x1B : field ? 0x1F : 0x0E);
            }
    });
    // zindle's own form, as its end fade darkens it.
    FadeFrames("the zindle form", [](Screen &screen) {
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const int offset = console::CellOffset(column, row);
                screen.Put(column, row, zindle::FormImage[offset], zindle::FormImage[offset + 1]);
            }
    });
}

void KeyDecoding() {
    std::string stream;
    const char *const pieces[] = {"hello world ", "\x1b[A", "\x1bOB", "\x1b[1;5C",  "\x1b[3~",
                                  "\xc3\xa9",     "\r\n",   "\x7f",   "\x1b[97;3u", "\x1b]11;rgb:0/0/0\x07",
                                  "\x1b[H"};
    std::mt19937 random(3);
    while (stream.size() < (1u << 20))
        stream += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    std::size_t keys = 0;
    vt::KeyDecoder decoder;
    const auto start = Clock::now();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.data());
    for (int pass = 0; pass < 20; ++pass) {
        std::size_t at = 0;
        while (at < stream.size()) {
            std::size_t n = decoder.FreeBytes();
            if (n > stream.size() - at) n = stream.size() - at;
            decoder.Feed(bytes + at, n);
            at += n;
            while (decoder.HasKey()) {
                decoder.PopKey();
                ++keys;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  key decoding: %.0f MB/s, %.1f million KeyCodes/s (mixed text and sequences)\n",
                20.0 * static_cast<double>(stream.size()) / seconds / 1e6,
                static_cast<double>(keys) / seconds / 1e6);
}

/* CPU time of a process so far, in nanoseconds (the scheduler's own count). */
long long CpuNanos(int pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long running = -1;
    schedstat >> running;
    return running;
}

ptytest::SessionOptions ProbeOptions(std::vector<std::string> environment = {},
                                     ptytest::Answers answers = ptytest::Answers::Emulator) {
    ptytest::SessionOptions options;
    options.program = TERMINAL_PROBE;
    options.environment = std::move(environment);
    options.answers = answers;
    return options;
}

/* From starting the program to its first painted frame (the screen taken
   over and the cursor shown at the end of the first update), median of runs. */
void StartUp() {
    struct Terminal {
        const char *what;
        ptytest::Answers answers;
        bool colours; /* Answers colour queries too: the colour-change check follows. */
        double targetMs;
    };
    const Terminal kTerminals[] = {
        {"answers at once", ptytest::Answers::Xterm, false, 30},
        {"answers at once, colours too (a second round trip)", ptytest::Answers::Xterm, true, 30},
        {"answers nothing", ptytest::Answers::Nothing, false, 200},
    };
    for (const Terminal &terminal : kTerminals) {
        std::vector<double> ms;
        for (int run = 0; run < 15; ++run) {
            const auto start = Clock::now();
            ptytest::SessionOptions options = ProbeOptions({}, terminal.answers);
            if (terminal.colours) {
                options.colours.answersQueries = true;
                for (int slot = 0; slot < 16; ++slot)
                    options.colours.palette[slot] = 0x101010u * static_cast<unsigned>(slot);
                options.colours.foreground = 0xc0c0c0;
            }
            ptytest::Session session(options);
            const bool painted = session.WaitFor(
                [](const ptytest::Session &s) {
                    const std::size_t takeOver = s.Output().find("\x1b[2J");
                    return takeOver != std::string::npos &&
                           s.Output().find("\x1b[?25h", takeOver) != std::string::npos;
                },
                "the first frame", 5000);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!painted) std::printf("  %s\n", session.LastFailure().c_str());
            session.Send("\x05");
            session.WaitExit();
        }
        std::sort(ms.begin(), ms.end());
        std::printf(
            "  Start-up to the first painted frame, a terminal that %s: %.1f ms median, %.1f ms worst "
            "(target <= %.0f ms)\n",
            terminal.what, ms[ms.size() / 2], ms.back(), terminal.targetMs);
    }
}

/* The probe's fade, started by Ctrl+F: the bytes it sent once it is over,
   and its own timing line (wall and CPU milliseconds). Repainted, that
   line is black on black after the fade and goes as blanks, so the colours
   come back first (Ctrl+U) to show it. False, with the reason printed,
   where the fade or the line did not come. With stallMs the terminal takes
   nothing for that long from the start of the fade. */
struct FadeTiming {
    std::size_t bytes = 0;
    double wallMs = 0, cpuMs = 0;
};

bool TimeFade(ptytest::Session &session, FadeTiming &timing, int stallMs = 0) {
    const std::size_t before = session.Output().size();
    session.Send("\x06");
    if (stallMs > 0) {
        session.HoldOutput(true);
        (void)session.WaitQuiet(stallMs, stallMs + 100);
        session.HoldOutput(false);
    }
    if (!session.WaitQuiet(300, 10000)) {
        std::printf("  fade: did not end within 10 s\n");
        return false;
    }
    timing.bytes = session.Output().size() - before;
    session.Send("\x15");
    if (!session.WaitFor([](const ptytest::Session &s) { return s.RowText(25).rfind("faded:", 0) == 0; },
                         "the fade's timing line", 10000)) {
        std::printf("  fade: %s\n", session.LastFailure().c_str());
        return false;
    }
    std::sscanf(session.RowText(25).c_str(), "faded: 61 frames in %lf ms, cpu %lf ms", &timing.wallMs,
                &timing.cpuMs);
    return true;
}

void InPty() {
    StartUp();
    {
        ptytest::Session session(ProbeOptions());
        if (!session.WaitQuiet(300)) std::printf("  (the probe did not settle)\n");
        const long long before = CpuNanos(session.ProgramPid());
        sleep(2);
        const long long after = CpuNanos(session.ProgramPid());
        std::printf("  CPU while waiting 2 s for a key: %lld us (target 0)\n", (after - before) / 1000);
        session.Send("\x05");
        session.WaitExit();
    }
    for (const char *colours : {"COLORTERM=truecolor", "COLORTERM"}) {
        for (const char *term : {"TERM=xterm-256color", "TERM=xterm"}) {
            if (std::strcmp(colours, "COLORTERM") != 0 && std::strcmp(term, "TERM=xterm") == 0) continue;
            ptytest::Session session(ProbeOptions({colours, term}));
            (void)session.WaitQuiet(300);
            FadeTiming timing;
            if (!TimeFade(session, timing)) continue;
            const double wall = timing.wallMs, cpu = timing.cpuMs;
            const std::size_t bytes = timing.bytes;
            const double target = 61.0 / 70.0 * 1000.0;
            std::printf(
                "  FadeOut(60) in a pty (%s, %s): %.1f ms for 61 frames (61/70 s = %.1f ms, %+.1f%%; "
                "target within 3%%), CPU %.1f ms = %.1f%% of one core (target < 10%%), %zu bytes per frame\n",
                colours, term, wall, target, (wall - target) / target * 100, cpu, cpu / wall * 100,
                bytes / 61);
            session.Send("\x05");
            session.WaitExit();
        }
    }
    {
        // A terminal that redefines its colours: palette mode, no cell repainted.
        ptytest::SessionOptions options;
        options.program = TERMINAL_PROBE;
        options.environment = {"COLORTERM", "TERM=xterm"};
        options.colours.answersQueries = true;
        for (int slot = 0; slot < 16; ++slot)
            options.colours.palette[slot] = 0x101010u * static_cast<unsigned>(slot);
        options.colours.background = 0x202020;
        options.colours.foreground = 0xe0e0e0;
        ptytest::Session session(options);
        (void)session.WaitQuiet(300);
        FadeTiming timing;
        if (TimeFade(session, timing))
            std::printf(
                "  FadeOut(60) in a pty, palette mode (TERM=xterm): %.1f ms for 61 frames, CPU %.1f ms, "
                "%zu bytes per frame (target <= 300)\n",
                timing.wallMs, timing.cpuMs, timing.bytes / 61);
        session.Send("\x05");
        session.WaitExit();
    }
    {
        // A terminal that takes nothing for 1.5 s: frames it cannot take are
        // dropped, so the fade still lasts its 61 frames.
        ptytest::Session session(ProbeOptions());
        (void)session.WaitQuiet(300);
        FadeTiming timing;
        if (TimeFade(session, timing, 1500))
            std::printf(
                "  FadeOut(60) while the terminal stalls for 1.5 s: %.1f ms (frames dropped, not delayed)\n",
                timing.wallMs);
        session.Send("\x05");
        session.WaitExit();
    }
}

} // namespace

int main() {
    std::printf("bench_terminal: the terminal machine\n");
    std::printf("Bringing the terminal up to date (24-bit colour unless named):\n");
    OneChangedCell();
    LightBarMove();
    FullScreen();
    FadeFrames();
    std::printf("Keyboard:\n");
    KeyDecoding();
    std::printf("The terminal machine in a pseudo-terminal:\n");
    InPty();
    return 0;
}
