// The screen encoder: what it sends, checked byte by byte where the bytes
// matter and, everywhere else, by feeding them to a terminal emulator
// (libvterm) and reading the emulator's screen back.

#include "console/vt/screen_encoder.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "tests/support/grid_emulator.h"

namespace {

using vt::ColourMode;
using vt::EncoderSettings;

using testsupport::RgbOf;

class ScreenEncoderTest : public ::testing::Test {
  protected:
    ScreenEncoderTest() {
        state_ = std::make_unique<console::ConsoleState>();
        out_ = std::make_unique<vt::Output>();
        shown_ = std::make_unique<vt::ShownScreen>();
        for (int cell = 0; cell < vt::kCells; ++cell) {
            state_->videoBuffer[2 * cell] = ' ';
            state_->videoBuffer[2 * cell + 1] = 0x07;
        }
        state_->cursorColumn = 1;
        state_->cursorRow = 1;
        state_->cursorShape = console::kUnderlineCursor;
        std::memcpy(state_->displayPalette, console::kStandardVgaPalette, console::kPaletteSize);
        vt::ForgetScreen(*shown_);
    }

    void Put(int column, int row, std::uint8_t code, std::uint8_t attribute) {
        state_->videoBuffer[console::CellOffset(column, row)] = code;
        state_->videoBuffer[console::CellOffset(column, row) + 1] = attribute;
    }

    /* The bytes of one update; the emulator gets them too. */
    std::string Update() {
        out_->Clear();
        vt::Encoding encoding = vt::Resolve(settings_);
        encoding.boundedErase = largerTerminal_;
        vt::EncodeUpdate(console::DisplayOf(*state_), encoding, *shown_, *out_);
        std::string bytes(out_->View());
        emulator_->Feed(bytes);
        return bytes;
    }

    std::string TakeOverAndUpdate() {
        out_->Clear();
        vt::EncodeTakeOver(vt::Resolve({}), *shown_, *out_);
        const std::string takeOver(out_->View());
        emulator_->Feed(takeOver);
        return takeOver + Update();
    }

    /* "" when the emulator shows the grid, its colours and the cursor, else
       the first difference. Colours are exact in 24-bit colour and in
       palette mode, else the emulator's colour of the index sent. */
    std::string EmulatorDifference() const {
        std::function<vt::Rgb(vt::Rgb)> shownAs;
        if (!settings_.paletteMode && settings_.colours == ColourMode::Indexed256)
            shownAs = [&](vt::Rgb rgb) { return emulator_->PaletteRgb(vt::Nearest256(rgb)); };
        if (!settings_.paletteMode && settings_.colours == ColourMode::Ansi16)
            shownAs = [&](vt::Rgb rgb) {
                return emulator_->PaletteRgb(console::AnsiIndexOfPcColour(vt::Nearest16(rgb)));
            };
        return emulator_->Difference(console::DisplayOf(*state_), shownAs);
    }

    std::unique_ptr<console::ConsoleState> state_;
    std::unique_ptr<vt::Output> out_;
    std::unique_ptr<vt::ShownScreen> shown_;
    EncoderSettings settings_;
    bool largerTerminal_ = false; /* The terminal is larger than 80x25. */
    std::unique_ptr<testsupport::GridEmulator> emulator_ = std::make_unique<testsupport::GridEmulator>();
};

/* In 256 colours a colour is drawn as the nearest of xterm's cube and grey
   entries (16-255: components 0 and 95 + 40k, greys 8 + 10k, as xterm
   defines them); a sweep of every component in steps of 3 crosses each
   boundary between two cube levels and two grey steps. */
TEST(Nearest256, PicksXtermsNearestCubeOrGreyEntry) {
    std::array<console::Rgb, 256> palette{};
    const auto level = [](int step) { return static_cast<std::uint8_t>(step == 0 ? 0 : 55 + 40 * step); };
    for (int index = 16; index < 232; ++index)
        palette[static_cast<std::size_t>(index)] = {level((index - 16) / 36), level((index - 16) / 6 % 6),
                                                    level((index - 16) % 6)};
    for (int index = 232; index < 256; ++index) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        palette[static_cast<std::size_t>(index)] = {grey, grey, grey};
    }
    const auto distance = [](console::Rgb a, console::Rgb b) {
        const int dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
        return dr * dr + dg * dg + db * db;
    };
    int wrong = 0;
    for (int red = 0; red < 256; red += 3)
        for (int green = 0; green < 256; green += 3)
            for (int blue = 0; blue < 256; blue += 3) {
                const console::Rgb colour{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                          static_cast<std::uint8_t>(blue)};
                int best = 1 << 30;
                for (int index = 16; index < 256; ++index)
                    best = std::min(best, distance(colour, palette[static_cast<std::size_t>(index)]));
                const int chosen = vt::Nearest256(colour);
                ASSERT_GE(chosen, 16);
                if (distance(colour, palette[static_cast<std::size_t>(chosen)]) > best && ++wrong <= 5)
                    ADD_FAILURE() << "rgb " << red << "," << green << "," << blue << " drawn as " << chosen;
            }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenEncoderTest, TakeOverDrawsTheWholeScreenThenNothingUnchangedIsSent) {
    Put(1, 1, 0xC9, 0x1E);
    Put(80, 1, 0xBB, 0x9C);
    Put(80, 25, 0x01, 0x4F);
    const std::string first = TakeOverAndUpdate();
    EXPECT_EQ(first.rfind("\x1b[?7l", 0), 0u) << "autowrap goes off first";
    EXPECT_EQ(EmulatorDifference(), "");
    EXPECT_EQ(Update(), "");
}

