// The ANSI music player on the headless machine: music texts and the tones
// they leave on the virtual clock.

#include "ansi/music.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ansi/ansi.h"
#include "console/console.h"
#include "console/headless/headless.h"
#include "tests/support/screen.h"

namespace {

using testsupport::ScreenNow;

/* One stretch of the music as heard: a frequency (0 for silence) and how
   long it lasted. Tones started and stopped at the same instant are not
   heard, so they do not appear; neighbouring silences join. */
struct Heard {
    int hz;
    int ms;
    friend bool operator==(const Heard &, const Heard &) = default;
};
std::ostream &operator<<(std::ostream &out, const Heard &h) {
    return out << "{" << h.hz << "," << h.ms << "}";
}

std::vector<Heard> HeardSince(headless::Micros from) {
    const headless::HeadlessMachine &machine = headless::Machine();
    std::vector<Heard> heard;
    auto silence = [&heard](headless::Micros length) {
        if (length <= 0) return;
        if (!heard.empty() && heard.back().hz == 0)
            heard.back().ms += static_cast<int>(length / 1000);
        else
            heard.push_back({0, static_cast<int>(length / 1000)});
    };
    headless::Micros at = from;
    for (const headless::Tone &tone : machine.tones) {
        if (tone.start < from || tone.length == 0) continue;
        silence(tone.start - at);
        heard.push_back({tone.hz, static_cast<int>(tone.length / 1000)});
        at = tone.start + tone.length;
    }
    silence(machine.now - at);
    return heard;
}

class Music : public ::testing::Test {
  protected:
    void SetUp() override { headless::Reset(); }
    /* The speaker's frequency now, 0 when silent. */
    static int SoundingHz() { return headless::Machine().SoundingHz(); }
};

void Play(const char *text) { ansi::PlayAnsiMusic(console::ShortText(text)); }

TEST(MusicTables, NoteFrequenciesFollowTheirRuleAndThePrintedTable) {
    // The table as printed for the player, octave by octave from C to B.
    static const std::uint16_t kPrinted[7][12] = {
        {65, 69, 73, 78, 82, 87, 92, 98, 104, 110, 116, 123},
        {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247},
        {262, 278, 294, 312, 330, 350, 370, 392, 416, 440, 466, 494},
        {524, 556, 588, 624, 660, 700, 740, 784, 832, 880, 932, 988},
        {1048, 1112, 1176, 1248, 1320, 1400, 1480, 1568, 1664, 1760, 1864, 1976},
        {2096, 2224, 2352, 2496, 2640, 2800, 2960, 3136, 3328, 3520, 3728, 3952},
        {4192, 4448, 4704, 4992, 5280, 5600, 5920, 6272, 6656, 7040, 7456, 7904},
    };
    ASSERT_EQ(ansi::NoteFrequencies.size(), 85u);
    EXPECT_EQ(ansi::NoteFrequencies[0], 0);
    for (int octave = 0; octave < 7; ++octave)
        for (int semitone = 0; semitone < 12; ++semitone)
            EXPECT_EQ(ansi::NoteFrequencies[12 * octave + semitone + 1], kPrinted[octave][semitone])
                << "octave " << octave << " semitone " << semitone;
    EXPECT_EQ(ansi::NoteFrequencies[34], 440);
    const int letters[] = {9, 11, 0, 2, 4, 5, 7};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ansi::LetterSemitones[i], letters[i]) << char('A' + i);
}

TEST(MusicTables, ReadMusicNumberWrapsAt16Bits) {
    const struct {
        const char *text;
        int position;
        int value;
        int positionAfter;
    } cases[] = {
        {"T120x", 0, 120, 3},        {"T", 0, 0, 0},          {"Tx5", 0, 0, 0},
        {"C12.", 0, 12, 2},          {"T32767", 0, 32767, 5}, {"T32768", 0, -32768, 5},
        {"T65535", 0, -1, 5},        {"T65656", 0, 120, 5},   {"T99999", 0, -31073, 5},
        {"T0000000120", 0, 120, 10},
    };
    for (const auto &c : cases) {
        int position = c.position;
        EXPECT_EQ(ansi::ReadMusicNumber(console::ShortText(c.text), position), c.value) << c.text;
        EXPECT_EQ(position, c.positionAfter) << c.text;
    }
}

struct MusicCase {
    const char *before; /* Played first, in an earlier music text. */
    const char *music;  /* The text under test. */
    std::vector<Heard> heard;
};

/* T120 L4 MN: a quarter note of 500 ms, sounding 7/8 of it. */
constexpr const char *kMN = "T120L4MN";

