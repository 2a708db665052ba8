// The Linux console's settings by ioctl: the PC font the programs load there,
// and what the wrappers do on a descriptor that is no console (the QEMU suite,
// `make test-linux-console`, tries them on a real one).

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/cp437.h"
#include "console/linux/linux_console.h"
#include "console/vga/font.h"

namespace {

/* The picture the console draws for a character under a font and its map. */
const std::uint8_t *PictureOf(const linuxconsole::Font &font, char32_t character) {
    for (const linuxconsole::UnicodePair &pair : font.map)
        if (pair.unicode == character)
            return &font.glyphs[std::size_t{pair.glyph} * linuxconsole::kGlyphBytes];
    return nullptr;
}

TEST(LinuxConsolePcFont, EveryCharacterOfTheCodePageShowsItsCodesGlyph) {
    const linuxconsole::Font &font = linuxconsole::PcFont();
    ASSERT_EQ(font.width, 8u);
    ASSERT_EQ(font.height, 16u);
    ASSERT_EQ(font.count, 256u);
    ASSERT_EQ(font.glyphs.size(), 256u * linuxconsole::kGlyphBytes);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const std::uint8_t *picture = PictureOf(font, console::kCp437Glyphs[code]);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(std::memcmp(picture, vga::BuiltInGlyphs().glyphs[code].data(), vga::kGlyphHeight), 0);
    }
}

/* The console keeps 32 scan lines a glyph, each as many whole bytes as the
   width takes: a font wider than 8 pixels holds more than 32 bytes a glyph,
   and a read or a load of one must count them so. */
TEST(LinuxConsoleFont, GlyphBytesFollowTheWidth) {
    const struct {
        unsigned width;
        std::size_t bytes;
    } kCases[] = {{1, 32}, {8, 32}, {9, 64}, {16, 64}, {17, 96}, {32, 128}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(linuxconsole::GlyphBytes(c.width), c.bytes);
    }
    EXPECT_EQ(linuxconsole::PcFont().glyphs.size(), 256 * linuxconsole::GlyphBytes(8));
}

/* The kernel's description of its consoles, as a folder of the files the
   check reads: the console drivers (name, bound or not) and fb0's depth. */
TEST(LinuxConsoleColourChange, NeedsARedrawOnlyOnABoundFramebufferConsoleOfTruecolor) {
    struct Driver {
        const char *name;
        const char *bound;
    };
    const struct {
        const char *what;
        std::vector<Driver> drivers;
        const char *depth; /* nullptr: no framebuffer */
        bool redraw;
    } kCases[] = {
        {"the VGA text console", {{"(S) VGA+", "1"}}, nullptr, false},
        {"fbcon over vgacon, 32 bits", {{"(S) VGA+", "0"}, {"(M) frame buffer device", "1"}}, "32", true},
        {"fbcon, 16 bits", {{"(S) dummy device", "1"}, {"(M) frame buffer device", "1"}}, "16", true},
        {"fbcon on an 8-bit palette framebuffer", {{"(M) frame buffer device", "1"}}, "8", false},
        {"fbcon unbound, vgacon draws", {{"(S) VGA+", "1"}, {"(M) frame buffer device", "0"}}, "32", false},
        {"no console drivers described", {}, "32", false},
    };
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vtconsole-test-" + std::to_string(getpid()));
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root);
        for (std::size_t k = 0; k < c.drivers.size(); ++k) {
            const std::filesystem::path folder = root / "class/vtconsole" / ("vtcon" + std::to_string(k));
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "name") << c.drivers[k].name << "\n";
            std::ofstream(folder / "bind") << c.drivers[k].bound << "\n";
        }
        if (c.depth) {
            std::filesystem::create_directories(root / "class/graphics/fb0");
            std::ofstream(root / "class/graphics/fb0/bits_per_pixel") << c.depth << "\n";
        }
        EXPECT_EQ(linuxconsole::ColourChangeNeedsRedraw(root.c_str()), c.redraw);
    }
    std::filesystem::remove_all(root);
}

/* Each end of a pipe and a pseudo-terminal: descriptors a program may be
   given that are no console. Every operation refuses, and nothing changes. */
TEST(LinuxConsoleOperations, RefuseWhatIsNoConsole) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int controller = -1, terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const struct {
        const char *what;
        int fd;
    } kCases[] = {{"a pipe", pipeEnds[0]}, {"a pseudo-terminal", terminal}, {"a closed descriptor", 999}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(linuxconsole::IsVirtualConsole(c.fd));
        EXPECT_FALSE(linuxconsole::ReadColourMap(c.fd).has_value());
        EXPECT_FALSE(linuxconsole::WriteColourMap(c.fd, linuxconsole::ColourMap{}));
        EXPECT_FALSE(linuxconsole::ReadFont(c.fd).has_value());
        EXPECT_FALSE(linuxconsole::LoadFont(c.fd, linuxconsole::PcFont()));
    }
    for (int fd : {pipeEnds[0], pipeEnds[1], controller, terminal})
        close(fd);
}

} // namespace