TEST_F(ScreenEncoderTest, SendsOnlyTheChangedCellsWithShortMoves) {
    TakeOverAndUpdate();
    struct Step {
        const char *what;
        int column, row; /* The cell changed... */
        std::uint8_t code;
        int cursorColumn, cursorRow; /* ...and where the cursor then stands. */
        const char *bytes;
    };
    static const Step kSteps[] = {
        {"a cell elsewhere, cursor back home", 40, 12, 'X', 1, 1, "\x1b[12;40HX\x1b[H"},
        {"typing at the cursor", 1, 1, 'a', 2, 1, "a"},
        {"the next typed key", 2, 1, 'b', 3, 1, "b"},
        {"a cell two rows down", 3, 3, 'c', 4, 3, "\n\nc"},
        {"a cell a few columns left", 1, 3, 'd', 2, 3, "\rd"},
        {"a cell further right on the row", 30, 3, 'e', 31, 3, "\x1b[28Ce"},
        {"a cell up a row, cursor stays", 31, 2, 'f', 31, 3, "\x1b[Af\n\b"},
    };
    for (const Step &step : kSteps) {
        Put(step.column, step.row, step.code, 0x07);
        state_->cursorColumn = step.cursorColumn;
        state_->cursorRow = step.cursorRow;
        EXPECT_EQ(Update(), step.bytes) << step.what;
        EXPECT_EQ(EmulatorDifference(), "") << step.what;
    }
}

TEST_F(ScreenEncoderTest, RewritesShortGapsOfUnchangedCellsInsteadOfMoving) {
    TakeOverAndUpdate();
    Put(10, 5, 'A', 0x07);
    Put(12, 5, 'B', 0x07);
    state_->cursorShape = console::kHiddenCursor;
    EXPECT_EQ(Update(), "\x1b[5;10HA B\x1b[?25l");
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, ChangesColourOnlyWhereTheAttributeChanges) {
    TakeOverAndUpdate();
    for (int column = 1; column <= 4; ++column)
        Put(column, 5, 'A', 0x1E);
    for (int column = 5; column <= 8; ++column)
        Put(column, 5, 'B', 0x1F);
    for (int column = 9; column <= 12; ++column)
        Put(column, 5, 'C', 0x9F);
    state_->cursorColumn = 13;
    state_->cursorRow = 5;
    EXPECT_EQ(Update(), "\x1b[4B\x1b[38;2;255;255;85;48;2;0;0;170mAAAA"
                        "\x1b[38;2;255;255;255mBBBB"
                        "\x1b[5mCCCC");
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, APenThatComesBackAlongARowIsSetOnceAndItsCellsWrittenTogether) {
    TakeOverAndUpdate();
    // Pairs of cells in two colours by turns, as a fade frame repaints a
    // logo: each colour set once, the other's cells moved over.
    for (int column = 1; column <= 12; ++column)
        Put(column, 5, (column - 1) / 2 % 2 ? 'B' : 'A', (column - 1) / 2 % 2 ? 0x1F : 0x1E);
    state_->cursorColumn = 13;
    state_->cursorRow = 5;
    EXPECT_EQ(Update(), "\x1b[4B\x1b[38;2;255;255;85;48;2;0;0;170mAA\x1b[2CAA\x1b[2CAA"
                        "\x1b[8D\x1b[38;2;255;255;255mBB\x1b[2CBB\x1b[2CBB");
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, SendsColoursAsTheTerminalsColourModeAllows) {
    struct ModeCase {
        ColourMode mode;
        std::uint8_t attribute;
        const char *sgr;
    };
    static const ModeCase kModes[] = {
        {ColourMode::TrueColour, 0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
        {ColourMode::Indexed256, 0x1E, "\x1b[0;38;5;227;48;5;19m"},
        {ColourMode::Ansi16, 0x1E, "\x1b[0;93;44m"},
        {ColourMode::Ansi16, 0x46, "\x1b[0;33;41m"},
        {ColourMode::Ansi16, 0xF9, "\x1b[0;5;94;47m"},
        {ColourMode::Indexed256, 0x07, "\x1b[0;38;5;248;48;5;16m"},
    };
    for (const ModeCase &c : kModes) {
        settings_.colours = c.mode;
        vt::ForgetScreen(*shown_);
        for (int cell = 0; cell < vt::kCells; ++cell)
            state_->videoBuffer[2 * cell + 1] = c.attribute;
        const std::string bytes = Update();
        EXPECT_EQ(bytes.substr(bytes.find('H') + 1, std::strlen(c.sgr)), c.sgr)
            << "mode " << static_cast<int>(c.mode) << ", attribute " << int{c.attribute};
    }
}

/* The Linux console sets bold with 90-97 and keeps it through a later
   30-37: bright is bold with 30-37 there, and a dark colour after a bright
   one switches bold off, or it would show bright. */
TEST_F(ScreenEncoderTest, OnTheLinuxConsoleBrightIsBoldAndDarkSwitchesItOff) {
    settings_.colours = ColourMode::TrueColour; // as COLORTERM may say: the console has 16 colours
    settings_.linuxConsole = true;
    Put(1, 1, 'A', 0x0C); // light red
    Put(2, 1, 'B', 0x04); // red: bold off
    Put(3, 1, 'C', 0x09); // light blue: bold on again
    Put(4, 1, 'D', 0x1E); // yellow on blue: bold kept
    Put(5, 1, 'E', 0x97); // light grey on blue, blinking: bold off
    const std::string bytes = Update();
    EXPECT_NE(bytes.find("\x1b[0;1;31;40mA\x1b[22mB\x1b[1;34mC\x1b[33;44mD\x1b[22;5;37mE"), std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.find("\x1b[9"), std::string::npos) << "a bright colour as 90-97: " << bytes;
}

TEST_F(ScreenEncoderTest, AHalfWayFadeFrameSendsTheScaledPaletteEntries) {
    // Each text colour at step 30 of 60: the 6-bit components halved,
    // truncating, then scaled to 8 bits.
    static const vt::Rgb kHalfWay[16] = {
        {0, 0, 0},     {0, 0, 85},     {0, 85, 0},     {0, 85, 85},     {85, 0, 0},    {85, 0, 85},
        {85, 40, 0},   {85, 85, 85},   {40, 40, 40},   {40, 40, 125},   {40, 125, 40}, {40, 125, 125},
        {125, 40, 40}, {125, 40, 125}, {125, 125, 40}, {125, 125, 125},
    };
    // Black text on light grey: on black it would be a blank.
    for (int colour = 0; colour < 16; ++colour)
        Put(1 + colour, 2, 'X', static_cast<std::uint8_t>(colour == 0 ? 0x70 : colour));
    for (int colour = 0; colour < 8; ++colour)
        Put(1 + colour, 3, ' ', static_cast<std::uint8_t>(colour << 4));
    TakeOverAndUpdate();
    for (int k = 0; k < console::kPaletteSize; ++k)
        state_->displayPalette[k] = static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * 30 / 60);
    Update();
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(RgbOf(emulator_->Cell(1 + colour, 2).fg), kHalfWay[colour]) << "text colour " << colour;
        if (colour < 8) {
            EXPECT_EQ(RgbOf(emulator_->Cell(1 + colour, 3).bg), kHalfWay[colour]) << "background " << colour;
        }
    }
    EXPECT_EQ(EmulatorDifference(), "") << "every cell recoloured";
}

