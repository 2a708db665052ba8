#include "console/window/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/window/window_machine.h"

namespace window {

namespace {

/* The machine lives for the whole program; made once the font is read. */
std::optional<WindowMachine> machine;

[[noreturn]] void Fail(const std::string &line, int exitCode) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
    std::exit(exitCode);
}

bool Set(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

void StartWindow(const WindowSettings &settings) {
    std::string error;
    const auto glyphs = LoadGlyphTable(kConsoleFontFolder, error);
    if (!glyphs) Fail(error, 1);
    machine.emplace(*glyphs, settings);
    if (!machine->Open(error)) Fail("cannot open a window: " + error, 1);
    console::UseMachine(*machine);
    console::StartConsole();
}

bool WindowByDefault() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        close(tty);
        return false;
    }
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

WindowChoice ParseWindowArguments(int argc, char **argv) {
    WindowChoice choice;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument == "--window")
            choice.window = true;
        else if (argument == "--aspect=4:3")
            choice.settings.aspect = Aspect::FourThree;
        else if (argument == "--aspect=native")
            choice.settings.aspect = Aspect::Native;
        else
            Fail("unknown option " + argument + " (known: --window, --aspect=native|4:3)", 2);
    }
    if (!choice.window) choice.window = WindowByDefault();
    return choice;
}

} // namespace window
