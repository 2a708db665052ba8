// The build's font-table tool: reads the console fonts and writes the 256
// glyphs as C++ initialisers, one glyph a line, for the table the programs
// carry. Usage: vga_font_table OUTPUT [FONT-FOLDER]

#include <cstdio>
#include <string>

#include "console/vga/font_file.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vga_font_table OUTPUT [FONT-FOLDER]\n");
        return 2;
    }
    std::string error;
    const auto table = vga::LoadGlyphTable(argc == 3 ? argv[2] : vga::kConsoleFontFolder, error);
    if (!table) {
        std::fprintf(stderr, "vga_font_table: %s\n", error.c_str());
        return 1;
    }
    const std::string output = argv[1];
    const std::string partial = output + ".partial";
    std::FILE *file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        std::perror(partial.c_str());
        return 1;
    }
    std::fprintf(file, "// Made by vga_font_table from the fonts of %s; do not edit.\n",
                 vga::kConsoleFontPackage);
    for (int code = 0; code < vga::kGlyphCount; ++code) {
        std::fputc('{', file);
        for (int line = 0; line < vga::kGlyphHeight; ++line)
            std::fprintf(file, "0x%02X%s",
                         table->glyphs[static_cast<std::size_t>(code)][static_cast<std::size_t>(line)],
                         line + 1 < vga::kGlyphHeight ? "," : "");
        std::fprintf(file, "}, // %02Xh\n", code);
    }
    if (std::fclose(file) != 0 || std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