TEST_F(ScreenEncoderTest, ShowsAndHidesTheCursorOnlyWhenThatChanges) {
    std::string bytes = TakeOverAndUpdate();
    EXPECT_NE(bytes.find("\x1b[3 q\x1b[?25h"), std::string::npos) << "blinking underline, shown";
    state_->cursorShape = console::kHiddenCursor;
    state_->cursorColumn = 40;
    EXPECT_EQ(Update(), "\x1b[?25l") << "a hidden cursor is not moved";
    EXPECT_EQ(Update(), "");
    state_->cursorShape = console::kUnderlineCursor;
    EXPECT_EQ(Update(), "\x1b[39C\x1b[?25h");
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, TheLastColumnNeverWrapsOrScrolls) {
    TakeOverAndUpdate();
    for (int row = 1; row <= 25; ++row) {
        Put(79, row, 'y', 0x0E);
        Put(80, row, 'z', 0x0E);
    }
    state_->cursorColumn = 80;
    state_->cursorRow = 25;
    Update();
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, ManyRandomUpdatesKeepTheEmulatorEqualToTheGrid) {
    struct SettingsCase {
        const char *what;
        EncoderSettings settings;
    };
    static const SettingsCase kSettings[] = {
        {"24-bit", {ColourMode::TrueColour, true, false, false, false}},
        {"24-bit, erase and repeat", {ColourMode::TrueColour, true, true, true, false}},
        {"256 colours, erase and repeat", {ColourMode::Indexed256, true, true, true, false}},
        {"16 colours", {ColourMode::Ansi16, true, false, false, false}},
        {"16 colours, erase and repeat", {ColourMode::Ansi16, true, true, true, false}},
        {"16 colours, repeat only", {ColourMode::Ansi16, true, false, true, false}},
        {"palette mode", {ColourMode::TrueColour, true, false, false, true}},
        {"palette mode, erase and repeat", {ColourMode::Ansi16, true, true, true, true}},
        {"24-bit, erase and repeat, in a larger terminal", {ColourMode::TrueColour, true, true, true, false}},
        {"16 colours, in a larger terminal", {ColourMode::Ansi16, true, false, false, false}},
    };
    for (const SettingsCase &c : kSettings) {
        settings_ = c.settings;
        largerTerminal_ = std::string_view(c.what).ends_with("in a larger terminal");
        emulator_ = largerTerminal_ ? std::make_unique<testsupport::GridEmulator>(31, 100)
                                    : std::make_unique<testsupport::GridEmulator>();
        vt::ForgetColours(shown_->colours);
        std::memcpy(state_->displayPalette, console::kStandardVgaPalette, console::kPaletteSize);
        TakeOverAndUpdate();
        std::mt19937 random(2024);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        for (int round = 0; round < 300; ++round) {
            const int changes = below(4) == 0 ? 400 : below(12);
            for (int k = 0; k < changes; ++k) {
                const int column = 1 + below(80), row = 1 + below(25);
                // Runs of equal attributes, as real screens have them, of
                // varied glyphs, of one repeated glyph, or of blanks.
                const std::uint8_t attribute = static_cast<std::uint8_t>(below(3) == 0 ? below(256) : 0x1F);
                const int kind = below(4);
                const std::uint8_t repeated = static_cast<std::uint8_t>(kind == 1 ? below(256) : ' ');
                const int length = kind == 0 ? 1 + below(6) : 1 + below(30);
                for (int run = 0; run < length && column + run <= 80; ++run)
                    Put(column + run, row, kind == 0 ? static_cast<std::uint8_t>(below(256)) : repeated,
                        attribute);
            }
            if (below(20) == 0) {
                // Everything from a cell on blank in one background, as a clear leaves it.
                const std::uint8_t attribute = static_cast<std::uint8_t>(below(8) << 4 | below(16));
                for (int cell = below(vt::kCells); cell < vt::kCells; ++cell)
                    Put(cell % 80 + 1, cell / 80 + 1, below(2) ? ' ' : 0, attribute);
            }
            state_->cursorColumn = 1 + below(80);
            state_->cursorRow = 1 + below(25);
            state_->cursorShape = below(5) == 0 ? console::kHiddenCursor : console::kUnderlineCursor;
            if (below(10) == 0) {
                const int step = below(61);
                for (int k = 0; k < console::kPaletteSize; ++k)
                    state_->displayPalette[k] =
                        static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * step / 60);
            }
            const std::string bytes = Update();
            ASSERT_EQ(EmulatorDifference(), "") << c.what << ", round " << round;
            if (c.settings.paletteMode) {
                ASSERT_EQ(testsupport::ColoursBeyondTheSixteen(bytes), "") << c.what << ", round " << round;
            }
        }
    }
}

