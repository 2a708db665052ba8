// The colour commands.

#include "console/vt/colour_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/colours.h"
#include "console/vt/sequences.h"

namespace vt {

namespace {

/* The top digits hex digits of a 16-bit component. */
void AppendHex(std::uint16_t component, int digits, Bytes &out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int d = 0; d < digits; ++d)
        out.Append(kHex[component >> (12 - 4 * d) & 0xF]);
}

/* Colours one OSC 4 sets at most: Alacritty takes at most 16 parameters
   in a command (7 pairs and the 4), st only the first pair. */
constexpr int ColoursPerCommand(bool severalInOne) { return severalInOne ? 7 : 1; }

/* Colours of the 16 set one after another in as few commands as the
   terminal takes: OSC 4 with several colours in one where it takes them,
   or on the Linux console ESC ] P, one a colour and unterminated. */
class ColourSetter {
  public:
    ColourSetter(const Encoding &encoding, Bytes &out)
        : out_(out), linux_(encoding.linuxColours),
          most_(ColoursPerCommand(encoding.severalColoursInOneCommand)) {}
    /* Begins the setting of colour slot; its value goes to what is returned. */
    Bytes &Set(int slot) {
        any_ = true;
        if (linux_) {
            out_.Append(seq::kLinuxSetColour);
            AppendHex(static_cast<std::uint16_t>(slot << 12), 1, out_); // the index as one hex digit
            return out_;
        }
        if (inCommand_ == most_) {
            out_.Append(seq::kSt);
            inCommand_ = 0;
        }
        if (inCommand_++ == 0) out_.Append(seq::kSetColours);
        out_.Append(';');
        out_.AppendNumber(static_cast<unsigned>(slot));
        out_.Append(';');
        return out_;
    }
    /* Closes the command still open; whether any colour was set. */
    bool Finish() {
        if (any_ && !linux_) out_.Append(seq::kSt);
        return any_;
    }

  private:
    Bytes &out_;
    bool linux_;
    int most_;
    int inCommand_ = 0; /* Colours in the OSC 4 open now. */
    bool any_ = false;
};

/* A reported colour value (rgb: and three components of 1-4 hex digits)
   in its shortest exact spelling: n hex digits stand for value / (16^n - 1),
   so rgb:cdcd/0000/0000 is exactly rgb:cd/00/00. The fewest digits that
   hold all three components exactly, two at least where the terminal wrote
   more; a value of another form as it came. */
void AppendShortestExact(std::string_view text, Bytes &out) {
    unsigned value[3] = {}, digits[3] = {};
    std::size_t at = 4;
    bool parsed = text.substr(0, 4) == "rgb:";
    for (int k = 0; k < 3 && parsed; ++k) {
        for (; at < text.size() && text[at] != '/'; ++at) {
            const char c = text[at];
            const int hex = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
            parsed = parsed && hex >= 0 && digits[k] < 4;
            value[k] = value[k] * 16 + static_cast<unsigned>(hex < 0 ? 0 : hex);
            ++digits[k];
        }
        parsed = parsed && digits[k] > 0 && (k == 2 ? at == text.size() : at < text.size());
        ++at;
    }
    if (!parsed) {
        out.Append(text);
        return;
    }
    const auto full = [](unsigned n) { return (1u << (4 * n)) - 1; };
    // Two digits at least, unless the terminal itself spelt a component with
    // one: mlterm 3.9 misreads one-digit components (rgb:f/0/0 is no red there).
    unsigned fewest = std::min({2u, digits[0], digits[1], digits[2]});
    for (; fewest < 4; ++fewest) {
        bool exact = true;
        for (int k = 0; k < 3; ++k)
            exact = exact && value[k] * full(fewest) % full(digits[k]) == 0;
        if (exact) break;
    }
    out.Append("rgb:");
    for (int k = 0; k < 3; ++k) {
        if (k > 0) out.Append('/');
        const unsigned shortened = value[k] * full(fewest) / full(digits[k]);
        AppendHex(static_cast<std::uint16_t>(shortened << (16 - 4 * fewest)), static_cast<int>(fewest), out);
    }
}

} // namespace

void AppendColourValue(const ColourValue &colour, Bytes &out, bool short_) {
    const std::uint16_t components[3] = {colour.red, colour.green, colour.blue};
    if (short_) {
        out.Append('#');
        for (const std::uint16_t component : components)
            AppendHex(static_cast<std::uint16_t>((component + 128u) / 257u << 8), 2, out);
        return;
    }
    const int digits = colour.digits >= 1 && colour.digits <= 4 ? colour.digits : 4;
    out.Append("rgb:");
    for (int k = 0; k < 3; ++k) {
        if (k > 0) out.Append('/');
        AppendHex(components[k], digits, out);
    }
}

