#pragma once
// A terminal that can redefine its colours, as xterm can, on libvterm: it
// takes OSC 4, 10 and 11 (and 104, 110, 111) into the emulator's colours
// and, where it answers, answers their queries with the colours it has.
// For every emulated terminal of the tests: the pseudo-terminal's and a
// door caller's.

#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/* The terminal's colours at start and whether it answers colour queries. */
struct ColourTerminal {
    bool answersQueries = false;
    std::uint32_t palette[16] = {}; /* 0xRRGGBB, ANSI order. */
    std::uint32_t foreground = 0, background = 0;
    bool answersDefaults = true; /* Also answers OSC 10 and 11 queries. */
};

/* An X11 colour value as xterm takes it ("rgb:h/h/h" with 1 to 4 hex digits
   a component, "#rrggbb" or "#rrrrggggbbbb") as 0xRRGGBB; false for another form. */
bool ParseColourValue(const std::string &value, std::uint32_t &rgb);

/* The colours an OSC 4 command (its text after ESC ], "4;index;value;...")
   sets, each handed to set in order; false for another command or a value
   that is not one. */
bool ParseSetColours(const std::string &command,
                     const std::function<void(int index, std::uint32_t rgb)> &set);

/* The OSC 4 commands (their text after ESC ]) among bytes a program sent,
   in groups: a group ends where a command is followed by the NUL that makes
   xterm show a colour change (one palette frame), and the last group holds
   what came after the last such NUL (the colours given back, say). */
std::vector<std::vector<std::string>> ColourFramesOf(std::string_view bytes);

class ColourEmulation {
  public:
    /* Takes the colour commands among vt's operating system commands; its
       answers go to reply. A terminal that answers starts from its own
       colours, one that does not from the emulator's. */
    ColourEmulation(VTerm *vt, const ColourTerminal &colours, std::function<void(std::string_view)> reply);
    ColourEmulation(const ColourEmulation &) = delete;
    ColourEmulation &operator=(const ColourEmulation &) = delete;

    /* The default colours now, as 0xRRGGBB. */
    std::uint32_t DefaultForeground() const { return defaults_[0]; }
    std::uint32_t DefaultBackground() const { return defaults_[1]; }
    /* Every colour command (OSC 4, 10, 11, 104, 110, 111) that was no
       query, as the text between ESC ] and its end, in order. */
    const std::vector<std::string> &Commands() const { return commands_; }

  private:
    static int Osc(const char *command, std::size_t length, void *user);
    int Take(const std::string &text);
    void Apply();

    VTermState *state_;
    ColourTerminal colours_;
    std::function<void(std::string_view)> reply_;
    std::uint32_t palette_[16] = {};        /* The 16 colours now. */
    std::uint32_t initialPalette_[16] = {}; /* ...and at start. */
    std::uint32_t defaults_[2] = {};        /* Foreground and background now. */
    std::vector<std::string> commands_;
};

} // namespace testsupport
