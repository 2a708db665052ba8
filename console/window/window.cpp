#include "console/window/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/window/window_machine.h"

namespace window {

namespace {

/* The machine lives for the whole program and is never taken down: the
   window goes with the process (see WindowMachine::Finish). */
WindowMachine *machine = nullptr;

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
    std::string error;
    machine = new WindowMachine(vga::BuiltInGlyphs(), settings);
    if (!machine->Open(error)) Fail("cannot open a window: " + error);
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
