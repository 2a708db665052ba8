// Key scripts: parsing the notation into KeyCodes.

#include "tests/support/key_script.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "console/console.h"

namespace testsupport {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t code; /* The byte of a plain key, the scan code of an extended one. */
    bool extended;
};

constexpr NamedKey kNamedKeys[] = {
    {"enter", console::kKeyEnter, false},
    {"esc", console::kKeyEsc, false},
    {"bs", console::kKeyBackspace, false},
    {"tab", 9, false},
    {"up", console::kScanUp, true},
    {"down", console::kScanDown, true},
    {"left", console::kScanLeft, true},
    {"right", console::kScanRight, true},
    {"home", console::kScanHome, true},
    {"end", console::kScanEnd, true},
    {"pgup", console::kScanPgUp, true},
    {"pgdn", console::kScanPgDn, true},
    {"ins", console::kScanInsert, true},
    {"del", console::kScanDel, true},
    {"f1", 59, true},
    {"alt-a", console::kScanAltA, true},
};

/* The KeyCodes of the name between the brackets. */
std::vector<std::uint8_t> CodesOf(std::string_view name) {
    const auto named = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
                                    [&](const NamedKey &key) { return key.name == name; });
    if (named != std::end(kNamedKeys)) {
        if (named->extended) return {0, named->code};
        return {named->code};
    }
    if (name.size() == 6 && name.substr(0, 5) == "ctrl-" && name[5] >= 'a' && name[5] <= 'z')
        return {static_cast<std::uint8_t>(name[5] - 'a' + 1)};
    unsigned value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (!name.empty() && error == std::errc{} && end == name.data() + name.size() && value <= 255)
        return {static_cast<std::uint8_t>(value)};
    throw std::invalid_argument("unknown key <" + std::string(name) + "> in a key script");
}

} // namespace

std::vector<ScriptKey> ParseScript(std::string_view script) {
    std::vector<ScriptKey> keys;
    for (std::size_t k = 0; k < script.size(); ++k) {
        const auto byte = static_cast<std::uint8_t>(script[k]);
        if (byte != '<') {
            keys.push_back({"", {byte}});
        } else if (k + 1 < script.size() && script[k + 1] == '<') {
            keys.push_back({"", {'<'}});
            ++k;
        } else {
            const std::size_t close = script.find('>', k);
            if (close == std::string_view::npos)
                throw std::invalid_argument("unclosed key name in a key script");
            const std::string_view name = script.substr(k + 1, close - k - 1);
            keys.push_back({std::string(name), CodesOf(name)});
            k = close;
        }
    }
    return keys;
}

std::vector<std::uint8_t> KeyCodes(std::string_view script) {
    std::vector<std::uint8_t> codes;
    for (const ScriptKey &key : ParseScript(script))
        codes.insert(codes.end(), key.codes.begin(), key.codes.end());
    return codes;
}

std::string Typed(std::string_view text) {
    std::string script;
    for (char c : text) {
        script += c;
        if (c == '<') script += '<';
    }
    return script;
}

std::string Answers(std::initializer_list<std::string_view> answers) {
    std::string script;
    for (std::string_view answer : answers)
        script += Typed(answer) + "<enter>";
    return script;
}

std::string Repeat(std::string_view script, int count) {
    std::string repeated;
    for (int k = 0; k < count; ++k)
        repeated += script;
    return repeated;
}

void QueueKeys(headless::HeadlessMachine &machine, std::string_view script) {
    for (std::uint8_t code : KeyCodes(script))
        machine.keys.push_back(code);
}

void QueueKeysAt(headless::HeadlessMachine &machine, headless::Micros at, std::string_view script) {
    for (std::uint8_t code : KeyCodes(script))
        machine.timedKeys.push_back({at, code});
}

} // namespace testsupport