bool EncodeColours(const ColourValue (&want)[16], const Encoding &encoding, ShownColours &shown, Bytes &out) {
    ColourSetter setter(encoding, out);
    for (int slot = 0; slot < 16; ++slot) {
        if (shown.known[slot] && shown.slot[slot] == want[slot]) continue;
        Bytes &value = setter.Set(slot);
        if (encoding.linuxColours) // the components by their top two hex digits
            for (std::uint16_t component : {want[slot].red, want[slot].green, want[slot].blue})
                AppendHex(component, 2, value);
        else
            AppendColourValue(want[slot], value, encoding.xtermColourValues);
        shown.slot[slot] = want[slot];
        shown.known[slot] = true;
    }
    if (!setter.Finish()) return false;
    if (encoding.redrawAfterColours) out.Append(seq::kRedrawScreen);
    return true;
}

void EndColourChange(const Encoding &encoding, Bytes &out) {
    if (encoding.xtermColourValues && !encoding.linuxColours) out.Append(seq::kShowColourChange);
}

ReportedColours LinuxConsoleColours(std::span<const std::uint8_t, 48> map) {
    ReportedColours colours{};
    for (int slot = 0; slot < 16; ++slot) {
        ReportedColours::Entry &entry = colours.slot[slot];
        const std::uint8_t *rgb = &map[3 * slot];
        entry.known = true;
        // An 8-bit component c as 16 bits is c * 257.
        entry.rgb = {static_cast<std::uint16_t>(rgb[0] * 257), static_cast<std::uint16_t>(rgb[1] * 257),
                     static_cast<std::uint16_t>(rgb[2] * 257), 2};
        std::snprintf(entry.text, sizeof entry.text, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    }
    return colours;
}

ReportedColours LinuxConsoleColours() {
    std::array<std::uint8_t, 48> map;
    for (int slot = 0; slot < 16; ++slot) {
        const console::Rgb rgb =
            console::TextColourRgb(console::kStandardVgaPalette, console::AnsiIndexOfPcColour(slot));
        map[3 * slot] = rgb.red;
        map[3 * slot + 1] = rgb.green;
        map[3 * slot + 2] = rgb.blue;
    }
    return LinuxConsoleColours(map);
}

void DisplayColours(const console::Display &display, ColourValue (&slots)[16]) {
    for (int slot = 0; slot < 16; ++slot) {
        const int colour = (slot & 8) | console::kPcColourOfAnsi[slot & 7];
        const console::Rgb rgb = console::TextColourRgb(display.palette, colour);
        // An 8-bit component c as 16 bits is c * 257: its two hex digits twice.
        slots[slot] = {static_cast<std::uint16_t>(rgb.red * 257), static_cast<std::uint16_t>(rgb.green * 257),
                       static_cast<std::uint16_t>(rgb.blue * 257), 2};
    }
}

void EncodeDefaultColour(DefaultColour which, const ColourValue &colour, const Encoding &encoding,
                         Bytes &out) {
    out.Append(which == DefaultColour::Foreground ? seq::kSetForeground : seq::kSetBackground);
    AppendColourValue(colour, out, encoding.xtermColourValues);
    out.Append(seq::kSt);
}

void EncodeDefaultColour(DefaultColour which, std::string_view value, Bytes &out) {
    out.Append(which == DefaultColour::Foreground ? seq::kSetForeground : seq::kSetBackground);
    AppendShortestExact(value, out);
    out.Append(seq::kSt);
}

void EncodeColoursBack(const Encoding &encoding, const ReportedColours &colours, Bytes &out) {
    if (encoding.linuxColours) {
        // The console's own colours first, then those it had instead.
        bool anyUnknown = false;
        for (const ReportedColours::Entry &entry : colours.slot)
            if (!entry.known) anyUnknown = true;
        if (anyUnknown) out.Append(seq::kLinuxResetColours);
    }
    ColourSetter setter(encoding, out);
    for (int slot = 0; slot < 16; ++slot)
        if (colours.slot[slot].known) {
            Bytes &value = setter.Set(slot);
            if (encoding.linuxColours)
                value.Append(colours.slot[slot].text);
            else
                AppendShortestExact(colours.slot[slot].text, value);
        }
    setter.Finish();
    if (encoding.linuxColours) { // no default colours there, nor OSC 104
        if (encoding.redrawAfterColours) out.Append(seq::kRedrawScreen);
        return;
    }
    // Those it did not report to its own, one a command: several in one
    // are not reset by every terminal.
    for (int slot = 0; slot < 16; ++slot) {
        if (colours.slot[slot].known) continue;
        out.Append(seq::kResetColours);
        out.Append(';');
        out.AppendNumber(static_cast<unsigned>(slot));
        out.Append(seq::kSt);
    }
    const auto defaultColour = [&](const ReportedColours::Entry &entry, DefaultColour which,
                                   std::string_view reset) {
        if (entry.known) {
            EncodeDefaultColour(which, entry.text, out);
        } else if (encoding.resetsDefaultColours) {
            out.Append(reset);
            out.Append(seq::kSt);
        }
    };
    defaultColour(colours.foreground, DefaultColour::Foreground, seq::kResetForeground);
    defaultColour(colours.background, DefaultColour::Background, seq::kResetBackground);
}

} // namespace vt
