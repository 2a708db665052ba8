// The headless run of a key script, printed for the Linux console suite
// (run_suite.py): what the console must show when the program next waits for
// a key after the script, and every pause of the run with its screen. The
// suite compares these with what the console in QEMU shows.
//
//   expected_screens crewapp|zindle "KEYS" FOLDER [AT_MICROS "KEYS"]...
//   expected_screens --glyphs
//
// The optional pairs are keys that arrive when the virtual clock reaches
// AT_MICROS. Each screen is one line: a tag, then its fields, then the 4000
// bytes of cells and the 768 bytes of the palette in hex:
//   end EXIT_CODE WAITED_FOR_KEY COLUMN ROW SHOWN CELLS PALETTE
//   pause MS TIME_MICROS COLUMN ROW SHOWN CELLS PALETTE
// --glyphs prints the character each code shows, as 256 Unicode code points
// in hex on one line.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "crewapp/crewapp.h"
#include "tests/e2e/side_by_side.h"
#include "tests/support/key_script.h"
#include "zindle/zindle.h"

namespace {

void RunCrewappProgram() { console::EndProgram(crewapp::RunCrewapp()); }
void RunZindleProgram() { console::EndProgram(zindle::RunZindle()); }

template <typename Bytes> std::string Hex(const Bytes &bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

void PrintScreen(const testsupport::Screen &screen) {
    std::printf(" %d %d %d %s %s\n", screen.cursorColumn, screen.cursorRow, screen.cursorShown ? 1 : 0,
                Hex(screen.cells).c_str(), Hex(screen.palette).c_str());
}

int Usage() {
    std::fprintf(stderr, "usage: expected_screens crewapp|zindle KEYS FOLDER [AT_MICROS KEYS]...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--glyphs") {
        for (char32_t glyph : console::kCp437Glyphs)
            std::printf("%x ", static_cast<unsigned>(glyph));
        std::printf("\n");
        return 0;
    }
    if (argc < 4 || argc % 2 != 0) return Usage();
    const std::string name = argv[1];
    std::function<void()> program;
    if (name == "crewapp") program = RunCrewappProgram;
    if (name == "zindle") program = RunZindleProgram;
    if (!program) return Usage();
    try {
        std::vector<headless::HeadlessMachine::TimedKey> timed;
        for (int i = 4; i + 1 < argc; i += 2)
            for (std::uint8_t code : testsupport::KeyCodes(argv[i + 1]))
                timed.push_back({std::strtoll(argv[i], nullptr, 10), code});
        const e2e::HeadlessRun run =
            e2e::RunHeadless(program, testsupport::KeyCodes(argv[2]), timed, argv[3]);
        for (const testsupport::Waited &pause : run.pauses) {
            std::printf("pause %d %lld", pause.pauseMs, static_cast<long long>(pause.time));
            PrintScreen(pause);
        }
        std::printf("end %d %d", run.exitCode, run.failure.empty() ? 0 : 1);
        PrintScreen(run.screen);
    } catch (const std::exception &fault) {
        std::fprintf(stderr, "expected_screens: %s\n", fault.what());
        return 2;
    }
    return 0;
}
