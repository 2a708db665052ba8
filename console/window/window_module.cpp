// The SDL module's entry: the window machine and the speaker's sound, as
// the table the programs find by name once they load the module.

#include "console/module/sdl_module.h"
#include "console/speaker/square_wave.h"
#include "console/window/window_machine.h"

namespace window {
namespace {

/* The machine lives for the whole program and is never taken down: the
   window goes with the process (see WindowMachine::Finish). */
WindowMachine *machine = nullptr;

console::Machine *OpenWindow(const WindowSettings &settings, std::string &error) {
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
