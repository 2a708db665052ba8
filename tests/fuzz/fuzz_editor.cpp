// The answer editor with random keys, field settings and starting text:
// nothing crashes, the answer never grows past the field (or the text it
// started with), the cursor stays on the screen, and nothing outside the
// field's own row (and the line break's row below) changes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/editor.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t maxLength = input.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t textColour = input.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t fillColour = input.ConsumeIntegral<std::uint8_t>();
    // Control codes would act as teletype output: like every caller, the
    // fill and the starting text are printable (typed keys are not limited).
    const std::uint8_t fillChar = input.ConsumeIntegralInRange<std::uint8_t>(32, 255);
    const std::uint8_t cursorAtEnd = input.ConsumeIntegralInRange(0, 1);
    const std::uint8_t finishWhenFull = input.ConsumeIntegralInRange(0, 1);
    const int column = input.ConsumeIntegralInRange(1, console::kScreenColumns);
    const int row = input.ConsumeIntegralInRange(1, console::kScreenRows);
    console::ShortText answer(input.ConsumeRandomLengthString(maxLength));
    for (int k = 0; k < answer.size(); ++k)
        answer[k] = static_cast<std::uint8_t>(answer[k] | 0x20);
    const std::vector<std::uint8_t> keys = input.ConsumeRemainingBytes<std::uint8_t>();

    fuzzsupport::BoundedMachine machine(keys);
    console::PlaceCursor(column, row);
    std::uint8_t before[console::kVideoBufferSize];
    std::memcpy(before, console::VideoBuffer, sizeof before);
    const int startLength = answer.size();

    const int code = headless::Run([&]() -> int {
        console::EditAnswer(maxLength, textColour, fillColour, answer, fillChar, cursorAtEnd, finishWhenFull);
        return 0;
    });

    if (answer.size() > std::max<int>(maxLength, startLength))
        fuzzsupport::Fail("an answer of " + std::to_string(answer.size()) + " in a field of " +
                          std::to_string(maxLength));
    const int cursorColumn = console::CursorColumn(), cursorRow = console::CursorRow();
    if (cursorColumn < 1 || cursorColumn > console::kScreenColumns || cursorRow < 1 ||
        cursorRow > console::kScreenRows)
        fuzzsupport::Fail("cursor off the screen");
    // A field that runs past the row's end wraps, a field on the last row
    // scrolls the screen, and a Ctrl+C writes its report: only a field that
    // fits its row, edited to its end or to the last key, is checked.
    const bool broken = code == 255;
    if (!broken && column + maxLength <= console::kScreenColumns && row < console::kScreenRows) {
        for (int r = 1; r <= console::kScreenRows; ++r) {
            if (r == row) continue;
            const int offset = console::CellOffset(1, r);
            if (std::memcmp(before + offset, console::VideoBuffer + offset, 2 * console::kScreenColumns) != 0)
                fuzzsupport::Fail("row " + std::to_string(r) + " changed, the field at " +
                                  std::to_string(column) + "," + std::to_string(row));
        }
    }
    return 0;
}
