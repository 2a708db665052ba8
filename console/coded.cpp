// The colour-code writer.

#include "console/coded.h"

#include "console/console.h"

namespace console {

namespace {

bool IsDecimalDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(std::uint8_t c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F'); }
int HexValue(std::uint8_t c) { return IsDecimalDigit(c) ? c - '0' : c - 'A' + 10; }

} // namespace

void PutCellRun(std::uint8_t column, std::uint8_t row, const ShortText &run) {
    const int m = run.size();
    if (m == 0 || column < 1 || row < 1) return;
    const Window &w = ConsoleWindow;
    const std::uint8_t screenColumn = static_cast<std::uint8_t>(column + w.left);
    const std::uint8_t screenRow = static_cast<std::uint8_t>(row + w.top);
    if (screenColumn > w.right + 1 || screenRow > w.bottom + 1) return;
    // The cut is at the end of the screen row whatever the window.
    const int stored = screenColumn + m - 1 <= kScreenColumns ? m : kScreenColumns + 1 - screenColumn;
    for (int k = 0; k < stored; ++k) {
        const int offset = CellOffset(screenColumn + k, screenRow);
        VideoBuffer[offset] = run[k];
        VideoBuffer[offset + 1] = TextAttribute;
    }
}

void WriteCoded(ShortText text) {
    const int n = text.size();
    const int startColumn = CursorColumn();
    const int row = CursorRow();
    int shown = 0;
    int i = 0; // 0-based position of the byte being scanned.
    while (i < n) {
        const std::uint8_t c = text[i];
        if (c == '@' && i + 1 < n && text[i + 1] == 'X' && i + 3 < n) {
            if (IsHexDigit(text[i + 2]) && IsHexDigit(text[i + 3])) {
                TextAttribute = static_cast<std::uint8_t>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
                i += 4;
                continue;
            }
        } else if (c == '|' && i + 2 < n) {
            if (IsDecimalDigit(text[i + 1]) && IsDecimalDigit(text[i + 2])) {
                TextAttribute = static_cast<std::uint8_t>((text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
                i += 3;
                continue;
            }
        }
        if (c != '\r') {
            ++shown;
            // Columns past the screen are dropped here, before they could
            // wrap round the 8-bit column of PutCellRun onto this row again.
            if (startColumn + shown - 1 <= kScreenColumns) {
                ShortText one;
                one.Append(c);
                PutCellRun(static_cast<std::uint8_t>(startColumn + shown - 1), static_cast<std::uint8_t>(row),
                           one);
            }
        }
        ++i;
    }
    const Window &w = ConsoleWindow;
    if (startColumn + shown - 1 <= w.right - w.left) PlaceCursor(startColumn + shown, row);
}

void WriteCodedLine(ShortText text) {
    text.Append('\r'); // Dropped when the text is full; WriteCoded skips it either way.
    WriteCoded(text);
    WriteLineBreak();
}

} // namespace console