TEST_F(ScreenEncoderTest, ErasesBlankRunsAndRepeatsGlyphsWhereTheTerminalCan) {
    struct Case {
        const char *what;
        bool erase, repeat;
        bool repeatAny;              /* The terminal was seen to repeat any glyph. */
        std::uint8_t blankAttribute; /* The whole screen blank in this... */
        int fromColumn, row;         /* ...then, from here to the end of the row... */
        int length;                  /* ...this many cells of the glyph: */
        std::uint8_t code;
        const char *bytes; /* The update after the blank screen was shown. */
    };
    static const Case kCases[] = {
        {"a row of one ASCII glyph", false, true, false, 0x07, 1, 3, 80, '-', "\n\n-\x1b[79b"},
        // tmux and others repeat only ASCII characters...
        {"a line glyph is written out where only ASCII repeats", false, true, false, 0x07, 1, 3, 8, 0xCD,
         "\n\n\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95"
         "\x90"},
        // ...where the terminal was seen to repeat one at start, it is repeated.
        {"a line glyph is repeated where any glyph repeats", false, true, true, 0x07, 1, 3, 8, 0xCD,
         "\n\n\xe2\x95\x90\x1b[7b"},
        {"three of a glyph are cheaper written", false, true, false, 0x07, 10, 2, 3, 'x', "\n\x1b[9Cxxx"},
        {"without repeat, written out", false, false, false, 0x07, 1, 1, 4, 'x', "xxxx"},
        {"blanks in a new background to the end of the row", true, false, false, 0x07, 41, 2, 40, ' ',
         "\n\x1b[40C\x1b[44m\x1b[K"},
        {"a run of blanks within the row", true, false, false, 0x07, 11, 2, 20, ' ',
         "\n\x1b[10C\x1b[44m\x1b[20X"},
        {"a short run of blanks is written", true, false, false, 0x07, 11, 2, 4, ' ',
         "\n\x1b[10C\x1b[44m    "},
        {"without back-colour erase, blanks are written", false, true, false, 0x07, 71, 2, 10, ' ',
         "\n\x1b[70C\x1b[44m \x1b[9b"},
    };
    for (const Case &c : kCases) {
        settings_ = {ColourMode::Ansi16, true, c.erase, c.repeat, false};
        settings_.repeatAnyGlyph = c.repeatAny;
        emulator_ = std::make_unique<testsupport::GridEmulator>();
        for (int cell = 0; cell < vt::kCells; ++cell)
            Put(cell % 80 + 1, cell / 80 + 1, ' ', c.blankAttribute);
        state_->cursorShape = console::kHiddenCursor;
        state_->cursorColumn = 1;
        state_->cursorRow = 1;
        TakeOverAndUpdate();
        // The cursor home, as the run is written from there.
        out_->Clear();
        shown_->row = 0;
        emulator_->Feed("\x1b[H");
        shown_->row = 1;
        shown_->column = 1;
        for (int k = 0; k < c.length; ++k)
            Put(c.fromColumn + k, c.row, c.code, c.code == ' ' ? 0x17 : 0x07);
        EXPECT_EQ(Update(), c.bytes) << c.what;
        EXPECT_EQ(EmulatorDifference(), "") << c.what;
    }
}

/* An erase reaches only cells that are to be blank. In a terminal larger
   than the screen, EL and ED would paint the margin beyond column 80 and
   row 25 in the pen's background on some rows only: erases stay within the
   cells there. Above rows that are not blank, ED would wipe them, to be
   sent again: the row alone is erased. */
TEST_F(ScreenEncoderTest, ErasesReachOnlyCellsThatAreToBeBlank) {
    struct Case {
        const char *what;
        bool largerTerminal;
        int fromRow;
        int fromColumn;
        bool toTheEnd;       /* Blanks from there to the end of the screen, else of the row. */
        int changedRowBelow; /* Another row that changes to the same blanks with a word in them; 0: none. */
        const char *notSent;
        const char *erasedBy;
    };
    static const Case kCases[] = {
        {"blanks to the end of a row", true, 2, 41, false, 0, "\x1b[K", "X"},
        {"blanks to the end of the screen", true, 10, 1, true, 0, "\x1b[J", "X"},
        {"blanks to the end of a row above one that changes", false, 2, 41, false, 3, "\x1b[J", "\x1b[K"},
    };
    for (const Case &c : kCases) {
        settings_ = {ColourMode::Ansi16, true, true, false, false};
        largerTerminal_ = c.largerTerminal;
        emulator_ = std::make_unique<testsupport::GridEmulator>();
        for (int cell = 0; cell < vt::kCells; ++cell)
            Put(cell % 80 + 1, cell / 80 + 1, 'x', 0x07);
        TakeOverAndUpdate();
        for (int cell = console::CellIndex(c.fromColumn, c.fromRow); cell < vt::kCells; ++cell)
            if (cell / 80 + 1 == c.fromRow || c.toTheEnd) Put(cell % 80 + 1, cell / 80 + 1, ' ', 0x17);
        if (c.changedRowBelow > 0) {
            for (int column = 1; column <= 80; ++column)
                Put(column, c.changedRowBelow, ' ', 0x17);
            Put(40, c.changedRowBelow, 'y', 0x17);
        }
        const std::string bytes = Update();
        EXPECT_EQ(bytes.find(c.notSent), std::string::npos)
            << c.what << ": " << testing::PrintToString(bytes);
        EXPECT_NE(bytes.find(c.erasedBy), std::string::npos)
            << c.what << ": " << testing::PrintToString(bytes);
        EXPECT_EQ(EmulatorDifference(), "") << c.what;
    }
}

