#include "console/window/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/module/sdl_module.h"

namespace window {

namespace {

[[noreturn]] void Fail(const std::string &line) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
    std::exit(1);
}

bool Set(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

console::Machine &StartWindow(const WindowSettings &settings) {
    // The window machine and SDL under it are loaded only now, so that a
    // terminal or door session never maps them.
    std::string error;
    const sdlmodule::SdlModule *module = sdlmodule::LoadSdlModule(error);
    if (module == nullptr) Fail("cannot open a window: " + error);
    console::Machine *machine = module->openWindow(settings, error);
    if (machine == nullptr) Fail(error);
    return *machine;
}

bool WindowByDefault() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        close(tty);
        return false;
    }
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

WindowSettings SettingsOf(const options::Options &chosen) {
    WindowSettings settings;
    settings.aspect = chosen.aspect == options::Aspect::Crt43 ? Aspect::FourThree : Aspect::Native;
    settings.sound = chosen.sound;
    return settings;
}

} // namespace window