const MusicCase kMusicCases[] = {
    // The worked example.
    {kMN, "C", {{65, 437}, {0, 62}}},
    {kMN, "C8", {{65, 218}, {0, 31}}},
    {kMN, "C4.", {{65, 655}, {0, 62}}},
    {kMN, "P4", {{0, 500}}},
    {kMN, "N0", {{0, 437}}},
    {kMN, "MLC", {{65, 500}}},
    {kMN, "MSC", {{65, 375}, {0, 125}}},
    {kMN, "MLCC", {{65, 500}, {65, 500}}},
    // Settings before any T, L and M: nothing lasts, nothing sounds.
    {"", "CDEFGN34P4O3A", {}},
    {"", "T120MNCN34", {}},
    {"", "T120P4", {{0, 500}}},
    {"", "T120L4CD", {{0, 1000}}},
    {"", "T120L4MNC", {{65, 437}, {0, 62}}},
    // Letters in either case; the arguments of M as they stand.
    {kMN, "c8", {{65, 218}, {0, 31}}},
    {kMN, "mlc", {{65, 437}, {0, 62}}},
    // Octaves.
    {kMN, "O3A", {{880, 437}, {0, 62}}},
    {kMN, "O3A#", {{932, 437}, {0, 62}}},
    {kMN, "O3A+", {{932, 437}, {0, 62}}},
    {kMN, "O3A-", {{832, 437}, {0, 62}}},
    {kMN, "O0C-", {{0, 499}}},
    {kMN, "O6B", {{7904, 437}, {0, 62}}},
    {kMN, "O9C", {{1048, 437}, {0, 62}}},
    {kMN, "O7C", {{1048, 437}, {0, 62}}},
    {kMN, "OEC", {{1048, 437}, {0, 62}}}, // the E is the octave's byte, not a note
    {"T120L4MNO", "C", {{1048, 437}, {0, 62}}},
    {kMN, "O0<C", {{65, 437}, {0, 62}}},
    {kMN, "O6>C", {{4192, 437}, {0, 62}}},
    {kMN, "O2<C", {{131, 437}, {0, 62}}},
    {kMN, "O1<C", {{65, 437}, {0, 62}}},
    {kMN, "O2>C", {{524, 437}, {0, 62}}},
    // Pauses are limited to 1..64 and not shortened by the articulation.
    {kMN, "P0", {{0, 2000}}},
    {kMN, "P", {{0, 2000}}},
    {kMN, "P1", {{0, 2000}}},
    {kMN, "P100", {{0, 31}}},
    {kMN, "P64", {{0, 31}}},
    {kMN, "MLP8", {{0, 250}}},
    // Lengths and dots.
    {kMN, "L8L0C", {{65, 218}, {0, 31}}},
    {kMN, "L8C", {{65, 218}, {0, 31}}},
    {kMN, "C8C", {{65, 218}, {0, 31}, {65, 437}, {0, 62}}}, // a note's own length leaves L alone
    {kMN, "C8..", {{65, 490}, {0, 31}}},
    {kMN, "C.", {{65, 655}, {0, 62}}},
    // Sign, then length, then dots; anything out of that order is skipped.
    {kMN, "C#8.", {{69, 327}, {0, 31}}},
    {kMN, "C8#", {{65, 218}, {0, 31}}},
    {kMN, "C##", {{69, 437}, {0, 62}}},
    // Unknown articulations change nothing and are not played.
    {"T120L4ML", "MFC", {{65, 500}}},
    {"T120L4ML", "MBC", {{65, 500}}},
    {"T120L4ML", "MnC", {{65, 500}}},
    {"T120L4ML", "MXC", {{65, 500}}},
    // Notes by number.
    {kMN, "N34", {{440, 437}, {0, 62}}},
    {kMN, "N84", {{7904, 437}, {0, 62}}},
    {kMN, "N1", {{65, 437}, {0, 62}}},
    {kMN, "N", {{0, 437}}},
    {kMN, "N65570", {{440, 437}, {0, 62}}}, // wraps to 34
    // Other bytes are skipped.
    {kMN, "x C; 9!", {{65, 437}, {0, 62}}},
    // Settings carry over from one text to the next.
    {"T60L4MN", "C", {{65, 875}, {0, 125}}},
    {"T60L8MSO3", "A", {{880, 375}, {0, 125}}},
    // Tempo 0, no tempo digits, or a tempo that wrapped negative: kept.
    {kMN, "T0C", {{65, 437}, {0, 62}}},
    {kMN, "TC", {{65, 437}, {0, 62}}},
    {kMN, "T40000C", {{65, 437}, {0, 62}}},
    {"T60L4MN", "T65656C", {{65, 437}, {0, 62}}}, // wraps to 120
    {kMN, "L8L65540C", {{65, 437}, {0, 62}}},     // wraps to 4
    // A note length of 0 (or wrapped negative): the default length.
    {kMN, "C0", {{65, 437}, {0, 62}}},
    {kMN, "C40000", {{65, 437}, {0, 62}}},
    // Beyond the table: B sharp in octave 6 is silent for the note's time,
    // N past 84 or negative rests like N0.
    {kMN, "O6B#", {{0, 499}}},
    {kMN, "O6B+C", {{0, 499}, {4192, 437}, {0, 62}}},
    {kMN, "N85", {{0, 437}}},
    {kMN, "N40000", {{0, 437}}},
    // Durations past a 16-bit count of milliseconds wait the longest count.
    {"T1L1ML", "C", {{65, 65535}}},
    {"T1L1MN", "C", {{65, 65535}, {0, 30000}}},
    {"T30L1ML", "C......", {{65, 65535}}},
    {"T30L1ML", "C.....", {{65, 60750}}},
};