/* A blank written carries its own foreground: a typed space in a field shows
   the field's pen under a block cursor or a selection, not one left from elsewhere. */
TEST_F(ScreenEncoderTest, AClearedScreenIsOneEraseAndBlanksCarryTheirForeground) {
    settings_ = {ColourMode::Ansi16, true, true, true, false};
    for (int cell = 0; cell < vt::kCells; ++cell)
        Put(cell % 80 + 1, cell / 80 + 1, ' ', 0x1E);
    Put(1, 1, 'A', 0x1E);
    state_->cursorShape = console::kHiddenCursor;
    const std::string first = TakeOverAndUpdate();
    EXPECT_NE(first.find("\x1b[0;93;44mA\x1b[J"), std::string::npos)
        << "the rest of the screen erased at once";
    EXPECT_EQ(EmulatorDifference(), "");
    // A blank in another foreground on the same background looks the same:
    // not written again for that alone (a fade would rewrite every blank).
    Put(2, 1, ' ', 0x1C);
    EXPECT_EQ(Update(), "");
    // A space typed over a glyph is written in its own foreground.
    Put(1, 1, ' ', 0x1C);
    EXPECT_EQ(Update(), "\b\x1b[91m ");
    // A blank and text in a new pen: one pen for both.
    Put(2, 1, ' ', 0x4E);
    Put(3, 1, 'B', 0x4E);
    EXPECT_EQ(Update(), "\x1b[93;41m B");
    EXPECT_EQ(EmulatorDifference(), "");
    // A new screen of blanks, most of them erased in one go: those of another
    // foreground still carry theirs, cell by cell (a grid check sees only
    // their background).
    for (int cell = 0; cell < vt::kCells; ++cell)
        Put(cell % 80 + 1, cell / 80 + 1, cell % 80 == 39 ? 'x' : ' ', cell / 80 == 5 ? 0x2C : 0x2E);
    const std::string cleared = Update();
    EXPECT_NE(cleared.find("\x1b[2J"), std::string::npos) << "the screen erased first";
    EXPECT_EQ(EmulatorDifference(), "");
    for (const int row : {5, 6, 7})
        for (const int column : {2, 3}) {
            const VTermScreenCell cell = emulator_->Cell(column, row);
            const int colour = row == 6 ? 0x0C : 0x0E;
            EXPECT_EQ(testsupport::RgbOf(cell.fg),
                      emulator_->PaletteRgb(console::AnsiIndexOfPcColour(colour)))
                << column << "," << row;
        }
}

/* The Linux console's cursor takes the foreground of the cell under it, and
   erasing fills with the current foreground: there a blank keeps its own. */
TEST_F(ScreenEncoderTest, OnTheLinuxConsoleBlanksAreWrittenAndErasedInTheirOwnForeground) {
    settings_ = {ColourMode::Ansi16, true, true, true, false};
    settings_.linuxConsole = true;
    for (int cell = 0; cell < vt::kCells; ++cell)
        Put(cell % 80 + 1, cell / 80 + 1, ' ', 0x07);
    Put(1, 1, 'A', 0x0F);
    state_->cursorShape = console::kHiddenCursor;
    const std::string first = TakeOverAndUpdate();
    EXPECT_NE(first.find("\x1b[0;1;37;40mA\x1b[22m\x1b[J"), std::string::npos)
        << "the rest erased in light grey, not white: " << first;
    // A blank in another foreground is a change there.
    Put(2, 1, ' ', 0x00);
    EXPECT_EQ(Update(), "\x1b[30m ");
    // The console erases in the normal intensity only: blanks in a bright
    // foreground are written, not erased.
    for (int column = 1; column <= 80; ++column)
        Put(column, 3, ' ', 0x08);
    const std::string bright = Update();
    EXPECT_EQ(bright.find("\x1b[K"), std::string::npos) << bright;
    EXPECT_NE(bright.find("\x1b[1m "), std::string::npos) << bright;
}

