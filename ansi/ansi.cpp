#include "ansi/ansi.h"

#include "ansi/music.h"
#include "console/console.h"
#include "console/module_state.h"

namespace ansi {

AnsiStateRecord AnsiState;
CONSOLE_STATE_RESET(AnsiState);

namespace {

constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kOpenBracket = '[';
constexpr int kTabWidth = 8;

/* Only these bytes end a sequence, in exactly these cases. */
bool IsTerminator(std::uint8_t c) {
    switch (c) {
    case kShiftOut:
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'J':
    case 'f':
    case 'm':
    case 's':
    case 'u':
        return true;
    default:
        return false;
    }
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

/* Parameters are read at 0-based index 2 and on (after ESC and the bracket),
   never from the final character. */
bool DigitAt(const console::ShortText &text, int index) {
    return index < text.size() - 1 && IsDigit(text[index]);
}

/* A number is one digit, or two when a second follows; a third digit never
   belongs to it. Moves index past the digits read. */
std::int16_t ReadNumber(const console::ShortText &text, int &index) {
    std::int16_t value = static_cast<std::int16_t>(text[index] - '0');
    ++index;
    if (DigitAt(text, index)) {
        value = static_cast<std::int16_t>(value * 10 + (text[index] - '0'));
        ++index;
    }
    return value;
}

/* The count of a cursor move: the number at the first parameter, or 1. */
int ReadCount(const console::ShortText &text) {
    int index = 2;
    return DigitAt(text, index) ? ReadNumber(text, index) : 1;
}

void PlaceFromSequence(const console::ShortText &text) {
    int index = 2;
    const int row = DigitAt(text, index) ? ReadNumber(text, index) : 1;
    ++index; /* The separator, whatever it is: the first parameter itself when no digit. */
    const int column = DigitAt(text, index) ? ReadNumber(text, index) : 1;
    console::PlaceCursor(column, row);
}

void ApplyEndRules() {
    AnsiStateRecord &s = AnsiState;
    if (s.resetSeen) {
        if (!s.foregroundGiven && !s.backgroundGiven) {
            console::SetForeground(7);
            console::SetBackground(0);
            s.lastColour = 7;
        }
        if (s.backgroundGiven && !s.foregroundGiven) {
            console::SetForeground(7);
            s.lastColour = 7;
        }
        if (s.bold && !s.foregroundGiven) console::SetForeground(AnsiBrightColours[s.lastColour]);
        if (s.blink && !s.foregroundGiven) console::SetForeground(AnsiNormalColours[s.lastColour] + 128);
        if (s.blink && s.bold && !s.foregroundGiven)
            console::SetForeground(AnsiBrightColours[s.lastColour] + 128);
        if (s.foregroundGiven && !s.backgroundGiven) console::SetBackground(0);
    }
    /* A sequence without any colour or style number brightens the colour. */
    if (!s.styleTouched) console::SetForeground(AnsiBrightColours[s.lastColour]);
    if (s.bold && !s.foregroundGiven) console::SetForeground(AnsiBrightColours[s.lastColour]);
    s.resetSeen = false;
    s.styleTouched = false;
    s.foregroundGiven = false;
    s.backgroundGiven = false;
}

/* Graphic rendition: numbers anywhere from the first parameter on, any
   non-digit between them, two-digit numbers needing no separator. */
void RunGraphicRendition(const console::ShortText &text) {
    const int final = text.size() - 1;
    int index = 2;
    do {
        if (DigitAt(text, index)) {
            const int start = index;
            ApplyGraphicParameter(ReadNumber(text, index));
            index = start + 2;
        } else {
            ++index;
        }
    } while (index < final);
    ApplyEndRules();
}

} // namespace

void ResetAnsi() { AnsiState.collecting = false; }

void AnsiFeedChar(std::uint8_t c) {
    AnsiStateRecord &s = AnsiState;
    if (c == kFormFeed) {
        console::ClearWindow();
        return;
    }
    if (c == kTab) {
        /* Stops at columns 8, 16, ..., 80; the spaces wrap like any text. */
        console::WriteText(" ");
        while (console::CursorColumn() % kTabWidth != 0)
            console::WriteText(" ");
        return;
    }
    if (s.afterEscape && c != kOpenBracket) {
        /* ESC and anything but "[": the sequence is abandoned. */
        s.bold = false;
        s.blink = false;
        s.collecting = false;
        s.sequenceText.Clear();
    }
    s.afterEscape = false;
    if (c == kEscape) {
        s.collecting = true;
        s.afterEscape = true;
    }
    if (s.collecting) {
        /* A full sequence drops further bytes, its terminator included. */
        s.sequenceText.Append(c);
    } else {
        const char byte = static_cast<char>(c);
        console::WriteText(std::string_view(&byte, 1));
    }
    if (c == kCarriageReturn && s.collecting) {
        s.collecting = false;
        s.sequenceText.Clear();
    }
    if (IsTerminator(c) && s.collecting) {
        s.collecting = false;
        RunSequence(s.sequenceText);
        s.sequenceText.Clear();
    }
}

void AnsiFeedText(const console::ShortText &text) {
    for (int i = 0; i < text.size(); ++i)
        AnsiFeedChar(text[i]);
}

void RunSequence(const console::ShortText &text) {
    if (text.empty()) return;
    const int column = console::CursorColumn();
    const int row = console::CursorRow();
    switch (text[text.size() - 1]) {
    case 'A': {
        const int n = ReadCount(text);
        if (row - n >= 1) console::PlaceCursor(column, row - n);
        break;
    }
    case 'B': {
        const int n = ReadCount(text);
        if (row + n <= console::kScreenRows) console::PlaceCursor(column, row + n);
        break;
    }
    case 'C': {
        const int n = ReadCount(text);
        if (column + n <= console::kScreenColumns) console::PlaceCursor(column + n, row);
        break;
    }
    case 'D': {
        const int n = ReadCount(text);
        if (column - n >= 1) console::PlaceCursor(column - n, row);
        break;
    }
    case 'H':
    case 'f':
        PlaceFromSequence(text);
        break;
    case 'm':
    case 'J':
        RunGraphicRendition(text);
        break;
    case 's':
        AnsiState.savedColumn = static_cast<std::int16_t>(column);
        AnsiState.savedRow = static_cast<std::int16_t>(row);
        break;
    case 'u':
        console::PlaceCursor(AnsiState.savedColumn, AnsiState.savedRow);
        break;
    case kShiftOut: {
        /* The music text lies between the bracket and SO. */
        console::ShortText music;
        for (int i = 2; i < text.size() - 1; ++i)
            music.Append(text[i]);
        PlayAnsiMusic(music);
        break;
    }
    default:
        /* Only an overflowed sequence ends in no terminator: it is shown. */
        console::WriteText(text.View());
        console::WriteLineBreak();
        break;
    }
}

void ApplyGraphicParameter(std::int16_t n) {
    AnsiStateRecord &s = AnsiState;
    if (n == 0) {
        s.bold = false;
        s.blink = false;
        s.resetSeen = true;
        s.styleTouched = true;
    } else if (n == 1) {
        s.bold = true;
    } else if (n == 2) {
        console::ClearWindow();
        s.styleTouched = true;
    } else if (n == 5) {
        s.blink = true;
        s.styleTouched = true;
    } else if (n >= 30 && n <= 37) {
        /* Bold and Blink count as they stand now: 1;31 is light red, 31;1 red. */
        const int c = n - 30;
        s.lastColour = static_cast<std::int16_t>(c);
        const int colour = s.bold ? AnsiBrightColours[c] : AnsiNormalColours[c];
        console::SetForeground(colour + (s.blink ? 128 : 0));
        s.styleTouched = true;
        s.foregroundGiven = true;
    } else if (n >= 40 && n <= 47) {
        console::SetBackground(AnsiNormalColours[n - 40]);
        s.styleTouched = true;
        s.backgroundGiven = true;
    }
}

} // namespace ansi
