// The ANSI interpreter and the music player on the headless machine: any
// bytes, fed as texts of up to 255 characters whose interpreter state
// carries over from one to the next, and any text played as music. Nothing
// crashes, the cursor stays on the screen, every tone is audible.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "ansi/ansi.h"
#include "ansi/music.h"
#include "console/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CheckConsole(const headless::HeadlessMachine &machine) {
    const int column = console::CursorColumn(), row = console::CursorRow();
    if (column < 1 || column > console::kScreenColumns || row < 1 || row > console::kScreenRows)
        fuzzsupport::Fail("cursor off the screen at " + std::to_string(column) + "," + std::to_string(row));
    for (const headless::Tone &tone : machine.tones)
        if (tone.hz <= 0 || tone.length < 0)
            fuzzsupport::Fail("a tone of " + std::to_string(tone.hz) + " Hz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzsupport::BoundedMachine machine({});
    ansi::ResetAnsi();
    headless::Run([&input]() -> int {
        while (input.remaining_bytes() > 0) {
            const bool music = input.ConsumeIntegralInRange(0, 7) == 0;
            const console::ShortText text(input.ConsumeRandomLengthString(console::kShortTextCapacity));
            if (music)
                ansi::PlayAnsiMusic(text);
            else
                ansi::AnsiFeedText(text);
        }
        return 0;
    });
    CheckConsole(machine.Inner());
    return 0;
}
