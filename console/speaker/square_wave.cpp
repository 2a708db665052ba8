// The speaker's sound: a square wave on SDL audio, in the SDL module.

#include "console/speaker/square_wave.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "console/module_state.h"

namespace speaker {
namespace {

constexpr int kSampleRate = 48000;
/* 256 frames are 5.3 ms at 48 kHz: a tone starts and stops within one
   buffer of the call, so short notes keep their lengths. */
constexpr Uint16 kBufferFrames = 256;
/* A square wave at full scale is harsh; a quarter of it is plenty. */
constexpr std::int16_t kAmplitude = 8000;

enum class DeviceStatus : std::uint8_t { NotOpened, Open, Unavailable };

struct SpeakerRecord {
    DeviceStatus status;      /* Whether the sound device was tried, and how it went. */
    SDL_AudioDeviceID device; /* The open device while status is Open. */
};

SpeakerRecord Speaker;

/* Written by SquareWaveTone, read by the audio thread at each buffer. */
std::atomic<int> soundingHz{0};

/* Audio thread only: position within the current wave period, in
   units of 1/kSampleRate of a cycle times the frequency. */
std::uint64_t wavePhase = 0;
int playedHz = 0;

void FillBuffer(void *, Uint8 *stream, int length) {
    auto *samples = reinterpret_cast<std::int16_t *>(stream);
    const int count = length / static_cast<int>(sizeof(std::int16_t));
    const int hz = soundingHz.load(std::memory_order_relaxed);
    if (hz != playedHz) {
        /* A new tone starts at the beginning of its first half wave. */
        wavePhase = 0;
        playedHz = hz;
    }
    if (hz <= 0) {
        for (int i = 0; i < count; ++i)
            samples[i] = 0;
        return;
    }
    /* The phase runs over one period of 2 * kSampleRate steps of hz * 2:
       the first half of the period is high, the second low. */
    const std::uint64_t period = 2u * kSampleRate;
    for (int i = 0; i < count; ++i) {
        samples[i] = wavePhase < static_cast<std::uint64_t>(kSampleRate)
                         ? kAmplitude
                         : static_cast<std::int16_t>(-kAmplitude);
        wavePhase = (wavePhase + 2u * static_cast<std::uint64_t>(hz)) % period;
    }
}

/* SDL and the sound libraries under it may report on standard error, which
   is the user's terminal: while one lives, standard error goes nowhere. */
class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        savedError = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (savedError >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~QuietStandardError() {
        if (savedError >= 0) {
            dup2(savedError, STDERR_FILENO);
            close(savedError);
        }
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

  private:
    int savedError = -1;
};

void OpenDevice() {
    QuietStandardError quiet;
    Speaker.status = DeviceStatus::Unavailable;
    /* The terminal handles its own signals; SDL is here for sound only. */
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kBufferFrames;
    wanted.callback = FillBuffer;
    SDL_AudioSpec obtained{};
    /* No changes allowed: SDL converts to whatever the device needs, and
       the wave is computed for exactly this rate and format. */
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Speaker.device = device;
    Speaker.status = DeviceStatus::Open;
    SDL_PauseAudioDevice(device, 0);
}

} // namespace

void SquareWaveTone(int hz) {
    /* A square wave above half the sample rate cannot be made; it would
       only fold back into an audible wrong note. Nobody hears it anyway. */
    if (hz < 0 || hz >= kSampleRate / 2) hz = 0;
    soundingHz.store(hz, std::memory_order_relaxed);
    if (hz != 0 && Speaker.status == DeviceStatus::NotOpened) OpenDevice();
}

void CloseSquareWave() {
    soundingHz.store(0, std::memory_order_relaxed);
    if (Speaker.status != DeviceStatus::Open) return;
    QuietStandardError quiet;
    SDL_CloseAudioDevice(Speaker.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Speaker.device = 0;
    /* A later tone opens the device again. */
    Speaker.status = DeviceStatus::NotOpened;
}

namespace {
/* Clearing the record between scenarios must not leave a device open. */
[[maybe_unused]] const bool speakerResetRegistered = console::RegisterStateReset([] {
    CloseSquareWave();
    Speaker = {};
});
} // namespace

} // namespace speaker
