#pragma once
// The screen snapshot that every test reads: the cells, the display palette
// and the cursor as a display showed them, taken from the console now or
// from the headless machine's log of its waits.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "console/machine.h"

namespace testsupport {

struct Screen {
    std::array<std::uint8_t, console::kVideoBufferSize> cells{};
    std::array<std::uint8_t, console::kPaletteSize> palette{};
    int cursorColumn = 1, cursorRow = 1; /* 1-based. */
    bool cursorShown = false;

    static Screen Of(const console::Display &display);
    static Screen Of(const console::DisplaySnapshot &snapshot) { return Of(snapshot.View()); }
    bool operator==(const Screen &) const = default;

    /* A cell's character and attribute, 1-based. */
    std::uint8_t Char(int column, int row) const { return cells[console::CellOffset(column, row)]; }
    std::uint8_t Attr(int column, int row) const { return cells[console::CellOffset(column, row) + 1]; }
    /* The characters of a stretch of a row as code page 437 bytes, stopping at the row's end. */
    std::string Text(int column, int row, int length) const;
    /* A row's 80 characters, and the same without its trailing blanks. */
    std::string RowText(int row) const;
    std::string Trimmed(int row) const;
    /* The whole screen as 25 rows of 80 characters, each ended by a line feed. */
    std::string AllText() const;
};

/* The console's display at this moment. */
Screen ScreenNow();

/* A wait of the headless machine's log: the screen it showed, and when and
   how the program waited. */
using Wait = headless::WaitRecord::Kind;
struct Waited : Screen {
    Wait kind;
    int pauseMs;           /* For a pause: its length. */
    headless::Micros time; /* Virtual time when the wait began. */
};
/* The logged waits of a kind, in order; for pauses only those of pauseMs
   when it is given. */
std::vector<Waited> Waits(const headless::HeadlessMachine &machine, Wait kind, int pauseMs = -1);
/* The last logged wait of a kind; throws std::logic_error when there is none. */
Waited LastWait(const headless::HeadlessMachine &machine, Wait kind);

} // namespace testsupport