TEST_F(ScreenEncoderTest, PaletteModeSetsOnlyTheChangedTerminalColours) {
    settings_ = {ColourMode::TrueColour, true, true, true, true};
    for (int colour = 0; colour < 16; ++colour)
        Put(1 + colour, 2, 'X', static_cast<std::uint8_t>(colour | (colour & 7) << 4));
    state_->cursorShape = console::kHiddenCursor;
    const std::string first = TakeOverAndUpdate();
    EXPECT_EQ(
        first.find(
            "\x1b]4;0;rgb:00/00/00;1;rgb:aa/00/00;2;rgb:00/aa/00;3;rgb:aa/55/00;4;rgb:00/00/aa;"
            "5;rgb:aa/00/aa;6;rgb:00/aa/aa\x1b\\\x1b]4;7;rgb:aa/aa/aa;8;rgb:55/55/55;9;rgb:ff/55/55;"
            "10;rgb:55/ff/55;11;rgb:ff/ff/55;12;rgb:55/55/ff;13;rgb:ff/55/ff\x1b\\\x1b]4;14;rgb:55/ff/ff;"
            "15;rgb:ff/ff/ff\x1b\\"),
        first.find("\x1b]4;"))
        << "the VGA colours in ANSI order, brown through the attribute map";
    EXPECT_NE(first.find("\x1b[95;45mX"), std::string::npos) << "light magenta on magenta";
    EXPECT_EQ(EmulatorDifference(), "");

    // A fade frame: every colour changes, no cell is sent.
    struct Frame {
        int step; /* Of 60. */
        const char *entries;
    };
    static const Frame kFrames[] = {
        {30,
         "\x1b]4;1;rgb:55/00/00;2;rgb:00/55/00;3;rgb:55/28/00;4;rgb:00/00/55;5;rgb:55/00/55;"
         "6;rgb:00/55/55;7;rgb:55/55/55\x1b\\\x1b]4;8;rgb:28/28/28;9;rgb:7d/28/28;10;rgb:28/7d/28;"
         "11;rgb:7d/7d/28;12;rgb:28/28/7d;13;rgb:7d/28/7d;14;rgb:28/7d/7d\x1b\\\x1b]4;15;rgb:7d/7d/7d\x1b\\"},
        {30, ""},
        {1,
         "\x1b]4;1;rgb:00/00/00;2;rgb:00/00/00;3;rgb:00/00/00;4;rgb:00/00/00;5;rgb:00/00/00;"
         "6;rgb:00/00/00;7;rgb:00/00/00\x1b\\\x1b]4;8;rgb:00/00/00;9;rgb:04/00/00;10;rgb:00/04/00;"
         "11;rgb:04/04/00;12;rgb:00/00/04;13;rgb:04/00/04;14;rgb:00/04/04\x1b\\\x1b]4;15;rgb:04/04/04\x1b\\"},
    };
    for (const Frame &frame : kFrames) {
        for (int k = 0; k < console::kPaletteSize; ++k)
            state_->displayPalette[k] =
                static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * frame.step / 60);
        const std::string bytes = Update();
        EXPECT_EQ(bytes, frame.entries) << "step " << frame.step;
        EXPECT_LE(bytes.size(), 300u) << "step " << frame.step;
        EXPECT_EQ(EmulatorDifference(), "") << "step " << frame.step;
    }
}

TEST(ScreenEncoder, RestoreGivesTheReportedColoursBack) {
    vt::ReportedColours reported{};
    auto entry = [](const char *text) {
        vt::ReportedColours::Entry e{};
        e.known = true;
        std::snprintf(e.text, sizeof e.text, "%s", text);
        return e;
    };
    const auto unreported = [](int slot) { return slot == 3 || slot == 7; };
    // Each colour as reported, and its shortest spelling of the same value:
    // fewer digits only where they hold every component exactly, and not
    // fewer than two where the terminal wrote more.
    struct Spelling {
        const char *reported, *given;
    };
    static const Spelling kSpellings[] = {
        {"rgb:1/2/3", "rgb:1/2/3"},
        {"rgb:cdcd/0000/0000", "rgb:cd/00/00"},
        {"rgb:cdce/0000/0000", "rgb:cdce/0000/0000"},
        {"rgb:ffff/8888/0000", "rgb:ff/88/00"},
        {"rgb:ff/80/0", "rgb:ff/80/00"},
        {"rgb:e5e/000/000", "rgb:e5e/000/000"},
    };
    const auto spelling = [&](int slot) { return kSpellings[slot < 6 ? slot : 0]; };
    for (int slot = 0; slot < 16; ++slot)
        if (!unreported(slot)) reported.slot[slot] = entry(spelling(slot).reported);
    reported.background = entry("rgb:2020/3030/4040");
    // Seven colours in one OSC 4 at most where the terminal took several so
    // (Alacritty takes 16 parameters), one a command otherwise; the
    // unreported reset one a command (st resets only the first of several).
    for (const bool several : {true, false}) {
        std::string expected = "\x1b[0m\x1b[2;3H\x1b[?25h\x1b[0 q\x1b[?7h\x1b]4";
        int inCommand = 0;
        for (int slot = 0; slot < 16; ++slot) {
            if (unreported(slot)) continue;
            if (inCommand == (several ? 7 : 1)) {
                expected += "\x1b\\\x1b]4";
                inCommand = 0;
            }
            ++inCommand;
            expected += ";" + std::to_string(slot) + ";" + spelling(slot).given;
        }
        expected += "\x1b\\\x1b]104;3\x1b\\\x1b]104;7\x1b\\\x1b]110\x1b\\\x1b]11;rgb:20/30/40\x1b\\";
        vt::EncoderSettings settings;
        settings.severalColoursInOneCommand = several;
        EXPECT_EQ(vt::EncodeRestore(vt::Resolve(settings), 3, 2, {}, &reported).View(), expected) << several;
    }
    // A palette frame likewise.
    vt::ColourValue want[16] = {};
    for (int slot = 0; slot < 16; ++slot)
        want[slot] = {static_cast<std::uint16_t>(slot * 257), 0, 0, 2};
    vt::ShownColours shown{};
    for (int slot = 2; slot < 16; ++slot) {
        shown.slot[slot] = want[slot];
        shown.known[slot] = true;
    }
    vt::EncoderSettings oneAtATime;
    oneAtATime.severalColoursInOneCommand = false;
    vt::Output frame;
    EXPECT_TRUE(vt::EncodeColours(want, vt::Resolve(oneAtATime), shown, frame));
    EXPECT_EQ(frame.View(), "\x1b]4;0;rgb:00/00/00\x1b\\\x1b]4;1;rgb:01/00/00\x1b\\");
    // Sixteen long answers that no shorter spelling holds and both defaults fit.
    for (auto &slot : reported.slot)
        slot = entry("rgb:fffe/fffe/fffe");
    reported.foreground = entry("rgb:fffe/fffe/fffe");
    reported.background = entry("rgb:2021/3030/4040");
    const vt::RestoreSequence restore = vt::EncodeRestore(vt::Resolve({}), 80, 25, {}, &reported);
    const std::string_view all = restore.View();
    EXPECT_EQ(all.substr(all.size() - 25), "\x1b]11;rgb:2021/3030/4040\x1b\\");
}

