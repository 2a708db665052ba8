// Prints the screen a program shows on the headless machine once a key
// script has run out: what the terminal matrix (matrix.py) compares each
// real terminal's pixels with.
//
//   terminals_expected crewapp|zindle [KEY-SCRIPT]
//   terminals_expected glyphs
//
// Output: a line "end" with the exit code, a line "cursor" (column, row,
// shown), a line "palette" and the 16 text colours as 8-bit RGB hex
// (rrggbb), then 25 lines of 80 cells, each "CCAA" in hex (code page 437
// character, attribute), separated by spaces. With "glyphs": one line of the
// 256 code page 437 glyphs, each its UTF-8 bytes in hex, separated by spaces:
// what the matrix writes plainly to draw each terminal's reference glyphs.

#include <cstdio>
#include <cstring>
#include <exception>
#include <span>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/headless/headless.h"
#include "crewapp/crewapp.h"
#include "tests/support/key_script.h"
#include "tests/support/screen.h"
#include "zindle/zindle.h"

namespace {

void PrintGlyphs() {
    for (int code = 0; code < 256; ++code) {
        char bytes[4];
        const std::size_t length = console::EncodeUtf8(console::kCp437Glyphs[code], bytes);
        std::printf("%s", code > 0 ? " " : "");
        for (std::size_t at = 0; at < length; ++at)
            std::printf("%02x", static_cast<unsigned char>(bytes[at]));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "glyphs") == 0) {
        PrintGlyphs();
        return 0;
    }
    if (argc < 2 || (std::strcmp(argv[1], "crewapp") != 0 && std::strcmp(argv[1], "zindle") != 0)) {
        std::fprintf(stderr, "usage: %s crewapp|zindle [KEY-SCRIPT] | glyphs\n", argv[0]);
        return 2;
    }
    try {
        headless::HeadlessMachine &machine = headless::Reset();
        testsupport::QueueKeys(machine, argc > 2 ? argv[2] : "");
        const bool crewapp = std::strcmp(argv[1], "crewapp") == 0;
        const int code = headless::Run(crewapp ? crewapp::RunCrewapp : zindle::RunZindle);
        const testsupport::Screen screen = testsupport::ScreenNow();
        // -1: the program waits for a key the script no longer has.
        std::printf("end %d\ncursor %d %d %d\npalette", code, screen.cursorColumn, screen.cursorRow,
                    screen.cursorShown ? 1 : 0);
        for (int colour = 0; colour < 16; ++colour) {
            const console::Rgb rgb = console::TextColourRgb(
                std::span<const std::uint8_t, console::kPaletteSize>(screen.palette), colour);
            std::printf(" %02x%02x%02x", rgb.red, rgb.green, rgb.blue);
        }
        std::printf("\n");
        for (int row = 1; row <= console::kScreenRows; ++row) {
            for (int column = 1; column <= console::kScreenColumns; ++column)
                std::printf("%s%02x%02x", column > 1 ? " " : "", screen.Char(column, row),
                            screen.Attr(column, row));
            std::printf("\n");
        }
    } catch (const std::exception &fault) {
        std::fprintf(stderr, "%s: %s\n", argv[0], fault.what());
        return 1;
    }
    return 0;
}
