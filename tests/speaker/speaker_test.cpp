// The speaker on the real sound path: tones played through SDL's disk
// driver, which writes what it plays to a file in real time, measured back
// from the samples (frequency from the zero crossings, lengths from the runs
// of sound and silence).

#include "console/speaker/speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSampleRate = 48000.0;

struct SampleRun {
    bool sounding;
    std::size_t first; /* Index of the first sample. */
    std::size_t count; /* Samples in the run. */
    int crossings;     /* Sign changes inside a sounding run. */
};

std::vector<std::int16_t> ReadSamples(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    std::int16_t sample;
    while (file.read(reinterpret_cast<char *>(&sample), sizeof sample))
        samples.push_back(sample);
    return samples;
}

/* Splits the recording into runs of sound (non-zero samples) and silence. */
std::vector<SampleRun> SplitRuns(const std::vector<std::int16_t> &samples) {
    std::vector<SampleRun> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool sounding = samples[i] != 0;
        if (runs.empty() || runs.back().sounding != sounding) {
            runs.push_back({sounding, i, 0, 0});
        } else if (sounding && (samples[i] > 0) != (samples[i - 1] > 0)) {
            ++runs.back().crossings;
        }
        ++runs.back().count;
    }
    return runs;
}

double Milliseconds(std::size_t samples) { return static_cast<double>(samples) * 1000.0 / kSampleRate; }

/* The disk driver plays in real time, so the tune is timed by the clock. */
void Hold(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string TempPath(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + std::to_string(getpid());
}

TEST(Speaker, TunePlayedIntoDiskDriverHasItsFrequenciesAndLengths) {
    const std::string path = TempPath("speaker-disk-");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

    struct Step {
        int hz;
        int ms;
    };
    static const Step kTune[] = {{440, 200}, {0, 80}, {1000, 120}, {0, 60}, {262, 150}, {2093, 100}};
    for (const Step &step : kTune) {
        speaker::SpeakerTone(step.hz);
        Hold(step.ms);
    }
    speaker::SpeakerTone(0);
    Hold(60);
    speaker::CloseSpeaker();

    const std::vector<std::int16_t> samples = ReadSamples(path);
    std::remove(path.c_str());
    ASSERT_FALSE(samples.empty()) << "the disk driver wrote nothing to " << path;

    /* The two last tones follow each other without silence, so the runs of
       sound are 440, 1000 and then 262 joined to 2093. Split that last run
       where the half waves change length. */
    std::vector<SampleRun> runs = SplitRuns(samples);
    while (!runs.empty() && !runs.front().sounding)
        runs.erase(runs.begin());
    ASSERT_GE(runs.size(), 5u);
    ASSERT_TRUE(runs[0].sounding && !runs[1].sounding && runs[2].sounding && !runs[3].sounding &&
                runs[4].sounding);
    for (std::size_t i = 5; i < runs.size(); ++i)
        EXPECT_FALSE(runs[i].sounding) << "sound after the speaker went silent";

    auto frequency = [](const SampleRun &run) {
        return static_cast<double>(run.crossings) / 2.0 / (static_cast<double>(run.count) / kSampleRate);
    };
    /* Real-time pacing of the driver and the 5 ms buffer allow some slack. */
    constexpr double kLengthSlackMs = 30.0;
    EXPECT_NEAR(frequency(runs[0]), 440.0, 6.0);
    EXPECT_NEAR(Milliseconds(runs[0].count), 200.0, kLengthSlackMs);
    EXPECT_NEAR(Milliseconds(runs[1].count), 80.0, kLengthSlackMs);
    EXPECT_NEAR(frequency(runs[2]), 1000.0, 10.0);
    EXPECT_NEAR(Milliseconds(runs[2].count), 120.0, kLengthSlackMs);
    EXPECT_NEAR(Milliseconds(runs[3].count), 60.0, kLengthSlackMs);

    /* The joined run: find where 262 Hz (half wave 91.6 samples) becomes
       2093 Hz (half wave 11.5 samples). */
    const SampleRun joined = runs[4];
    std::size_t change = joined.first + joined.count;
    std::size_t lastCrossing = joined.first;
    for (std::size_t i = joined.first + 1; i < joined.first + joined.count; ++i) {
        if ((samples[i] > 0) != (samples[i - 1] > 0)) {
            if (i - lastCrossing < 40 && lastCrossing != joined.first) {
                change = lastCrossing;
                break;
            }
            lastCrossing = i;
        }
    }
    ASSERT_LT(change, joined.first + joined.count) << "no change of tone found";
    const std::vector<std::int16_t> low(samples.begin() + static_cast<std::ptrdiff_t>(joined.first),
                                        samples.begin() + static_cast<std::ptrdiff_t>(change));
    const std::vector<std::int16_t> high(samples.begin() + static_cast<std::ptrdiff_t>(change),
                                         samples.begin() +
                                             static_cast<std::ptrdiff_t>(joined.first + joined.count));
    const SampleRun lowRun = SplitRuns(low).front();
    const SampleRun highRun = SplitRuns(high).front();
    EXPECT_NEAR(frequency(lowRun), 262.0, 8.0);
    EXPECT_NEAR(Milliseconds(lowRun.count), 150.0, kLengthSlackMs);
    EXPECT_NEAR(frequency(highRun), 2093.0, 25.0);
    EXPECT_NEAR(Milliseconds(highRun.count), 100.0, kLengthSlackMs);
}

TEST(Speaker, WithoutSoundDeviceIsSilentQuietAndQuick) {
    /* No driver of that name exists: opening fails as on a machine without
       sound. */
    setenv("SDL_AUDIODRIVER", "no-such-sound-system", 1);
    const std::string path = TempPath("speaker-stderr-");
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int capture = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, STDERR_FILENO);

    const auto before = std::chrono::steady_clock::now();
    speaker::SpeakerTone(440);
    speaker::SpeakerTone(0);
    speaker::SpeakerTone(880);
    speaker::CloseSpeaker();
    const auto took = std::chrono::steady_clock::now() - before;

    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(capture);
    std::ifstream written(path);
    const std::string said((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());

    EXPECT_EQ(said, "") << "the speaker wrote to standard error";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 200)
        << "a missing sound device delayed the program";
}

TEST(Speaker, DisabledNeverOpensTheSoundDevice) {
    /* The disk driver creates its file when the device opens. */
    const std::string path = TempPath("speaker-disabled-");
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

    speaker::DisableSpeaker();
    speaker::SpeakerTone(440);
    Hold(50);
    speaker::SpeakerTone(0);
    speaker::CloseSpeaker();
    speaker::SpeakerTone(880);
    Hold(50);
    speaker::CloseSpeaker();

    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a sound device was opened: " << path;
    std::remove(path.c_str());
}

/* Whether a library whose file name holds name is mapped into this process. */
bool Mapped(const char *name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

TEST(Speaker, SoundLibrariesAreLoadedAtTheFirstToneThatSounds) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    speaker::SpeakerTone(0);
    speaker::CloseSpeaker();
    EXPECT_FALSE(Mapped("libSDL2")) << "SDL was mapped before any tone sounded";
    speaker::SpeakerTone(440);
    speaker::SpeakerTone(0);
    speaker::CloseSpeaker();
    EXPECT_TRUE(Mapped("libSDL2")) << "a tone sounded without the sound libraries";
}

} // namespace