/* The Linux console knows no OSC 4, 10 or 11: its colours are set with
   ESC ] P and given back the same way, or with ESC ] R to its own. */
TEST(ScreenEncoder, OnTheLinuxConsoleColoursAreSetAndGivenBackInItsOwnCommands) {
    vt::EncoderSettings settings;
    settings.linuxConsole = true;
    settings.paletteMode = true;
    const vt::Encoding encoding = vt::Resolve(settings);

    vt::ShownColours shown{};
    vt::ColourValue want[16] = {};
    for (int slot = 0; slot < 16; ++slot)
        shown.known[slot] = true;
    want[1] = {0xaaaa, 0x5555, 0x0000, 2};
    want[12] = {0x1212, 0x3434, 0xfefe, 2};
    vt::Output out;
    EXPECT_TRUE(vt::EncodeColours(want, encoding, shown, out));
    EXPECT_EQ(out.View(), "\x1b]P1aa5500\x1b]Pc1234fe");

    // Read from the console: each colour given back as it was.
    std::array<std::uint8_t, 48> map{};
    map[3 * 4 + 2] = 0xcc;
    map[3 * 15] = map[3 * 15 + 1] = map[3 * 15 + 2] = 0xee;
    const vt::ReportedColours read = vt::LinuxConsoleColours(map);
    const std::string restore(vt::EncodeRestore(encoding, 1, 1, {}, &read).View());
    EXPECT_NE(restore.find("\x1b]P0000000\x1b]P1000000"), std::string::npos) << restore;
    EXPECT_NE(restore.find("\x1b]P40000cc"), std::string::npos) << restore;
    EXPECT_EQ(restore.substr(restore.size() - 10), "\x1b]Pfeeeeee");
    EXPECT_EQ(restore.find("\x1b]1"), std::string::npos) << "an OSC the console would print: " << restore;
    EXPECT_EQ(restore.find("\x1b\\"), std::string::npos) << restore;

    // Not read: the VGA's colours, which the console starts with.
    const vt::ReportedColours vga = vt::LinuxConsoleColours();
    EXPECT_STREQ(vga.slot[3].text, "aa5500"); // brown
    EXPECT_STREQ(vga.slot[9].text, "ff5555");
    EXPECT_STREQ(vga.slot[15].text, "ffffff");
}

/* On the framebuffer console a colour change repaints no cell: every change
   of the colours, and their giving back, is followed by the console's own
   redraw; nothing when no colour changes. The VGA console's bytes have none. */
TEST(ScreenEncoder, WhereColourChangesRepaintNothingTheConsoleRedrawsAfterEach) {
    for (const bool redraw : {false, true}) {
        SCOPED_TRACE(redraw);
        vt::EncoderSettings settings;
        settings.linuxConsole = true;
        settings.paletteMode = true;
        settings.coloursNeedRedraw = redraw;
        const vt::Encoding encoding = vt::Resolve(settings);
        const std::string after = redraw ? "\x1b[?5h\x1b[?5l" : "";

        vt::ShownColours shown{};
        for (int slot = 0; slot < 16; ++slot)
            shown.known[slot] = true;
        vt::ColourValue want[16] = {};
        want[2] = {0x1111, 0x2222, 0x3333, 2};
        vt::Output out;
        EXPECT_TRUE(vt::EncodeColours(want, encoding, shown, out));
        EXPECT_EQ(out.View(), "\x1b]P2112233" + after);
        out.Clear();
        EXPECT_FALSE(vt::EncodeColours(want, encoding, shown, out));
        EXPECT_EQ(out.Size(), 0u);

        const vt::ReportedColours read = vt::LinuxConsoleColours();
        const std::string restore(vt::EncodeRestore(encoding, 1, 1, {}, &read).View());
        EXPECT_EQ(restore.substr(restore.size() - 10 - after.size()), "\x1b]Pfffffff" + after);
        vt::EncodeColoursBack(encoding, read, out);
        EXPECT_EQ(out.View().substr(out.Size() - 10 - after.size()), "\x1b]Pfffffff" + after);
    }
}

TEST_F(ScreenEncoderTest, RawCodePage437SendsCodesAndLookAlikesForControlCodes) {
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t raw = vt::RawGlyph(static_cast<std::uint8_t>(code));
        if (code < 32 || code == 127) {
            EXPECT_TRUE(raw >= 32 && raw != 127) << "code " << code << " is sent as " << int{raw};
        } else {
            EXPECT_EQ(raw, code);
        }
    }
    settings_.utf8 = false;
    TakeOverAndUpdate();
    Put(1, 1, 0xB0, 0x07);
    Put(2, 1, 0xDB, 0x07);
    Put(3, 1, 27, 0x07);
    Put(4, 1, 7, 0x07);
    state_->cursorColumn = 5;
    EXPECT_EQ(Update(), "\xB0\xDB<\xF9");
}

