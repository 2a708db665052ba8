// The console contract over the installed Machine.

#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/exit_code.h"
#include "console/machine.h"

namespace console {

ConsoleState Console;

namespace {

Machine *installedMachine = nullptr;

constexpr std::uint8_t kBlank = ' ';

/* The 64 EGA colours: bits 2,1,0 are red, green, blue at two thirds;
   bits 5,4,3 the same colours at one third. */
constexpr std::uint8_t EgaComponent(int entry, int primaryBit, int secondaryBit) {
    return static_cast<std::uint8_t>(((entry >> primaryBit) & 1) * 42 + ((entry >> secondaryBit) & 1) * 21);
}

struct PaletteTable {
    std::uint8_t values[kPaletteSize];
};

constexpr PaletteTable MakeStandardPalette() {
    PaletteTable table{};
    for (int entry = 0; entry < 64; ++entry) {
        table.values[3 * entry + 0] = EgaComponent(entry, 2, 5);
        table.values[3 * entry + 1] = EgaComponent(entry, 1, 4);
        table.values[3 * entry + 2] = EgaComponent(entry, 0, 3);
    }
    return table; // Entries 64-255 are not used by text mode and stay black.
}

constexpr PaletteTable kStandardPaletteTable = MakeStandardPalette();

std::uint8_t *Cell(int column, int row) { return &Console.videoBuffer[CellOffset(column, row)]; }

/* Cells column to 80 of row blank in TextAttribute. */
void BlankFrom(int column, int row) {
    for (; column <= kScreenColumns; ++column) {
        std::uint8_t *cell = Cell(column, row);
        cell[0] = kBlank;
        cell[1] = Console.textAttribute;
    }
}

void BlankRow(int row) { BlankFrom(1, row); }

void ScrollUp() {
    std::memmove(Cell(1, 1), Cell(1, 2), (kScreenRows - 1) * kRowBytes);
    BlankRow(kScreenRows);
}

Display CurrentDisplay() { return DisplayOf(Console); }

void LineFeed() {
    if (Console.cursorRow < kScreenRows)
        ++Console.cursorRow;
    else
        ScrollUp();
}

void CheckBreak() {
    if (!installedMachine->TakeBreak()) return;
    // The report is written with the break already consumed, so it cannot recurse.
    WriteText("^C\r\n");
    EndProgram(kExitBreak);
}

void PutTeletype(std::uint8_t c) {
    switch (c) {
    case '\r':
        Console.cursorColumn = 1;
        return;
    case '\n':
        LineFeed();
        return;
    case '\b':
        if (Console.cursorColumn > 1) --Console.cursorColumn;
        return;
    case 7:
        installedMachine->Beep();
        return;
    default:
        break;
    }
    std::uint8_t *cell = Cell(Console.cursorColumn, Console.cursorRow);
    cell[0] = c;
    cell[1] = Console.textAttribute;
    if (Console.cursorColumn < kScreenColumns) {
        ++Console.cursorColumn;
    } else {
        Console.cursorColumn = 1;
        LineFeed();
    }
}

} // namespace

const std::uint8_t (&kStandardVgaPalette)[kPaletteSize] = kStandardPaletteTable.values;

void UseMachine(Machine &machine) { installedMachine = &machine; }

void NoteSaved(std::string_view name) {
    if (installedMachine) installedMachine->Saved(name);
}

void StartConsoleOn(Machine &machine) {
    UseMachine(machine);
    StartConsole();
}

void DisplaySnapshot::Take(const Display &display) {
    std::memcpy(cells, display.cells.data(), kVideoBufferSize);
    std::memcpy(palette, display.palette.data(), kPaletteSize);
    cursorColumn = display.cursorColumn;
    cursorRow = display.cursorRow;
    cursorShape = display.cursorShape;
}

void StartConsole() {
    Console = ConsoleState{};
    Console.window = Window{0, 0, kScreenColumns - 1, kScreenRows - 1};
    Console.cursorColumn = 1;
    Console.cursorRow = 1;
    Console.cursorShape = kUnderlineCursor;
    Console.textAttribute = 0x07;
    for (int row = 1; row <= kScreenRows; ++row)
        BlankRow(row);
    std::memcpy(Console.displayPalette, kStandardPaletteTable.values, kPaletteSize);
    Console.startupAttribute = Cell(Console.cursorColumn, Console.cursorRow)[1] & 0x7F;
    Console.textAttribute = Console.startupAttribute;
}

void PlaceCursor(int column, int row) {
    const Window &w = Console.window;
    if (column < 1 || row < 1 || column > w.right - w.left + 1 || row > w.bottom - w.top + 1) return;
    Console.cursorColumn = column;
    Console.cursorRow = row;
}

int CursorColumn() { return Console.cursorColumn; }
int CursorRow() { return Console.cursorRow; }

void ClearWindow() {
    for (int row = 1; row <= kScreenRows; ++row)
        BlankRow(row);
    Console.cursorColumn = 1;
    Console.cursorRow = 1;
}

void ClearLineEnd() { BlankFrom(Console.cursorColumn, Console.cursorRow); }

void DeleteLine() {
    if (Console.cursorRow < kScreenRows)
        std::memmove(Cell(1, Console.cursorRow), Cell(1, Console.cursorRow + 1),
                     (kScreenRows - Console.cursorRow) * kRowBytes);
    BlankRow(kScreenRows);
}

void SetForeground(int c) {
    std::uint8_t attribute = (Console.textAttribute & 0x70) | (c & 0x0F);
    if ((c & 0xFF) >= 16) attribute |= 0x80;
    Console.textAttribute = attribute;
}

void SetBackground(int c) {
    Console.textAttribute = static_cast<std::uint8_t>((Console.textAttribute & 0x8F) | ((c & 7) << 4));
}

void WriteText(std::string_view text) {
    CheckBreak();
    for (char c : text)
        PutTeletype(static_cast<std::uint8_t>(c));
}

void WriteLineBreak() { WriteText("\r\n"); }

void PauseMs(int ms) {
    installedMachine->Show(CurrentDisplay());
    if (ms > 0) installedMachine->Sleep(ms);
}

void ToneOn(int hz) {
    if (hz <= 18) return;
    installedMachine->Tone(hz);
}

void ToneOff() { installedMachine->Tone(0); }

bool KeyWaiting() {
    installedMachine->Show(CurrentDisplay());
    return installedMachine->KeyAvailable();
}

std::uint8_t NextKey() {
    CheckBreak();
    installedMachine->Show(CurrentDisplay());
    std::uint8_t key = installedMachine->ReadKey();
    CheckBreak();
    return key;
}

void SetColourTextMode() {
    Console.window = Window{0, 0, kScreenColumns - 1, kScreenRows - 1};
    Console.textAttribute = Console.startupAttribute;
    ClearWindow();
}

void HideCursor() { Console.cursorShape = kHiddenCursor; }
void ShowCursor() { Console.cursorShape = kUnderlineCursor; }

void ReadDisplayPalette(std::uint8_t (&palette)[kPaletteSize]) {
    std::memcpy(palette, Console.displayPalette, kPaletteSize);
}

void WriteDisplayPalette(const std::uint8_t (&palette)[kPaletteSize]) {
    for (int k = 0; k < kPaletteSize; ++k)
        Console.displayPalette[k] = palette[k] & 0x3F;
    installedMachine->ShowPaletteFrame(CurrentDisplay());
}

void WaitRetrace() { installedMachine->WaitFrame(); }

void EndProgram(int exitCode) {
    installedMachine->End(CurrentDisplay(), exitCode);
    std::abort(); // A machine's End never returns.
}

void RunTimeError(int code) {
    // The code location names the file writer's segment and offset in the
    // program image; it is fixed, as each program has one file writer.
    char report[40];
    std::snprintf(report, sizeof report, "Runtime error %03d at 0001:02A4.\r\n", code & 0xFF);
    WriteText(report);
    EndProgram(code);
}

} // namespace console
