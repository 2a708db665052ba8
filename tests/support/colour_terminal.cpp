// The colour commands of an emulated terminal.

#include "tests/support/colour_terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

std::uint32_t Packed(const VTermColor &colour) {
    return std::uint32_t{colour.rgb.red} << 16 | std::uint32_t{colour.rgb.green} << 8 | colour.rgb.blue;
}

VTermColor Unpacked(std::uint32_t rgb) {
    VTermColor colour;
    vterm_color_rgb(&colour, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
    return colour;
}

std::string ValueText(std::uint32_t rgb) {
    char text[32];
    const unsigned r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    std::snprintf(text, sizeof text, "rgb:%02x%02x/%02x%02x/%02x%02x", r, r, g, g, b, b);
    return text;
}

} // namespace

bool ParseColourValue(const std::string &value, std::uint32_t &rgb) {
    if (value.empty()) return false;
    if (value[0] == '#' && (value.size() == 13 || value.size() == 7)) {
        // #rrggbb or #rrrrggggbbbb: the top two digits of each component.
        const std::size_t digits = (value.size() - 1) / 3;
        rgb = 0;
        for (std::size_t k = 0; k < 3; ++k)
            rgb = rgb << 8 |
                  static_cast<std::uint32_t>(std::stoul(value.substr(1 + digits * k, 2), nullptr, 16));
        return true;
    }
    if (value.rfind("rgb:", 0) != 0) return false;
    unsigned parts[3];
    int digits[3];
    std::size_t at = 4;
    for (int k = 0; k < 3; ++k) {
        const std::size_t end = k < 2 ? value.find('/', at) : value.size();
        if (end == std::string::npos || end == at || end - at > 4) return false;
        parts[k] = static_cast<unsigned>(std::stoul(value.substr(at, end - at), nullptr, 16));
        digits[k] = static_cast<int>(end - at);
        at = end + 1;
    }
    rgb = 0;
    for (int k = 0; k < 3; ++k) {
        const unsigned full = (1u << (4 * digits[k])) - 1;
        rgb = rgb << 8 | (parts[k] * 255 + full / 2) / full;
    }
    return true;
}

bool ParseSetColours(const std::string &command,
                     const std::function<void(int index, std::uint32_t rgb)> &set) {
    if (command.rfind("4;", 0) != 0) return false;
    for (std::size_t at = 2; at < command.size();) {
        const std::size_t semicolon = command.find(';', at);
        if (semicolon == std::string::npos || semicolon == at) return false;
        const std::size_t end = std::min(command.find(';', semicolon + 1), command.size());
        std::uint32_t rgb = 0;
        if (!ParseColourValue(command.substr(semicolon + 1, end - semicolon - 1), rgb)) return false;
        set(std::stoi(command.substr(at, semicolon - at)), rgb);
        at = end + 1;
    }
    return true;
}

ColourEmulation::ColourEmulation(VTerm *vt, const ColourTerminal &colours,
                                 std::function<void(std::string_view)> reply)
    : state_(vterm_obtain_state(vt)), colours_(colours), reply_(std::move(reply)) {
    static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, nullptr,
                                                   &Osc,    nullptr, nullptr};
    vterm_screen_set_unrecognised_fallbacks(vterm_obtain_screen(vt), &fallbacks, this);
    if (colours.answersQueries) {
        std::copy(std::begin(colours.palette), std::end(colours.palette), palette_);
        defaults_[0] = colours.foreground;
        defaults_[1] = colours.background;
        Apply();
    } else {
        for (int index = 0; index < 16; ++index) {
            VTermColor colour;
            vterm_state_get_palette_color(state_, index, &colour);
            vterm_state_convert_color_to_rgb(state_, &colour);
            palette_[index] = Packed(colour);
        }
        VTermColor fg, bg;
        vterm_state_get_default_colors(state_, &fg, &bg);
        defaults_[0] = colours_.foreground = Packed(fg);
        defaults_[1] = colours_.background = Packed(bg);
    }
    std::copy(std::begin(palette_), std::end(palette_), initialPalette_);
}

int ColourEmulation::Osc(const char *command, std::size_t length, void *user) {
    return static_cast<ColourEmulation *>(user)->Take(std::string(command, length));
}

void ColourEmulation::Apply() {
    for (int index = 0; index < 16; ++index) {
        const VTermColor colour = Unpacked(palette_[index]);
        vterm_state_set_palette_color(state_, index, &colour);
    }
    const VTermColor fg = Unpacked(defaults_[0]), bg = Unpacked(defaults_[1]);
    vterm_state_set_default_colors(state_, &fg, &bg);
}

int ColourEmulation::Take(const std::string &text) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(';', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    const std::string &name = fields[0];
    if (name != "4" && name != "10" && name != "11" && name != "104" && name != "110" && name != "111")
        return 0;
    const bool query = text.find('?') != std::string::npos;
    if (!query) commands_.push_back(text);
    if (name == "4") {
        for (std::size_t k = 1; k + 1 < fields.size(); k += 2) {
            const int index = std::atoi(fields[k].c_str());
            if (index < 0 || index > 15) continue;
            std::uint32_t rgb = 0;
            if (fields[k + 1] == "?") {
                if (colours_.answersQueries)
                    reply_("\x1b]4;" + fields[k] + ";" + ValueText(palette_[index]) + "\x1b\\");
            } else if (ParseColourValue(fields[k + 1], rgb)) {
                palette_[index] = rgb;
            }
        }
    } else if (name == "10" || name == "11") {
        const int which = name == "10" ? 0 : 1;
        std::uint32_t rgb = 0;
        if (fields.size() > 1 && fields[1] == "?") {
            if (colours_.answersQueries && colours_.answersDefaults)
                reply_("\x1b]" + name + ";" + ValueText(defaults_[which]) + "\x1b\\");
        } else if (fields.size() > 1 && ParseColourValue(fields[1], rgb)) {
            defaults_[which] = rgb;
        }
    } else if (name == "104") {
        for (int index = 0; index < 16; ++index) {
            bool listed = fields.size() == 1;
            for (std::size_t k = 1; k < fields.size(); ++k)
                listed = listed || std::atoi(fields[k].c_str()) == index;
            if (listed) palette_[index] = initialPalette_[index];
        }
    } else {
        const int which = name == "110" ? 0 : 1;
        defaults_[which] = which == 0 ? colours_.foreground : colours_.background;
    }
    Apply();
    return 1;
}

std::vector<std::vector<std::string>> ColourFramesOf(std::string_view bytes) {
    std::vector<std::vector<std::string>> frames(1);
    for (std::size_t at = bytes.find("\x1b]4;"); at != std::string_view::npos;
         at = bytes.find("\x1b]4;", at)) {
        const std::size_t end = bytes.find("\x1b\\", at);
        if (end == std::string_view::npos) break;
        const std::string_view command = bytes.substr(at + 2, end - at - 2);
        if (command.find('?') == std::string_view::npos) frames.back().emplace_back(command);
        at = end + 2;
        if (at < bytes.size() && bytes[at] == '\0') frames.emplace_back();
    }
    if (frames.back().empty()) frames.pop_back();
    return frames;
}

} // namespace testsupport
