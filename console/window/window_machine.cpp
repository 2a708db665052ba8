// The window machine. Everything happens on the program's own thread: each
// wait of the console takes the window's events (keys, close, resize) and
// sleeps in SDL's event wait until an event, the end of the wait, or the
// next blink or cursor phase, whichever comes first. Nothing blinks and the
// cursor is hidden: it sleeps until an event, drawing nothing.
//
// When the program ends its last screen stays standing, as the PC's screen
// stayed at the prompt, until the person presses a key or closes the
// window; the title says so, and the exit code is the program's.

#include "console/window/window_machine.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/app_file.h"
#include "console/exit_code.h"
#include "console/speaker/square_wave.h"

namespace window {

namespace {

/* The screen's shape before scaling: 720x400, or stretched to 4:3. */
SDL_Point BaseSize(Aspect aspect) {
    return aspect == Aspect::FourThree ? SDL_Point{kScreenWidth, kScreenWidth * 3 / 4}
                                       : SDL_Point{kScreenWidth, kScreenHeight};
}

/* The whole multiple of the screen a new window opens at: as large as fits
   well on the desktop, at most twice the screen. */
int OpeningScale(Aspect aspect) {
    const SDL_Point base = BaseSize(aspect);
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return 1;
    const int fits = std::min(desktop.w * 9 / 10 / base.x, desktop.h * 9 / 10 / base.y);
    return std::clamp(fits, 1, 2);
}

/* Whether the renderer is OpenGL rasterised in software (Mesa's llvmpipe,
   softpipe or swrast), as GL names its renderer. */
bool DrawsOnTheProcessor(SDL_Renderer *renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char *(*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    const unsigned char *name = getString ? getString(kGlRenderer) : nullptr;
    if (name == nullptr) return false;
    const std::string rasteriser = reinterpret_cast<const char *>(name);
    for (const char *software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (rasteriser.find(software) != std::string::npos) return true;
    return false;
}

/* The BIOS's bell: the speaker at 896 Hz for a quarter second, the program waiting. */
constexpr int kBellHz = 896;
constexpr int kBellMs = 250;

} // namespace

SDL_Rect ScreenPlace(int width, int height, Aspect aspect) {
    const SDL_Point base = BaseSize(aspect);
    const int scale = std::min(width / base.x, height / base.y);
    int w = base.x * scale, h = base.y * scale;
    if (scale < 1) {
        // Smaller than the screen: as large as fits, in the same shape.
        if (width * base.y <= height * base.x) {
            w = width;
            h = width * base.y / base.x;
        } else {
            h = height;
            w = height * base.x / base.y;
        }
    }
    return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

WindowMachine::WindowMachine(const GlyphTable &glyphs, const WindowSettings &settings, Clock clock)
    : glyphs_(glyphs), settings_(settings), clock_(std::move(clock)), renderer_(glyphs_) {}

WindowMachine::~WindowMachine() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowMachine::Open(std::string &error) {
    // Signals keep their usual actions; SDL is not to turn them into events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    console::LetFileSizeLimitFailWrites();
    // Whole multiples stay sharp, and a stretched screen keeps its pixels square-edged.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const char *x = SDL_getenv("DISPLAY"), *wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool named = (x && *x) || (wayland && *wayland);
    if (!named && !SDL_getenv("SDL_VIDEODRIVER")) {
        // Said before SDL looks for one, so its own complaints stay away.
        error = "no graphical display: DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    videoStarted_ = true;
    // Without a display SDL falls back to drawing into memory, where nobody
    // sees the window; that is only wanted when asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    const bool invisible =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !SDL_getenv("SDL_VIDEODRIVER")) {
        error = std::string("the graphical display cannot be reached (DISPLAY=") + (x ? x : "") +
                ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
        return false;
    }
    const SDL_Point base = BaseSize(settings_.aspect);
    const int scale = OpeningScale(settings_.aspect);
    window_ =
        SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         base.x * scale, base.y * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (sdlRenderer_ && DrawsOnTheProcessor(sdlRenderer_)) {
        // OpenGL drawn by the processor (no graphics card: a virtual
        // machine, a remote or virtual display) costs several milliseconds a
        // frame; SDL's own software renderer, straight to the display
        // without a GL texture between, costs a tenth of that.
        SDL_DestroyRenderer(sdlRenderer_);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdlRenderer_)
        texture_ = SDL_CreateTexture(sdlRenderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kScreenWidth, kScreenHeight);
    if (!texture_) {
        error = SDL_GetError();
        return false;
    }
    SDL_StartTextInput();
    frameBase_ = clock_();
    return true;
}

std::int64_t WindowMachine::FrameNow() const {
    // The last tick that has begun: ticks stand at rounded-down times.
    return console::FirstTickAfter(clock_() - frameBase_, kNanosPerSecond) - 1;
}

/* When the pixels would next change by themselves: the next frame tick that
   flips the blink (while a cell blinks) or the cursor (while it shows). */
Nanos WindowMachine::NextPhaseChange() const {
    constexpr Nanos kNever = INT64_MAX;
    if (!haveDisplay_) return kNever;
    bool blinking = false;
    for (int cell = 0; cell < kCellCount && !blinking; ++cell)
        blinking = (last_.cells[2 * cell + 1] & 0x80) != 0;
    const int every = last_.View().CursorVisible() ? kCursorBlinkFrames : blinking ? kBlinkFrames : 0;
    if (every == 0) return kNever;
    const std::int64_t next = (FrameNow() / every + 1) * every;
    return frameBase_ + console::FrameTickTime(next, kNanosPerSecond);
}

void WindowMachine::Refresh() {
    if (!haveDisplay_) return;
    shownPhases_ = PhasesAtFrame(FrameNow());
    const CellRect cells = renderer_.Render(last_.View(), shownPhases_);
    if (!cells.Empty()) {
        const SDL_Rect area{cells.left * kCellWidth, cells.top * kCellHeight,
                            (cells.right - cells.left) * kCellWidth,
                            (cells.bottom - cells.top) * kCellHeight};
        SDL_UpdateTexture(texture_, &area, renderer_.Pixels() + area.y * kScreenWidth + area.x,
                          ScreenRenderer::kPitch);
        repaint_ = true;
    }
    if (repaint_) Present();
}

void WindowMachine::Present() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(sdlRenderer_, &width, &height);
    const SDL_Rect place = ScreenPlace(width, height, settings_.aspect);
    SDL_SetRenderDrawColor(sdlRenderer_, 0, 0, 0, 255);
    SDL_RenderClear(sdlRenderer_);
    SDL_RenderCopy(sdlRenderer_, texture_, nullptr, &place);
    SDL_RenderPresent(sdlRenderer_);
    repaint_ = false;
    ++presents_;
}

std::vector<Pixel> WindowMachine::ReadWindowPixels(int &width, int &height) {
    SDL_GetRendererOutputSize(sdlRenderer_, &width, &height);
    // What the last present showed, drawn again into the back buffer and read from there.
    const SDL_Rect place = ScreenPlace(width, height, settings_.aspect);
    SDL_SetRenderDrawColor(sdlRenderer_, 0, 0, 0, 255);
    SDL_RenderClear(sdlRenderer_);
    SDL_RenderCopy(sdlRenderer_, texture_, nullptr, &place);
    std::vector<Pixel> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    SDL_RenderReadPixels(sdlRenderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(),
                         width * static_cast<int>(sizeof(Pixel)));
    for (Pixel &pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

void WindowMachine::TakeKeys(const KeyMeaning &meaning) {
    if (meaning.toggleFullScreen) ToggleFullScreen();
    if (ended_) {
        // After the end any key that means something closes the window;
        // a modifier alone, or Alt+Enter, does not.
        dismissed_ = dismissed_ || meaning.ctrlBreak || !meaning.codes.empty();
        return;
    }
    if (meaning.ctrlBreak) keys_.NoteBreak();
    keys_.Push(meaning.codes);
}

void WindowMachine::ToggleFullScreen() {
    fullScreen_ = !fullScreen_;
    SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    repaint_ = true;
}

void WindowMachine::HandleEvent(const SDL_Event &event) {
    switch (event.type) {
    case SDL_QUIT:
        // After the end, the person is done with the last screen; before
        // it, a way out like the terminal going away.
        if (ended_) {
            dismissed_ = true;
            break;
        }
        Finish(console::kExitGone);
    case SDL_KEYDOWN:
        // A key still held when the program ended repeats: that is no new press.
        if (ended_ && event.key.repeat) break;
        // SDL sends a key's text right after the key: it is typed with the
        // modifiers of that key, whatever is held by the time it is taken.
        typingModifiers_ = event.key.keysym.mod;
        TakeKeys(MeaningOfKeyDown(event.key.keysym));
        break;
    case SDL_TEXTINPUT:
        TakeKeys(MeaningOfText(event.text.text, typingModifiers_));
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            repaint_ = true;
        break;
    default:
        break;
    }
}

void WindowMachine::Pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        HandleEvent(event);
    Refresh();
}

/* Takes what waits, then sleeps until an event, until, or the next phase
   change, and takes what that brought. */
void WindowMachine::WaitOnce(Nanos until) {
    Pump();
    const Nanos wake = std::min(until, NextPhaseChange());
    SDL_Event event;
    bool got = false;
    if (wake == INT64_MAX) {
        got = SDL_WaitEvent(&event) != 0;
    } else {
        const Nanos left = wake - clock_();
        if (left <= 0) return Refresh();
        got = SDL_WaitEventTimeout(&event, console::CeilMs(left)) != 0;
    }
    if (got) HandleEvent(event);
    Pump();
}

void WindowMachine::Show(const console::Display &display) {
    last_.Take(display);
    haveDisplay_ = true;
    Pump();
}

void WindowMachine::ShowPaletteFrame(const console::Display &display) { Show(display); }

bool WindowMachine::KeyAvailable() {
    Pump();
    return keys_.BreakPending() || !keys_.Empty();
}

std::uint8_t WindowMachine::ReadKey() {
    for (;;) {
        Pump();
        // The console takes the break at once: the key is only its occasion.
        if (keys_.BreakPending()) return 3;
        if (!keys_.Empty()) return keys_.Pop();
        WaitOnce(INT64_MAX);
    }
}

bool WindowMachine::TakeBreak() { return keys_.TakeBreak(); }

void WindowMachine::Sleep(int ms) {
    const Nanos deadline = clock_() + Nanos{ms} * console::kNanosPerMs;
    // Keys are taken in while sleeping, so Ctrl+C is noted at once.
    while (clock_() < deadline)
        WaitOnce(deadline);
}

void WindowMachine::WaitFrame() {
    // Frame ticks stand at fixed times; the next one strictly after now.
    const Nanos tick = console::NextFrameTick(frameBase_, clock_(), kNanosPerSecond);
    while (clock_() < tick)
        WaitOnce(tick);
}

void WindowMachine::Tone(int hz) {
    toneHz_ = hz;
    if (settings_.sound) speaker::SquareWaveTone(hz);
}

void WindowMachine::Beep() {
    const int programTone = toneHz_;
    Tone(kBellHz);
    Sleep(kBellMs);
    Tone(programTone);
}

void WindowMachine::Finish(int exitCode) {
    speaker::CloseSquareWave();
    // The window goes with the process: the display server takes it down
    // when the connection closes. Taking it down first would make the
    // display report, at the last moment, any fault of a request still on
    // its way, and its default report ends the process with code 1.
    std::exit(exitCode);
}

/* Keeps the last screen standing until a key is pressed or the window is
   closed. Keys typed before the end were meant for the program: they are
   dropped, so that they do not take the screen away unseen. */
void WindowMachine::AwaitDismissal() {
    ended_ = true;
    keys_.Clear();
    const std::string title =
        std::string(program_invocation_short_name) + " - ended, press a key or close the window";
    SDL_SetWindowTitle(window_, title.c_str());
    if (whenEnded) whenEnded();
    while (!dismissed_)
        WaitOnce(INT64_MAX);
}

void WindowMachine::End(const console::Display &display, int exitCode) {
    Show(display);
    AwaitDismissal();
    Finish(exitCode);
}

} // namespace window
