// The screen encoder: what it sends, checked byte by byte where the bytes
// matter and, everywhere else, by feeding them to a terminal emulator
// (libvterm) and reading the emulator's screen back.

#include "console/terminal/screen_encoder.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "console/console.h"
#include "console/cp437.h"

namespace {

using terminal::ColourMode;
using terminal::EncoderSettings;

/* An 80x25 terminal emulator fed with what the encoder sends. */
class Emulator {
  public:
    Emulator() : vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr,   nullptr,
                                                       nullptr, nullptr, &PushLine, nullptr};
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    VTermScreenCell Cell(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
        vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
        return cell;
    }
    VTermPos Cursor() const {
        VTermPos position;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
        return position;
    }
    int scrolled = 0;

  private:
    static int PushLine(int, const VTermScreenCell *, void *user) {
        ++static_cast<Emulator *>(user)->scrolled;
        return 1;
    }
    VTerm *vt_;
    VTermScreen *screen_;
};

terminal::Rgb RgbOf(const VTermColor &colour) { return {colour.rgb.red, colour.rgb.green, colour.rgb.blue}; }

class ScreenEncoderTest : public ::testing::Test {
  protected:
    ScreenEncoderTest() {
        state_ = std::make_unique<console::ConsoleState>();
        out_ = std::make_unique<terminal::Output>();
        shown_ = std::make_unique<terminal::ShownScreen>();
        for (int cell = 0; cell < terminal::kCells; ++cell) {
            state_->videoBuffer[2 * cell] = ' ';
            state_->videoBuffer[2 * cell + 1] = 0x07;
        }
        state_->cursorColumn = 1;
        state_->cursorRow = 1;
        state_->cursorShape = console::kUnderlineCursor;
        std::memcpy(state_->displayPalette, console::kStandardVgaPalette, console::kPaletteSize);
        terminal::ForgetScreen(*shown_);
    }

    void Put(int column, int row, std::uint8_t code, std::uint8_t attribute) {
        state_->videoBuffer[console::CellOffset(column, row)] = code;
        state_->videoBuffer[console::CellOffset(column, row) + 1] = attribute;
    }

    /* The bytes of one update; the emulator gets them too. */
    std::string Update() {
        out_->Clear();
        terminal::EncodeUpdate(console::DisplayOf(*state_), settings_, *shown_, *out_);
        std::string bytes(out_->View());
        emulator_.Feed(bytes);
        return bytes;
    }

    std::string TakeOverAndUpdate() {
        out_->Clear();
        terminal::EncodeTakeOver(*shown_, *out_);
        const std::string takeOver(out_->View());
        emulator_.Feed(takeOver);
        return takeOver + Update();
    }

    /* "" when the emulator shows the grid, its colours and the cursor, else the first difference. */
    std::string EmulatorDifference() const {
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                const std::uint8_t code = state_->videoBuffer[console::CellOffset(column, row)];
                const std::uint8_t attribute = state_->videoBuffer[console::CellOffset(column, row) + 1];
                const VTermScreenCell cell = emulator_.Cell(column, row);
                const char32_t glyph = cell.chars[0] ? cell.chars[0] : U' ';
                const std::string where = "cell " + std::to_string(column) + "," + std::to_string(row);
                if (glyph != console::kCp437Glyphs[code]) return where + " glyph";
                if (!(RgbOf(cell.fg) == console::TextColourRgb(state_->displayPalette, attribute & 15)))
                    return where + " foreground";
                if (!(RgbOf(cell.bg) ==
                      console::TextColourRgb(state_->displayPalette, (attribute >> 4) & 7)))
                    return where + " background";
                if (static_cast<bool>(cell.attrs.blink) != ((attribute & 0x80) != 0)) return where + " blink";
            }
        }
        if (state_->cursorShape.start < 0x20) {
            const VTermPos cursor = emulator_.Cursor();
            if (cursor.col + 1 != state_->cursorColumn || cursor.row + 1 != state_->cursorRow)
                return "cursor";
        }
        if (emulator_.scrolled) return "the screen scrolled";
        return "";
    }

    std::unique_ptr<console::ConsoleState> state_;
    std::unique_ptr<terminal::Output> out_;
    std::unique_ptr<terminal::ShownScreen> shown_;
    EncoderSettings settings_;
    Emulator emulator_;
};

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
        terminal::ForgetScreen(*shown_);
        for (int cell = 0; cell < terminal::kCells; ++cell)
            state_->videoBuffer[2 * cell + 1] = c.attribute;
        const std::string bytes = Update();
        EXPECT_EQ(bytes.substr(bytes.find('H') + 1, std::strlen(c.sgr)), c.sgr)
            << "mode " << static_cast<int>(c.mode) << ", attribute " << int{c.attribute};
    }
}

