// The session's own bytes: the takeover, the notices and the restore.

#include "console/vt/screen_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/vt/cursor_moves.h"
#include "console/vt/sequences.h"

namespace vt {

// Both branches reset the rendition before the clear, because a terminal may fill erased cells
// with the current background. Both end with the cursor home, the position recorded below.
void EncodeTakeOver(const Encoding &encoding, ShownScreen &shown, Bytes &out) {
    if (encoding.keepsAutowrap) {
        out.Append(seq::kResetRendition);
        out.Append(seq::kClearScreen);
        out.Append(seq::kCursorHome);
    } else {
        out.Append(seq::kAutowrapOff);
        out.Append(seq::kResetRendition);
        out.Append(seq::kCursorHome);
        out.Append(seq::kClearScreen);
    }
    // Must come before the position is stored: the cells are forgotten, but the cursor is known to
    // be at row 1, column 1.
    ForgetScreen(shown);
    shown.row = 1;
    shown.column = 1;
}

void EncodeNotice(int columns, int rows, ShownScreen &shown, Bytes &out) {
    out.Append(seq::kResetRendition);
    out.Append(seq::kCursorHome);
    out.Append(seq::kClearScreen);
    out.Append(seq::kHideCursor);
    char notice[96];
    const int length = std::snprintf(notice, sizeof notice, "Enlarge the terminal to %dx%d (now %dx%d)",
                                     console::kScreenColumns, console::kScreenRows, columns, rows);
    // Cut to the terminal's width: 20 columns get the first 20 characters, zero or fewer get none.
    // Four ints of at most 11 characters plus 33 fixed ones fit the buffer, so length is the whole
    // text.
    const int shown_length = length < columns ? length : (columns > 0 ? columns : 0);
    out.Append(std::string_view(notice, static_cast<std::size_t>(shown_length)));
    ForgetScreen(shown);
    shown.cursorVisible = 0;
}

// A column or row of zero or less leaves the cursor where it is; null colours leave the palette
// alone.
RestoreSequence EncodeRestore(const Encoding &encoding, int column, int row, std::string_view modesOff,
                              const ReportedColours *colours) {
    RestoreSequence restore{};
    InlineBytes<sizeof restore.bytes> bytes;
    bytes.Append(seq::kResetRendition);
    if (column > 0 && row > 0) AbsoluteMove(row, column).AppendTo(bytes);
    bytes.Append(seq::kShowCursor);
    if (encoding.cursorStyles) AppendCsi(bytes, encoding.cursorStyleBack, seq::kCursorStyle, One::Written);
    // Mirrors EncodeTakeOver, which switched autowrap off under this same condition.
    if (!encoding.keepsAutowrap) bytes.Append(seq::kAutowrapOn);
    bytes.Append(modesOff);
    if (colours) EncodeColoursBack(encoding, *colours, bytes);
    // The worst case (all 16 colours and both defaults given back in the
    // longest spelling a terminal answers with) is well within it.
    restore.length = std::min(bytes.Size(), sizeof restore.bytes);
    std::memcpy(restore.bytes, bytes.Data(), restore.length);
    return restore;
}

// Takes no ShownScreen, so a record of this terminal no longer matches it afterwards. The notice
// is written uncut.
void EncodeBbsNotice(std::string_view notice, Bytes &out) {
    out.Append(seq::kResetRendition);
    out.Append(seq::kLastRow);
    out.Append(seq::kEraseRight);
    out.Append(notice);
    out.Append(seq::kShowCursor);
}

} // namespace vt