TEST_F(ScreenEncoderTest, AGlyphInItsOwnBackgroundColourGoesAsABlank) {
    // A row of blue on blue, as a fade leaves text in the end: erased, not written.
    for (int column = 1; column <= 80; ++column)
        Put(column, 3, 'X', 0x11);
    Put(5, 4, 'Y', 0x1F);
    const std::string bytes = TakeOverAndUpdate();
    EXPECT_EQ(bytes.find('X'), std::string::npos) << bytes;
    EXPECT_NE(bytes.find('Y'), std::string::npos) << bytes;
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, TrueColourSendsAColourTheTerminalReportedExactlyAsItsIndex) {
    vt::ReportedColours reported{};
    reported.slot[0] = {true, {0, 0, 0, 4}, "rgb:0000/0000/0000"};
    reported.slot[15] = {true, {0xffff, 0xffff, 0xffff, 4}, "rgb:ffff/ffff/ffff"};
    // Not exactly an 8-bit colour: VGA blue stays 24-bit.
    reported.slot[4] = {true, {0, 0, 0xaaab, 4}, "rgb:0000/0000/aaab"};
    settings_ = {ColourMode::TrueColour, true, true, true, false};
    settings_.reported = &reported;
    Put(1, 1, 'A', 0x0F);
    Put(2, 1, 'B', 0x01);
    Put(3, 1, 'C', 0xF0);
    // A terminal that answers from a table of its own (Konsole shows its
    // black as 232627 while it reports 000000) keeps the colours exact.
    // (The blank screen is erased in black first, then the three written.)
    const std::string untried = TakeOverAndUpdate();
    EXPECT_NE(untried.find(";48;2;0;0;0m\x1b[2J\x1b[38;2;255;255;255mA"), std::string::npos) << untried;
    // Where a colour change was seen to take effect, the reports are what it shows.
    settings_.reportsShown = true;
    const std::string bytes = TakeOverAndUpdate();
    EXPECT_NE(bytes.find(";40m\x1b[2J\x1b[97mA\x1b[38;2;0;0;170mB\x1b[5;30;48;2;170;170;170mC"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(EmulatorDifference(), "");
}

TEST_F(ScreenEncoderTest, PaletteModeSpeaksXtermsShortColoursToATerminalThatReportedItsOwn) {
    // xterm showed each change of the 16 only once it read a byte after it
    // (xterm 379 on Xvfb): the cells written after it, or a NUL where none
    // are, where setting the background again took 21.
    vt::ReportedColours reported{};
    reported.background = {true, {0x3030, 0x6060, 0x9090, 4}, "rgb:3030/6060/9090"};
    settings_ = {ColourMode::TrueColour, true, true, true, true};
    settings_.reported = &reported;
    Put(1, 1, 'X', 0x1C);
    const std::string first = TakeOverAndUpdate();
    EXPECT_NE(
        first.find("\x1b]4;0;#000000;1;#aa0000;2;#00aa00;3;#aa5500;4;#0000aa;5;#aa00aa;6;#00aaaa\x1b\\"
                   "\x1b]4;7;#aaaaaa;8;#555555;9;#ff5555;10;#55ff55;11;#ffff55;12;#5555ff;13;#ff55ff\x1b\\"
                   "\x1b]4;14;#55ffff;15;#ffffff\x1b\\\x1b[0;91;44mX"),
        std::string::npos)
        << first;
    EXPECT_EQ(EmulatorDifference(), "");
    for (int k = 0; k < console::kPaletteSize; ++k)
        state_->displayPalette[k] = static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * 30 / 60);
    const std::string frame = Update();
    EXPECT_EQ(frame, "\x1b]4;1;#550000;2;#005500;3;#552800;4;#000055;5;#550055;6;#005555;7;#555555\x1b\\"
                     "\x1b]4;8;#282828;9;#7d2828;10;#287d28;11;#7d7d28;12;#28287d;13;#7d287d;14;#287d7d\x1b\\"
                     "\x1b]4;15;#7d7d7d\x1b\\" +
                         std::string(1, '\0'));
    EXPECT_LE(frame.size(), 200u);
    EXPECT_EQ(EmulatorDifference(), "");
    EXPECT_EQ(Update(), "") << "nothing changed, nothing sent";
}

TEST(ScreenEncoder, NoticeAndRestoreSequences) {
    vt::Output out;
    vt::ShownScreen shown{};
    vt::EncodeNotice(60, 20, shown, out);
    EXPECT_EQ(out.View(), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lEnlarge the terminal to 80x25 (now 60x20)");
    out.Clear();
    vt::EncodeNotice(20, 10, shown, out);
    EXPECT_EQ(out.View(), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lEnlarge the terminal");
    EXPECT_EQ(vt::EncodeRestore(vt::Resolve({}), 5, 7).View(), "\x1b[0m\x1b[7;5H\x1b[?25h\x1b[0 q\x1b[?7h");
    // The cursor's style as the terminal reported it, or, unknown, left alone.
    vt::EncoderSettings steady;
    steady.cursorStyleBefore = 4;
    EXPECT_EQ(vt::EncodeRestore(vt::Resolve(steady), 5, 7).View(),
              "\x1b[0m\x1b[7;5H\x1b[?25h\x1b[4 q\x1b[?7h");
    vt::EncoderSettings unknown;
    unknown.cursorStyleBefore = std::nullopt;
    EXPECT_EQ(vt::EncodeRestore(vt::Resolve(unknown), 5, 7).View(), "\x1b[0m\x1b[7;5H\x1b[?25h\x1b[?7h");
}

} // namespace
