// The SDL module's entry: the window machine and the speaker's sound, as
// the table the programs find by name once they load the module.

#include <SDL.h>

#include <cstdlib>

#include "console/module/sdl_module.h"
#include "console/speaker/square_wave.h"
#include "console/window/window_machine.h"

namespace window {
namespace {

/* The machine lives for the whole program and is never taken down: the
   window goes with the process (see WindowMachine::Finish). */
WindowMachine *machine = nullptr;

/* Wayland's library finds its display through XDG_RUNTIME_DIR unless
   WAYLAND_DISPLAY is a full path; without either SDL's attempt can only
   fail, and the library says so on standard error before our own line.
   SDL then tries its other drivers as it would (an environment's
   SDL_VIDEODRIVER still wins over this hint). */
void SkipUnreachableWayland() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR"), *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((runtime != nullptr && *runtime != '\0') || (wayland != nullptr && wayland[0] == '/')) return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen");
}

console::Machine *OpenWindow(const WindowSettings &settings, std::string &error) {
    SkipUnreachableWayland();
    machine = new WindowMachine(vga::BuiltInGlyphs(), settings);
    if (!machine->Open(error)) {
        error = "cannot open a window: " + error;
        return nullptr;
    }
    return machine;
}

constexpr sdlmodule::SdlModule kModule = {OpenWindow, speaker::SquareWaveTone, speaker::CloseSquareWave};

} // namespace
} // namespace window

extern "C" __attribute__((visibility("default"))) const sdlmodule::SdlModule *appgen_sdl_module() {
    return &window::kModule;
}
