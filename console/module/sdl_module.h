#pragma once
// The parts of the console that need SDL (the window machine and the
// speaker's sound) live in a shared module of their own, loaded on first
// use: a terminal or door session then maps only the libraries it needs.
// This header is the module's one entry point, as the programs see it.

#include <string>

#include "console/machine.h"

namespace window {
struct WindowSettings;
}

namespace sdlmodule {

/* What the module offers, found by name once it is loaded. */
struct SdlModule {
    /* Reads the font, opens the window and returns its machine, which lives
       for the whole program; nullptr with a one-line reason when it cannot. */
    console::Machine *(*openWindow)(const window::WindowSettings &settings, std::string &error);
    /* The speaker: a square wave of hz until the next call (0 = silent). */
    void (*tone)(int hz);
    /* Silences the speaker and closes the sound device, if one was opened. */
    void (*closeSpeaker)();
};

/* The symbol the module exports its table under. */
inline constexpr const char *kEntryName = "appgen_sdl_module";
/* The table's signature, for the module to define and the loader to find. */
using EntryFunction = const SdlModule *();

/* Loads the module (once; later calls give the same answer). nullptr with a
   one-line reason when it, or a library it needs, cannot be loaded. */
const SdlModule *LoadSdlModule(std::string &error);

} // namespace sdlmodule
