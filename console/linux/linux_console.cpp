#include "console/linux/linux_console.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cp437.h"
#include "console/vga/font.h"

namespace linuxconsole {

namespace {

/* Room for the largest font the console holds: 512 glyphs of 32 by 32. */
constexpr unsigned kMostGlyphs = 512;
constexpr unsigned kMostSide = 32;
constexpr unsigned kMostGlyphBytes = kMostSide * kMostSide / 8;
/* GIO_UNIMAP says how many pairs there are when the room given is too small. */
constexpr std::uint16_t kFirstMapRoom = 1024;

int Control(int fd, unsigned long request, void *argument) {
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

std::optional<std::vector<UnicodePair>> ReadMap(int fd) {
    std::vector<unipair> pairs(kFirstMapRoom);
    unimapdesc map{static_cast<unsigned short>(pairs.size()), pairs.data()};
    if (Control(fd, GIO_UNIMAP, &map) < 0) {
        if (errno != ENOMEM) return std::nullopt;
        pairs.resize(map.entry_ct);
        map.entries = pairs.data();
        if (Control(fd, GIO_UNIMAP, &map) < 0) return std::nullopt;
    }
    std::vector<UnicodePair> read(map.entry_ct);
    for (std::size_t i = 0; i < read.size(); ++i)
        read[i] = {pairs[i].unicode, pairs[i].fontpos};
    return read;
}

// The map goes to the console as it is held: a pair is the kernel's.
static_assert(sizeof(UnicodePair) == sizeof(unipair) &&
              offsetof(UnicodePair, glyph) == offsetof(unipair, fontpos));

bool LoadMap(int fd, const std::vector<UnicodePair> &map) {
    unimapinit clear{};
    if (Control(fd, PIO_UNIMAPCLR, &clear) < 0) return false;
    // The console only reads the pairs.
    unimapdesc desc{static_cast<unsigned short>(map.size()),
                    reinterpret_cast<unipair *>(const_cast<UnicodePair *>(map.data()))};
    return Control(fd, PIO_UNIMAP, &desc) == 0;
}

Font MakePcFont() {
    const vga::GlyphTable &table = vga::BuiltInGlyphs();
    Font font{8, vga::kGlyphHeight, vga::kGlyphCount, {}, {}};
    font.glyphs.assign(std::size_t{vga::kGlyphCount} * kGlyphBytes, 0);
    for (int code = 0; code < vga::kGlyphCount; ++code)
        std::memcpy(&font.glyphs[std::size_t(code) * kGlyphBytes], table.glyphs[code].data(),
                    vga::kGlyphHeight);
    // A character that two codes show (the space of 0 and 32) is drawn by
    // the later code: the one the screen sends it for.
    for (int code = 0; code < vga::kGlyphCount; ++code)
        font.map.push_back(
            {static_cast<std::uint16_t>(console::kCp437Glyphs[code]), static_cast<std::uint16_t>(code)});
    return font;
}

/* The first line of a file, empty when it cannot be read. */
std::string FirstLine(const std::string &path) {
    std::string line;
    if (std::FILE *file = std::fopen(path.c_str(), "re")) {
        char text[256];
        if (std::fgets(text, sizeof text, file)) line = text;
        std::fclose(file);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

bool ColourChangeNeedsRedraw(const char *system) {
    const std::string root = system;
    bool framebufferConsole = false;
    // The kernel numbers its console drivers from 0 without gaps.
    for (int k = 0; k < 16 && !framebufferConsole; ++k) {
        const std::string folder = root + "/class/vtconsole/vtcon" + std::to_string(k);
        const std::string name = FirstLine(folder + "/name");
        if (name.empty()) break;
        framebufferConsole =
            name.find("frame buffer") != std::string::npos && FirstLine(folder + "/bind") == "1";
    }
    if (!framebufferConsole) return false;
    const std::string depth = FirstLine(root + "/class/graphics/fb0/bits_per_pixel");
    // A depth that cannot be read is taken as the common one, truecolor.
    return depth.empty() || std::atoi(depth.c_str()) > 8;
}

bool IsVirtualConsole(int fd) {
    char type = 0;
    return Control(fd, KDGKBTYPE, &type) == 0 && (type == KB_101 || type == KB_84);
}

std::optional<ColourMap> ReadColourMap(int fd) {
    ColourMap colours{};
    if (Control(fd, GIO_CMAP, colours.data()) < 0) return std::nullopt;
    return colours;
}

bool WriteColourMap(int fd, const ColourMap &colours) {
    ColourMap copy = colours;
    return Control(fd, PIO_CMAP, copy.data()) == 0;
}

std::optional<Font> ReadFont(int fd) {
    Font font;
    font.glyphs.assign(std::size_t{kMostGlyphs} * kMostGlyphBytes, 0);
    console_font_op op{KD_FONT_OP_GET, 0, kMostSide, kMostSide, kMostGlyphs, font.glyphs.data()};
    if (Control(fd, KDFONTOP, &op) < 0) return std::nullopt;
    font.width = op.width;
    font.height = op.height;
    font.count = op.charcount;
    // The console hands the glyphs over at 32 scan lines each whatever their
    // height, a line as many bytes as the width takes.
    font.glyphs.resize(op.charcount * GlyphBytes(op.width));
    std::optional<std::vector<UnicodePair>> map = ReadMap(fd);
    if (!map) return std::nullopt;
    font.map = std::move(*map);
    return font;
}

bool LoadFont(int fd, const Font &font) {
    // The console reads count * GlyphBytes(width) bytes, whatever the vector holds.
    if (font.glyphs.size() < font.count * GlyphBytes(font.width)) return false;
    // The console only reads the glyphs.
    console_font_op op{KD_FONT_OP_SET, 0,          font.width,
                       font.height,    font.count, const_cast<unsigned char *>(font.glyphs.data())};
    if (Control(fd, KDFONTOP, &op) < 0) return false;
    return LoadMap(fd, font.map);
}

const Font &PcFont() {
    static const Font font = MakePcFont();
    return font;
}

} // namespace linuxconsole
