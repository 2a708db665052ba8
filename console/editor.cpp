// The answer line editor.

#include "console/editor.h"

#include "console/console.h"

namespace console {

namespace {

const EditorVariant kPlainEditor{nullptr, nullptr};

void RemoveAt(ShortText &text, int index) {
    for (int k = index; k + 1 < text.size(); ++k)
        text[k] = text[k + 1];
    --text.length;
}

void InsertAt(ShortText &text, int index, std::uint8_t c) {
    for (int k = text.size(); k > index; --k)
        text[k] = text[k - 1];
    text[index] = c;
    ++text.length;
}

void ApplyExtendedKey(std::uint8_t scanCode, ShortText &answer, int &insertion, int maxLength) {
    switch (scanCode) {
    case kScanHome:
        insertion = 0;
        break;
    case kScanLeft:
        if (insertion > 0) --insertion;
        break;
    case kScanRight:
        if (insertion < answer.size() && insertion < maxLength) ++insertion;
        break;
    case kScanEnd:
        insertion = answer.size();
        break;
    case kScanDel:
        if (insertion < answer.size()) RemoveAt(answer, insertion);
        break;
    default:
        break;
    }
}

void ApplyPlainKey(std::uint8_t key, ShortText &answer, int &insertion, int maxLength) {
    if (key == kKeyBackspace) {
        if (insertion > 0) {
            RemoveAt(answer, insertion - 1);
            --insertion;
        }
    } else if (key == kKeyCtrlY) {
        answer.Clear();
        insertion = 0;
    } else if (key >= 32) {
        if (answer.size() < maxLength) InsertAt(answer, insertion++, key);
    }
}

} // namespace

void EditAnswer(std::uint8_t maxLength, std::uint8_t textColour, std::uint8_t fillColour, ShortText &answer,
                std::uint8_t fillChar, std::uint8_t cursorAtEnd, std::uint8_t finishWhenFull) {
    EditAnswerVariant(kPlainEditor, maxLength, textColour, fillColour, answer, fillChar, cursorAtEnd,
                      finishWhenFull);
}

void EditAnswerVariant(const EditorVariant &variant, std::uint8_t maxLength, std::uint8_t textColour,
                       std::uint8_t fillColour, ShortText &answer, std::uint8_t fillChar,
                       std::uint8_t cursorAtEnd, std::uint8_t finishWhenFull) {
    const int startColumn = CursorColumn();
    const int startRow = CursorRow();
    int insertion = cursorAtEnd == kStartBehindText ? answer.size() : 0;
    const char fill[1] = {static_cast<char>(fillChar)};
    for (;;) {
        HideCursor();
        PlaceCursor(startColumn, startRow);
        for (int k = 0; k < answer.size(); ++k) {
            SetForeground(textColour);
            const char one[1] = {static_cast<char>(answer[k])};
            WriteText(std::string_view(one, 1));
        }
        SetForeground(fillColour);
        for (int place = answer.size() + 1; place <= maxLength; ++place)
            WriteText(std::string_view(fill, 1));
        PlaceCursor(startColumn + insertion, startRow);
        ShowCursor();

        std::uint8_t last = NextKey();
        if (last == 0) {
            last = NextKey();
            ExtraKeyOutcome outcome =
                variant.extendedKey ? variant.extendedKey(last) : ExtraKeyOutcome::NotMine;
            if (outcome == ExtraKeyOutcome::ReturnNow) return;
            if (outcome == ExtraKeyOutcome::NotMine) ApplyExtendedKey(last, answer, insertion, maxLength);
        } else {
            ApplyPlainKey(last, answer, insertion, maxLength);
        }

        const bool full = finishWhenFull == kEndAlsoWhenFull && insertion == maxLength;
        if (last == kKeyEnter || last == kKeyEsc || full) {
            if (variant.finishing) variant.finishing(last, finishWhenFull == kEndAlsoWhenFull);
            break;
        }
    }
    WriteLineBreak();
}

} // namespace console
