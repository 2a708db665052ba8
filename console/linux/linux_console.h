#pragma once
// The Linux virtual console's own settings that a program may change for its
// run and must give back: its 16 colours, its font and the Unicode map that
// says which glyph shows which character. Each operation is one ioctl on the
// console's descriptor and says whether the console took it; a descriptor
// that is no console, or a console this process may not change, refuses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace linuxconsole {

/* The 16 colours as red, green and blue of 8 bits, in the console's order
   (ANSI: red is 1, blue 4). */
constexpr int kColourMapSize = 16 * 3;
using ColourMap = std::array<std::uint8_t, kColourMapSize>;

/* A font as the console holds it: each glyph 32 scan lines of whole bytes
   (bit 7 of a line's first byte its leftmost pixel), so 32 bytes a glyph up
   to 8 pixels wide, 64 up to 16, 128 up to 32; and the Unicode map. */
constexpr int kGlyphBytes = 32;
constexpr std::size_t GlyphBytes(unsigned width) { return std::size_t{(width + 7) / 8} * kGlyphBytes; }
struct UnicodePair {
    std::uint16_t unicode;
    std::uint16_t glyph;
    bool operator==(const UnicodePair &) const = default;
};
struct Font {
    unsigned width = 0, height = 0, count = 0;
    std::vector<std::uint8_t> glyphs; /* count * GlyphBytes(width). */
    std::vector<UnicodePair> map;
    bool operator==(const Font &) const = default;
};

/* Whether the descriptor is a Linux virtual console. */
bool IsVirtualConsole(int fd);

/* The console's colours (GIO_CMAP); none when it refuses. */
std::optional<ColourMap> ReadColourMap(int fd);
/* Sets the console's colours (PIO_CMAP); false when it refuses. */
bool WriteColourMap(int fd, const ColourMap &colours);

/* The console's font and Unicode map (KDFONTOP get, GIO_UNIMAP). */
std::optional<Font> ReadFont(int fd);
/* Loads the font and then its Unicode map (KDFONTOP set, PIO_UNIMAPCLR,
   PIO_UNIMAP); false when the font holds fewer glyph bytes than its size
   says or the console refuses either, which it does for a
   process whose controlling terminal it is not. Allocates nothing and makes
   only system calls, so a signal handler may give a font back with it. */
bool LoadFont(int fd, const Font &font);

/* Whether a change of the console's 16 colours leaves the cells already
   shown in their old colours, as the kernel describes its consoles under
   the system folder given (/sys): the framebuffer console is bound
   (class/vtconsole: "frame buffer device") and draws on a framebuffer of
   more than 8 bits a pixel (class/graphics/fb0), whose pixels hold
   colours, not palette entries. The VGA text console and an 8-bit
   framebuffer show a change at once. */
bool ColourChangeNeedsRedraw(const char *system = "/sys");

/* The PC's own font: the VGA glyphs built into the program, in code page 437
   order, with a Unicode map that shows each character of the code page as
   the glyph of its code. */
const Font &PcFont();

} // namespace linuxconsole
