// The scenario helper: key scripts, the recording machine, the fixture.

#include "tests/crewapp/scenario.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "console/module_state.h"
#include "crewapp/crewapp.h"
#include "crewapp/closing_screen.h"
#include "crewapp/menu.h"

namespace scenario {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t first; /* The byte read first. */
    int scan;           /* For an extended key its scan code, else -1. */
};

constexpr NamedKey kNamedKeys[] = {
    {"enter", 13, -1},
    {"esc", 27, -1},
    {"bs", 8, -1},
    {"ctrl-y", 25, -1},
    {"0", 0, -1},
    {"up", 0, console::kScanUp},
    {"down", 0, console::kScanDown},
    {"left", 0, console::kScanLeft},
    {"right", 0, console::kScanRight},
    {"home", 0, console::kScanHome},
    {"end", 0, console::kScanEnd},
    {"del", 0, console::kScanDel},
};

} // namespace

std::vector<std::uint8_t> KeyBytes(std::string_view script) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < script.size(); ++k) {
        if (script[k] != '<') {
            bytes.push_back(static_cast<std::uint8_t>(script[k]));
            continue;
        }
        if (k + 1 < script.size() && script[k + 1] == '<') {
            bytes.push_back('<');
            ++k;
            continue;
        }
        const std::size_t close = script.find('>', k);
        if (close == std::string_view::npos) throw std::invalid_argument("unclosed key name in script");
        const std::string_view name = script.substr(k + 1, close - k - 1);
        const auto named = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
                                        [&](const NamedKey &key) { return key.name == name; });
        if (named == std::end(kNamedKeys))
            throw std::invalid_argument("unknown key <" + std::string(name) + ">");
        bytes.push_back(named->first);
        if (named->scan >= 0) bytes.push_back(static_cast<std::uint8_t>(named->scan));
        k = close;
    }
    return bytes;
}

std::string Answers(std::initializer_list<std::string_view> answers) {
    std::string script;
    for (std::string_view answer : answers) {
        for (char c : answer) {
            script += c;
            if (c == '<') script += '<';
        }
        script += "<enter>";
    }
    return script;
}

std::string Enters(int count) {
    std::string script;
    for (int k = 0; k < count; ++k)
        script += "<enter>";
    return script;
}

std::uint8_t Update::Char(int column, int row) const { return cells[(row - 1) * 160 + (column - 1) * 2]; }

std::uint8_t Update::Attr(int column, int row) const { return cells[(row - 1) * 160 + (column - 1) * 2 + 1]; }

std::string Update::Text(int column, int row, int length) const {
    std::string text;
    for (int k = 0; k < length && column + k <= console::kScreenColumns; ++k)
        text.push_back(static_cast<char>(Char(column + k, row)));
    return text;
}

std::string Update::RowText(int row) const { return Text(1, row, console::kScreenColumns); }

std::string Update::Trimmed(int row) const {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

namespace {

/* The screen and cursor as the console holds them now. */
Update Capture(Update::Wait wait, int pauseMs, headless::Micros time) {
    Update update;
    update.wait = wait;
    update.pauseMs = pauseMs;
    update.time = time;
    std::memcpy(update.cells.data(), console::VideoBuffer, console::kVideoBufferSize);
    update.cursorColumn = console::Console.cursorColumn;
    update.cursorRow = console::Console.cursorRow;
    update.cursorShown = console::Console.cursorShape.start < 0x20;
    return update;
}

} // namespace

void RecordingMachine::Record(Update::Wait wait, int pauseMs) {
    log_.push_back(Capture(wait, pauseMs, inner_.now));
}

bool RecordingMachine::KeyAvailable() {
    Record(Update::Wait::KeyTest, 0);
    return inner_.KeyAvailable();
}

std::uint8_t RecordingMachine::ReadKey() {
    Record(Update::Wait::KeyRead, 0);
    return inner_.ReadKey();
}

void RecordingMachine::Sleep(int ms) {
    Record(Update::Wait::Pause, ms);
    inner_.Sleep(ms);
}

void RecordingMachine::End(const console::Display &display, int exitCode) {
    Record(Update::Wait::End, 0);
    inner_.End(display, exitCode);
}

void CrewappScenario::SetUp() { Restart(); }

void CrewappScenario::Restart() {
    updates.clear();
    machine_ = &headless::Reset();
    recorder_ = std::make_unique<RecordingMachine>(*machine_, updates);
    console::UseMachine(*recorder_);
}

void CrewappScenario::Keys(std::string_view script) {
    for (std::uint8_t byte : KeyBytes(script))
        machine().keys.push_back(byte);
}

void CrewappScenario::KeysAt(headless::Micros at, std::string_view script) {
    for (std::uint8_t byte : KeyBytes(script))
        machine().timedKeys.push_back({at, byte});
}

int CrewappScenario::Run() {
    // As the program's main does: the code that the main sequence returns
    // goes to the console's one way out.
    return headless::Run([]() -> int { console::EndProgram(crewapp::RunCrewapp()); });
}

int CrewappScenario::RunMenuOnly() {
    return headless::Run([] {
        crewapp::RunMenu();
        return 0;
    });
}

Update CrewappScenario::Screen() const { return Capture(Update::Wait::End, 0, machine().now); }

const Update &CrewappScenario::LastKeyRead() const {
    for (auto it = updates.rbegin(); it != updates.rend(); ++it)
        if (it->wait == Update::Wait::KeyRead) return *it;
    throw std::logic_error("the program read no key");
}

std::vector<Update> CrewappScenario::Waits(Update::Wait wait, int pauseMs) const {
    std::vector<Update> found;
    for (const Update &update : updates)
        if (update.wait == wait && (pauseMs < 0 || update.pauseMs == pauseMs)) found.push_back(update);
    return found;
}

} // namespace scenario
