// The window machine on SDL's offscreen video driver, its clock in the
// test's hand: what the window shows after a scripted scenario, pixel for
// pixel against the reference, in both blink phases, with and without the
// cursor and during a fade; keys pushed as SDL events; the close.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "console/window/window_machine.h"
#include "palette/palette.h"
#include "tests/window/reference_screen.h"
#include "zindle/form.h"

namespace {

using vga::Phases;
using window::Nanos;

/* Frame tick k of the machine's clock. */
Nanos AtFrame(std::int64_t k) { return console::FrameTickTime(k, window::kNanosPerSecond); }

class WindowMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        windowtest::UseTestRenderer();
        std::string error;
        ASSERT_TRUE(machine.Open(error)) << error;
    }

    /* "" when the window shows the display in these phases. */
    std::string Shown(const console::Display &display, Phases phases) {
        int width = 0, height = 0;
        const std::vector<vga::Pixel> pixels = machine.ReadWindowPixels(width, height);
        return windowtest::PixelDifference(pixels, width, height, display, windowtest::InstalledGlyphs(),
                                           phases);
    }

    void PushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    void PushText(const char *utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        SDL_PushEvent(&event);
    }

    Nanos now = 0;
    window::WindowMachine machine{windowtest::InstalledGlyphs(), {}, [this] { return now; }};
};

/* The zindle form with a value typed, one blinking cell, the cursor in
   field 1, and the frames of the 70-step end fade, as the headless machine ran
   them. */
struct FadedForm {
    console::DisplaySnapshot screen;
    std::vector<headless::PaletteFrame> frames;
};
FadedForm RunFadedForm() {
    FadedForm form;
    headless::Reset();
    headless::Run([&] {
        zindle::PaintForm();
        zindle::ShowFieldValues();
        console::PlaceCursor(2, 25);
        console::SetForeground(16 + 14); // yellow, blinking
        console::WriteText("*");
        console::PlaceCursor(30, 7);
        console::ShowCursor();
        palette::SavePalette();
        palette::FadeOut(70);
        return 0;
    });
    form.screen.Take(console::DisplayOf(console::Console));
    std::memcpy(form.screen.palette, console::kStandardVgaPalette, console::kPaletteSize);
    form.frames = headless::Machine().frames;
    return form;
}

TEST_F(WindowMachineTest, ShowsTheScreenPixelForPixelInEveryPhaseAndFadeFrame) {
    const FadedForm form = RunFadedForm();
    ASSERT_EQ(form.frames.size(), 71u) << "the fade's 70 steps and its start";
    const console::Display display = form.screen.View();
    ASSERT_TRUE(display.cells[console::CellOffset(2, 25) + 1] & 0x80) << "the scenario's blinking cell";

    const struct {
        std::int64_t frame;
        Phases phases;
    } moments[] = {
        {0, {true, true}}, {8, {true, false}}, {16, {false, true}}, {24, {false, false}}, {32, {true, true}},
    };
    machine.Show(display);
    for (const auto &moment : moments) {
        now = AtFrame(moment.frame);
        machine.Pump();
        EXPECT_EQ(Shown(display, moment.phases), "") << "at frame " << moment.frame;
    }

    // Fade frames: the palette as the DAC held it, frame by frame.
    for (std::size_t k : {std::size_t{0}, std::size_t{35}, std::size_t{70}}) {
        console::DisplaySnapshot faded;
        faded.Take(display);
        std::memcpy(faded.palette, form.frames[k].components, console::kPaletteSize);
        machine.ShowPaletteFrame(faded.View());
        EXPECT_EQ(Shown(faded.View(), {true, true}), "") << "fade frame " << k;
    }
}

TEST_F(WindowMachineTest, DrawsNothingWhileNothingChanges) {
    console::DisplaySnapshot screen;
    std::memcpy(screen.palette, console::kStandardVgaPalette, console::kPaletteSize);
    screen.cursorShape = console::kHiddenCursor;
    machine.Show(screen.View());
    const std::int64_t presents = machine.Presents();
    for (std::int64_t frame = 1; frame < 100; ++frame) {
        now = AtFrame(frame);
        machine.Show(screen.View());
        machine.Pump();
    }
    EXPECT_EQ(machine.Presents(), presents) << "a still screen without a cursor was drawn again";

    // With the cursor shown, the window is drawn once per cursor phase.
    screen.cursorShape = console::kUnderlineCursor;
    machine.Show(screen.View());
    const std::int64_t withCursor = machine.Presents();
    for (std::int64_t frame = 100; frame < 164; ++frame) {
        now = AtFrame(frame);
        machine.Pump();
    }
    EXPECT_EQ(machine.Presents() - withCursor, 64 / vga::kCursorBlinkFrames);
}

