// Benchmarks of the window machine: time to draw a full changed screen and
// one changed cell, the CPU it takes while the screen stands still and
// during a 70-step fade in a real window on a virtual X display, and peak
// memory.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/machine.h"
#include "console/vga/font.h"
#include "console/vga/renderer.h"
#include "console/window/window_machine.h"
#include "palette/palette.h"
#include "tests/window/xvfb_session.h"
#include "zindle/form.h"

namespace {

using Clock = std::chrono::steady_clock;

// CLOCK_PROCESS_CPUTIME_ID adds up the CPU time of all threads in this process. Work done by the X
// server in its own process is not in it.
double CpuMs() {
    timespec cpu;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

double WallMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

/* A screen of varied codes and colours. */
struct Screen {
    std::uint8_t cells[console::kVideoBufferSize];
    std::uint8_t palette[console::kPaletteSize];
    // Cell 10 gets code 10 * 31 + 7 = 317, cut to 61, and attribute 130 & 0x7F = 2. The mask keeps
    // bit 7 clear, which text mode can take as blink, so a still screen has no blinking cells of
    // its own.
    Screen() {
        for (int cell = 0; cell < 2000; ++cell) {
            cells[2 * cell] = static_cast<std::uint8_t>(cell * 31 + 7);
            cells[2 * cell + 1] = static_cast<std::uint8_t>((cell * 13) & 0x7F);
        }
        std::memcpy(palette, console::kStandardVgaPalette, sizeof palette);
    }
    console::Display View() const { return {cells, 1, 1, console::kHiddenCursor, palette}; }
};

void Rendering(const vga::GlyphTable &glyphs) {
    vga::ScreenRenderer renderer(glyphs);
    Screen a, b;
    // XOR with a nonzero constant changes every character code and leaves the colours alone, so a
    // and b differ in all 2000 cells.
    for (int cell = 0; cell < 2000; ++cell)
        b.cells[2 * cell] ^= 0x55;
    constexpr int kRounds = 2000;
    // Drawn before the clock starts, so the renderer's first picture is not timed. The loop begins
    // with b (k = 0), so every round differs from the one before.
    renderer.Render(a.View(), {});
    auto start = Clock::now();
    for (int k = 0; k < kRounds; ++k)
        renderer.Render((k & 1 ? a : b).View(), {});
    std::printf("  Full changed screen (2000 cells, 288,000 pixels): %.1f us\n",
                WallMs(start) * 1000 / kRounds);
    start = Clock::now();
    // Ten times the rounds, as a single changed cell takes far less time than a full screen.
    for (int k = 0; k < kRounds * 10; ++k) {
        // Flipping one bit back and forth makes each round differ from the last in this cell
        // alone.
        a.cells[console::CellOffset(40, 12)] ^= 1;
        renderer.Render(a.View(), {});
    }
    std::printf("  One changed cell: %.2f us (the comparison of all 2000 cells included)\n",
                WallMs(start) * 1000 / (kRounds * 10));
}

void InWindow(const vga::GlyphTable &glyphs) {
    windowtest::VirtualDisplay display;
    // Without a display the window figures are left out, and main goes on with the rest.
    if (!display.Failure().empty()) {
        std::printf("  (no virtual display: %s)\n", display.Failure().c_str());
        return;
    }
    // Both variables must be set before the machine opens its window, because SDL reads them when
    // it starts its video driver.
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    window::WindowMachine machine(glyphs, {});
    std::string error;
    if (!machine.Open(error)) {
        std::printf("  (no window: %s)\n", error.c_str());
        return;
    }
    // SDL numbers windows from 1, so this finds the first window of the process. The zeroed info
    // leaves name null if the query fails, and "?" is printed.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(SDL_GetRenderer(SDL_GetWindowFromID(1)), &info);
    std::printf("  Window on Xvfb, SDL renderer \"%s\"\n", info.name ? info.name : "?");

    // Full screen changes through the whole machine: render, texture, present.
    Screen a, b;
    for (int cell = 0; cell < 2000; ++cell)
        b.cells[2 * cell] ^= 0x55;
    constexpr int kRounds = 200;
    auto start = Clock::now();
    for (int k = 0; k < kRounds; ++k)
        machine.Show((k & 1 ? a : b).View());
    std::printf("  Full changed screen shown in the window: %.0f us\n", WallMs(start) * 1000 / kRounds);
    start = Clock::now();
    for (int k = 0; k < kRounds; ++k) {
        a.cells[console::CellOffset(40, 12)] ^= 1;
        machine.Show(a.View());
    }
    std::printf("  One changed cell shown in the window: %.0f us\n", WallMs(start) * 1000 / kRounds);

    // Still screens: nothing to draw without a cursor; the cursor's blink
    // draws its cell 8.75 times a second.
    machine.Show(a.View());
    // CPU time is taken around the machine's own Sleep, so whatever the machine does while it
    // waits is counted.
    double cpu = CpuMs();
    machine.Sleep(2000);
    std::printf("  CPU while the screen stands still for 2 s, no cursor: %.1f ms (target 0)\n",
                CpuMs() - cpu);
    // Screen::View always hides the cursor, so the same picture is shown again through a snapshot
    // whose cursor shape can be set.
    console::DisplaySnapshot withCursor;
    withCursor.Take(a.View());
    withCursor.cursorShape = console::kUnderlineCursor;
    machine.Show(withCursor.View());
    // Counted after Show, so that the difference printed below holds only the redraws made during
    // the sleep.
    const std::int64_t presents = machine.Presents();
    cpu = CpuMs();
    machine.Sleep(2000);
    // The sleep is 2000 ms, so a percentage is ms / 2000 * 100 = ms / 20: 5 ms of CPU is 0.25% of
    // a core.
    std::printf("  CPU for 2 s with the cursor blinking: %.1f ms = %.2f%% of a core (%lld redraws)\n",
                CpuMs() - cpu, (CpuMs() - cpu) / 20, static_cast<long long>(machine.Presents() - presents));

    // The zindle form faded out in 70 steps by the palette fader, on the real clock.
    console::UseMachine(machine);
    console::StartConsole();
    zindle::PaintForm();
    palette::SavePalette();
    cpu = CpuMs();
    start = Clock::now();
    palette::FadeOut(70);
    const double wall = WallMs(start), used = CpuMs() - cpu;
    // 71 frames at 70 a second come to 1014.3 ms; the deviation is printed relative to that.
    const double target = 71.0 / 70.0 * 1000.0;
    std::printf(
        "  FadeOut(70): %.1f ms for 71 frames (71/70 s = %.1f ms, %+.1f%%), CPU %.1f ms = %.1f%% of a "
        "core (target < 10%%)\n",
        wall, target, (wall - target) / target * 100, used, used / wall * 100);
}

/* The peak resident memory of a real program in its window. */
void ProgramMemory() {
    windowtest::VirtualDisplay display;
    if (!display.Failure().empty()) return;
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char folder[] = "/tmp/bench-window-XXXXXX";
    if (!mkdtemp(folder)) return;
    {
        // The inner scope destroys the program object before rmdir below, which can remove only an
        // empty folder.
        windowtest::WindowProgram program(display, ZINDLE_PROGRAM, folder);
        sleep(3); // past the start fades, at the form
        std::ifstream status("/proc/" + std::to_string(program.Pid()) + "/status");
        // VmHWM is the kernel's high-water mark of resident memory, so the peak of the start is
        // still there after the wait. Six characters are skipped to drop the label.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                std::printf("  zindle --window at its form, peak memory:%s\n", line.c_str() + 6);
    }
    rmdir(folder);
}

} // namespace

int main() {
    std::printf("bench_window: the window machine\n");
    Rendering(vga::BuiltInGlyphs());
    InWindow(vga::BuiltInGlyphs());
    // ru_maxrss is a high-water mark too, in kilobytes on Linux. It is read after InWindow so that
    // the window's memory is in it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  Peak memory of this benchmark with its window: %ld kB\n", usage.ru_maxrss);
    ProgramMemory();
    return 0;
}
