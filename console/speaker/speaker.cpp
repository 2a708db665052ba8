// The speaker as the terminal and the programs see it: the sound itself is
// in the SDL module, loaded at the first tone that sounds, so a session
// without music never maps the sound libraries.

#include "console/speaker/speaker.h"

#include <string>

#include "console/module/sdl_module.h"
#include "console/module_state.h"

namespace speaker {

namespace {

enum class SpeakerStatus : unsigned char { NotLoaded, Loaded, Unavailable };

struct SpeakerRecord {
    SpeakerStatus status;               /* Whether the module was tried, and how it went. */
    const sdlmodule::SdlModule *module; /* The module's table while status is Loaded. */
};

SpeakerRecord Speaker;

} // namespace

void SpeakerTone(int hz) {
    if (Speaker.status == SpeakerStatus::NotLoaded && hz != 0) {
        // Without the module or SDL the speaker stays silent, as without a sound device.
        std::string ignored;
        Speaker.module = sdlmodule::LoadSdlModule(ignored);
        Speaker.status = Speaker.module ? SpeakerStatus::Loaded : SpeakerStatus::Unavailable;
    }
    if (Speaker.status == SpeakerStatus::Loaded) Speaker.module->tone(hz);
}

void CloseSpeaker() {
    if (Speaker.status == SpeakerStatus::Loaded) Speaker.module->closeSpeaker();
}

void DisableSpeaker() {
    CloseSpeaker();
    Speaker.status = SpeakerStatus::Unavailable;
}

namespace {
/* Clearing the record between scenarios must not leave a device open. */
[[maybe_unused]] const bool speakerResetRegistered = console::RegisterStateReset([] {
    CloseSpeaker();
    Speaker = {};
});
} // namespace

} // namespace speaker