TEST_F(WindowMachineTest, KeyEventsReachTheConsoleAsPcKeys) {
    console::DisplaySnapshot screen;
    machine.Show(screen.View());
    PushKey(SDL_SCANCODE_A, SDLK_a, KMOD_LALT);
    PushText("a"); // what the system types for Alt+A: not a key of its own
    PushKey(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE);
    PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE);
    PushText("\xc3\xa9");
    const std::vector<std::uint8_t> expected = {
        0, console::kScanAltA, 0, console::kScanDown, console::kKeyEsc, 0x82};
    std::vector<std::uint8_t> read;
    while (machine.KeyAvailable())
        read.push_back(machine.ReadKey());
    EXPECT_EQ(read, expected);

    PushKey(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
    EXPECT_TRUE(machine.KeyAvailable());
    EXPECT_EQ(machine.ReadKey(), 3) << "Ctrl+C reads as the break";
    EXPECT_TRUE(machine.TakeBreak());
    EXPECT_FALSE(machine.TakeBreak());
}

TEST_F(WindowMachineTest, ClosingTheWindowEndsWith129) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // SDL's renderer runs threads
    console::DisplaySnapshot screen;
    machine.Show(screen.View());
    EXPECT_EXIT(
        {
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
            machine.ReadKey();
        },
        ::testing::ExitedWithCode(129), "");
}

TEST_F(WindowMachineTest, TheLastScreenStandsUntilAKeyOrTheCloseWithTheProgramsExitCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // SDL's renderer runs threads
    console::DisplaySnapshot screen;
    std::memcpy(screen.palette, console::kStandardVgaPalette, console::kPaletteSize);
    screen.cells[0] = 'E';
    screen.cells[1] = 0x1E;
    const struct {
        const char *what;
        std::function<void()> press;
    } cases[] = {
        {"a letter typed", [this] { PushText("q"); }},
        {"Enter", [this] { PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE); }},
        {"Ctrl+C: the person's key, not a break", [this] { PushKey(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL); }},
        {"the window closed", [] {
             SDL_Event event{};
             event.type = SDL_QUIT;
             SDL_PushEvent(&event);
         }}};
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                machine.Show(screen.View());
                // Typed before the end, for the program: no dismissal.
                PushKey(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE);
                PushText("x");
                machine.whenEnded = [&] {
                    // A key held from before repeats, a modifier goes down,
                    // Alt+Enter: none of them is a key pressed for the end.
                    SDL_Event repeat{};
                    repeat.type = SDL_KEYDOWN;
                    repeat.key.keysym.scancode = SDL_SCANCODE_DOWN;
                    repeat.key.keysym.sym = SDLK_DOWN;
                    repeat.key.repeat = 1;
                    SDL_PushEvent(&repeat);
                    PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
                    machine.Pump();
                    if (machine.LastScreenStanding() && Shown(screen.View(), {true, true}) == "")
                        std::fputs("still standing\n", stderr);
                    c.press();
                };
                machine.End(screen.View(), 7);
            },
            ::testing::ExitedWithCode(7), "still standing")
            << c.what;
    }
}

TEST(WindowPlace, LargestWholeMultipleCentred) {
    const struct {
        int width, height;
        window::Aspect aspect;
        SDL_Rect place;
    } cases[] = {
        {720, 400, window::Aspect::Native, {0, 0, 720, 400}},
        {1500, 900, window::Aspect::Native, {30, 50, 1440, 800}},
        {2160, 1300, window::Aspect::Native, {0, 50, 2160, 1200}},
        {360, 400, window::Aspect::Native, {0, 100, 360, 200}}, // smaller: scaled down whole
        {1000, 1000, window::Aspect::FourThree, {140, 230, 720, 540}},
        {1920, 1080, window::Aspect::FourThree, {240, 0, 1440, 1080}},
        {720, 400, window::Aspect::FourThree, {93, 0, 533, 400}}, // smaller: scaled down, 4:3
    };
    for (const auto &c : cases) {
        const SDL_Rect place = window::ScreenPlace(c.width, c.height, c.aspect);
        EXPECT_TRUE(place.x == c.place.x && place.y == c.place.y && place.w == c.place.w &&
                    place.h == c.place.h)
            << c.width << "x" << c.height << ": " << place.x << "," << place.y << " " << place.w << "x"
            << place.h;
    }
}

} // namespace
