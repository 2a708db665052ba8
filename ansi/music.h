#pragma once
// The ANSI music player: tempo, octave, length, articulation, notes and
// pauses played on the speaker. Settings carry over from one music text to
// the next for the whole run.

#include <array>
#include <cstdint>

#include "console/short_text.h"

namespace ansi {

struct MusicSettingsRecord {
    std::int16_t octave; /* 0 to 6, set by O, < and >. */
    double noteLength;   /* Default note as a fraction of a whole note. */
    double beatMs;       /* A quarter note in milliseconds. */
    double articulation; /* Share of a note that sounds (0, 0.75, 0.875, 1). */
};

extern MusicSettingsRecord MusicSettings;

/* Semitone of each note letter A to G within its octave. */
inline constexpr std::int16_t LetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};

constexpr int kNoteCount = 85;

/* Entry 0 is silence; entry 12 * octave + semitone + 1 is that note, for
   octaves 0 to 6. Octave 1 is the base row, each octave above doubles the
   one below, and octave 0 is the base halved with the fraction dropped. */
inline constexpr std::array<std::uint16_t, kNoteCount> NoteFrequencies = [] {
    constexpr std::uint16_t kBaseOctave[12] = {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247};
    std::array<std::uint16_t, kNoteCount> table{};
    for (int semitone = 0; semitone < 12; ++semitone) {
        table[1 + semitone] = static_cast<std::uint16_t>(kBaseOctave[semitone] / 2);
        for (int octave = 1; octave <= 6; ++octave)
            table[1 + 12 * octave + semitone] =
                static_cast<std::uint16_t>(kBaseOctave[semitone] << (octave - 1));
    }
    return table;
}();

/* Plays a music text completely; returns with the speaker off. */
void PlayAnsiMusic(const console::ShortText &text);

/* Reads the run of digits after position as a 16-bit number that wraps and
   counts as signed (no digits give 0); position moves onto the last digit
   read, or stays when there is none. */
std::int16_t ReadMusicNumber(const console::ShortText &text, int &position);

} // namespace ansi