TEST_F(ScreenEncoderTest, AHalfWayFadeFrameSendsTheScaledPaletteEntries) {
    // Each text colour at step 30 of 60: the 6-bit components halved,
    // truncating, then scaled to 8 bits.
    static const terminal::Rgb kHalfWay[16] = {
        {0, 0, 0},     {0, 0, 85},     {0, 85, 0},     {0, 85, 85},     {85, 0, 0},    {85, 0, 85},
        {85, 40, 0},   {85, 85, 85},   {40, 40, 40},   {40, 40, 125},   {40, 125, 40}, {40, 125, 125},
        {125, 40, 40}, {125, 40, 125}, {125, 125, 40}, {125, 125, 125},
    };
    for (int colour = 0; colour < 16; ++colour)
        Put(1 + colour, 2, 'X', static_cast<std::uint8_t>(colour));
    for (int colour = 0; colour < 8; ++colour)
        Put(1 + colour, 3, ' ', static_cast<std::uint8_t>(colour << 4));
    TakeOverAndUpdate();
    for (int k = 0; k < console::kPaletteSize; ++k)
        state_->displayPalette[k] = static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * 30 / 60);
    Update();
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(RgbOf(emulator_.Cell(1 + colour, 2).fg), kHalfWay[colour]) << "text colour " << colour;
        if (colour < 8) {
            EXPECT_EQ(RgbOf(emulator_.Cell(1 + colour, 3).bg), kHalfWay[colour]) << "background " << colour;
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
    TakeOverAndUpdate();
    std::mt19937 random(2024);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        const int changes = below(4) == 0 ? 400 : below(12);
        for (int k = 0; k < changes; ++k) {
            const int column = 1 + below(80), row = 1 + below(25);
            // Runs of equal attributes, as real screens have them.
            const std::uint8_t attribute = static_cast<std::uint8_t>(below(3) == 0 ? below(256) : 0x1F);
            for (int run = 0; run < 1 + below(6) && column + run <= 80; ++run)
                Put(column + run, row, static_cast<std::uint8_t>(below(256)), attribute);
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
        Update();
        ASSERT_EQ(EmulatorDifference(), "") << "round " << round;
    }
}

TEST_F(ScreenEncoderTest, RawCodePage437SendsCodesAndLookAlikesForControlCodes) {
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t raw = terminal::RawGlyph(static_cast<std::uint8_t>(code));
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

TEST(ScreenEncoder, NoticeAndRestoreSequences) {
    terminal::Output out;
    terminal::ShownScreen shown{};
    terminal::EncodeNotice(60, 20, shown, out);
    EXPECT_EQ(out.View(), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lEnlarge the terminal to 80x25 (now 60x20)");
    out.Clear();
    terminal::EncodeNotice(20, 10, shown, out);
    EXPECT_EQ(out.View(), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lEnlarge the terminal");
    EXPECT_EQ(terminal::EncodeRestore(5, 7).View(), "\x1b[0m\x1b[7;5H\x1b[?25h\x1b[0 q\x1b[?7h");
}

} // namespace