TEST_F(Music, TextsAndWhatIsHeard) {
    for (const MusicCase &c : kMusicCases) {
        SCOPED_TRACE(std::string("after \"") + c.before + "\" playing \"" + c.music + "\"");
        headless::Reset();
        Play(c.before);
        const headless::Micros start = headless::Machine().now;
        Play(c.music);
        EXPECT_EQ(HeardSince(start), c.heard);
        EXPECT_EQ(SoundingHz(), 0) << "the speaker was left on";
    }
}

TEST_F(Music, NotesWithoutArticulationAreStartedButNeverSound) {
    Play("T120L4CD");
    // Each note switches the speaker on and at once off again: the recorder
    // keeps such tones with no length, which nobody hears.
    const auto &tones = headless::Machine().tones;
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].hz, 65);
    EXPECT_EQ(tones[0].length, 0);
    EXPECT_EQ(tones[1].start, 500000);
    EXPECT_EQ(tones[1].length, 0);
    EXPECT_EQ(headless::Machine().now, 1000000);
}

TEST_F(Music, SettingsStartAtZeroAndFollowTheCommands) {
    EXPECT_EQ(ansi::MusicSettings.octave, 0);
    EXPECT_EQ(ansi::MusicSettings.noteLength, 0.0);
    EXPECT_EQ(ansi::MusicSettings.beatMs, 0.0);
    EXPECT_EQ(ansi::MusicSettings.articulation, 0.0);
    Play("T150 L16 MS O5");
    EXPECT_EQ(ansi::MusicSettings.beatMs, 400.0);
    EXPECT_EQ(ansi::MusicSettings.noteLength, 1.0 / 16);
    EXPECT_EQ(ansi::MusicSettings.articulation, 0.75);
    EXPECT_EQ(ansi::MusicSettings.octave, 5);
    EXPECT_EQ(headless::Machine().now, 0);
}

// ---------------------------------------------------------------------------
// Music reaching the player through the interpreter: ESC [ music SO.

TEST_F(Music, ThroughTheInterpreterTheTextBetweenBracketAndShiftOutIsPlayed) {
    console::PlaceCursor(10, 5);
    ansi::AnsiFeedText(console::ShortText("\x1b[T120L4MNc8Fa\x0e"
                                          "after"));
    EXPECT_EQ(HeardSince(0),
              (std::vector<Heard>{{65, 218}, {0, 31}, {87, 437}, {0, 62}, {110, 437}, {0, 62}}));
    EXPECT_EQ(SoundingHz(), 0);
    EXPECT_EQ(ScreenNow().Text(10, 5, 5), "after") << "the sequence wrote nothing";
    EXPECT_FALSE(ansi::AnsiState.collecting);

    // The settings stay for the next music sequence, also one split over texts.
    const headless::Micros start = headless::Machine().now;
    ansi::AnsiFeedText(console::ShortText("\x1b[O3"));
    ansi::AnsiFeedText(console::ShortText("a\x0e"));
    EXPECT_EQ(HeardSince(start), (std::vector<Heard>{{880, 437}, {0, 62}}));
}

TEST_F(Music, UpperCaseAToDAndOtherTerminatorsEndTheSequenceFirst) {
    const struct {
        const char *text;
        int column, row;   /* Cursor after the text. */
        const char *shown; /* What stands at 20,10 afterwards. */
    } cases[] = {
        // C ends the sequence as a cursor forward by 1; SO is then a glyph.
        {"\x1b[T120L4MNC\x0e", 22, 10, " \x0e"},
        // MB: B ends it as cursor down; the rest is text.
        {"\x1b[MBT120\x0e", 25, 11, "  "},
        // f ends it as a cursor position: row 1, column 12 (from "12").
        {"\x1b[T120L4MNf\x0e", 13, 1, "  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + 1);
        headless::Reset();
        console::PlaceCursor(20, 10);
        ansi::AnsiFeedText(console::ShortText(c.text));
        EXPECT_TRUE(headless::Machine().tones.empty());
        EXPECT_EQ(headless::Machine().now, 0) << "no music was played";
        EXPECT_EQ(ansi::MusicSettings.beatMs, 0.0);
        EXPECT_EQ(console::CursorColumn(), c.column);
        EXPECT_EQ(console::CursorRow(), c.row);
        EXPECT_EQ(ScreenNow().Text(20, 10, 2), c.shown);
    }
}

} // namespace
