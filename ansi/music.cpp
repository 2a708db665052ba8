#include "ansi/music.h"

#include <cmath>

#include "console/console.h"
#include "console/module_state.h"

namespace ansi {

MusicSettingsRecord MusicSettings;
CONSOLE_STATE_RESET(MusicSettings);

namespace {

constexpr std::int16_t kDefaultOctave = 4;
constexpr std::int16_t kHighestOctave = 6;
constexpr int kHighestNote = kNoteCount - 1;
constexpr int kShortestPause = 1;
constexpr int kLongestPause = 64;
/* The longest wait a 16-bit count of milliseconds can hold. */
constexpr double kLongestWaitMs = 65535.0;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

/* The byte at index; past the end of the text it reads as a space, which is
   no digit, sign or dot, so look-ahead stops there. */
unsigned char ByteAt(const console::ShortText &text, int index) {
    return index < text.size() ? text[index] : ' ';
}

/* A duration handed to the clock: a 16-bit count of whole milliseconds.
   Durations below zero wait nothing and longer ones wait the longest
   count, so no arithmetic accident turns into an endless wait. */
int WaitCount(double ms) {
    if (!(ms > 0.0)) return 0;
    if (ms >= kLongestWaitMs) return static_cast<int>(kLongestWaitMs);
    return static_cast<int>(ms);
}

/* A time in milliseconds cut to whole ones, towards zero, as std::trunc
   does, without the maths library's call that a build for size makes of
   it. From 2^52 on every double is whole already (and is kept as it
   stands, as are infinities and NaN). */
double TowardZero(double ms) {
    constexpr double kAllWhole = 4503599627370496.0; /* 2^52 */
    if (!(std::fabs(ms) < kAllWhole)) return ms;
    return static_cast<double>(static_cast<std::int64_t>(ms));
}

/* One event: the tone for its sounding time, then silence. */
void Sound(int hz, double soundingMs, double silentMs) {
    console::ToneOn(hz);
    console::PauseMs(WaitCount(soundingMs));
    console::ToneOff();
    console::PauseMs(WaitCount(silentMs));
}

/* Length of a note of the default length, in milliseconds. */
double DefaultNoteMs() { return 4.0 * MusicSettings.noteLength * MusicSettings.beatMs; }

/* A note outside the table (only B sharp in octave 6) is silent. */
int FrequencyOf(int entry) { return entry >= 0 && entry <= kHighestNote ? NoteFrequencies[entry] : 0; }

/* A note letter at position: sign, then its own length, then dots. */
void PlayNote(const console::ShortText &text, int &position, unsigned char letter) {
    MusicSettingsRecord &m = MusicSettings;
    int entry = 12 * m.octave + LetterSemitones[letter - 'A'] + 1;
    const double w = DefaultNoteMs();
    double sounding = TowardZero(w * m.articulation);
    double silent = TowardZero((1.0 - m.articulation) * w);

    const unsigned char sign = ByteAt(text, position + 1);
    if (sign == '#' || sign == '+') {
        ++entry;
        ++position;
    } else if (sign == '-') {
        --entry;
        ++position;
    }
    if (IsDigit(ByteAt(text, position + 1))) {
        const std::int16_t n = ReadMusicNumber(text, position);
        /* A length of 0 (or one that wrapped negative) names no length:
           the note keeps the default one. */
        if (n >= 1) {
            const double q = (4.0 / n) * m.beatMs;
            sounding = TowardZero(m.articulation * q);
            silent = TowardZero((1.0 - m.articulation) * q);
        }
    }
    double factor = 1.0;
    bool dotted = false;
    while (ByteAt(text, position + 1) == '.') {
        ++position;
        factor *= 1.5;
        dotted = true;
    }
    if (dotted) sounding = TowardZero(sounding * factor);
    Sound(FrequencyOf(entry), sounding, silent);
}

/* N n: a note by its number in the table; 0 is a rest as long as the
   sounding part of a note. Numbers outside the table rest the same way. */
void PlayNumberedNote(const console::ShortText &text, int &position) {
    const MusicSettingsRecord &m = MusicSettings;
    const std::int16_t n = ReadMusicNumber(text, position);
    const double w = DefaultNoteMs();
    if (n >= 1 && n <= kHighestNote)
        Sound(NoteFrequencies[n], TowardZero(w * m.articulation), TowardZero((1.0 - m.articulation) * w));
    else
        Sound(0, 0.0, TowardZero(m.articulation * w));
}

void Pause(const console::ShortText &text, int &position) {
    int n = ReadMusicNumber(text, position);
    if (n < kShortestPause) n = kShortestPause;
    if (n > kLongestPause) n = kLongestPause;
    Sound(0, 0.0, TowardZero((4.0 / n) * MusicSettings.beatMs));
}

} // namespace

std::int16_t ReadMusicNumber(const console::ShortText &text, int &position) {
    std::uint16_t value = 0;
    while (IsDigit(ByteAt(text, position + 1))) {
        ++position;
        value = static_cast<std::uint16_t>(value * 10 + (text[position] - '0'));
    }
    return static_cast<std::int16_t>(value);
}

void PlayAnsiMusic(const console::ShortText &text) {
    MusicSettingsRecord &m = MusicSettings;
    for (int i = 0; i < text.size(); ++i) {
        unsigned char command = text[i];
        if (command >= 'a' && command <= 'z') command = static_cast<unsigned char>(command - 'a' + 'A');
        switch (command) {
        case 'T': {
            /* A tempo of 0 (or no digits, or one that wrapped negative) has
               no beat: the tempo stays as it was. */
            const std::int16_t n = ReadMusicNumber(text, i);
            if (n >= 1) m.beatMs = (60.0 / n) * 1000.0;
            break;
        }
        case 'O': {
            const int octave = ByteAt(text, i + 1) - '0';
            ++i;
            m.octave =
                octave >= 0 && octave <= kHighestOctave ? static_cast<std::int16_t>(octave) : kDefaultOctave;
            break;
        }
        case '<':
            if (m.octave > 0) --m.octave;
            break;
        case '>':
            if (m.octave < kHighestOctave) ++m.octave;
            break;
        case 'L': {
            const std::int16_t n = ReadMusicNumber(text, i);
            if (n >= 1) m.noteLength = 1.0 / n;
            break;
        }
        case 'M': {
            const unsigned char style = ByteAt(text, i + 1);
            ++i;
            if (style == 'N')
                m.articulation = 0.875;
            else if (style == 'L')
                m.articulation = 1.0;
            else if (style == 'S')
                m.articulation = 0.75;
            break;
        }
        case 'N':
            PlayNumberedNote(text, i);
            break;
        case 'P':
            Pause(text, i);
            break;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
            PlayNote(text, i, command);
            break;
        default:
            break;
        }
    }
    console::ToneOff();
}

} // namespace ansi
