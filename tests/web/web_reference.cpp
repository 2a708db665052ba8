// The headless side of the web page's tests: runs a program on the
// headless console with the keys of a session and says, for each step,
// what the page must show when the program next waits for a key, as the
// window's renderer draws it: a hash of the 720x400 RGBA picture in each
// blink and cursor phase that can differ (and the picture itself, for
// naming the cells that differ). The whole session's pauses, last screen,
// exit code, palette frames (each as the screen it showed) and files come
// last, and each step's screen as the text the page gives screen readers.
//
//   web_reference crewapp|zindle FOLDER STEP...
//
// A STEP is a key script; one that starts with "!" is sent without
// waiting. FOLDER receives session.json, step-K.rgba, final.rgba and
// files/ (what the whole session wrote).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless.h"
#include "console/page/page_text.h"
#include "console/vga/font.h"
#include "console/vga/renderer.h"
#include "crewapp/crewapp.h"
#include "tests/support/key_script.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen.h"
#include "zindle/zindle.h"

namespace {

namespace fs = std::filesystem;

/* FNV-1a over the RGBA bytes, as the page's test computes it over the canvas. */
std::uint32_t HashOf(const std::vector<std::uint8_t> &rgba) {
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t byte : rgba)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

console::DisplaySnapshot SnapshotOf(const testsupport::Screen &screen) {
    console::DisplaySnapshot snapshot;
    std::copy(screen.cells.begin(), screen.cells.end(), snapshot.cells);
    std::copy(screen.palette.begin(), screen.palette.end(), snapshot.palette);
    snapshot.cursorColumn = screen.cursorColumn;
    snapshot.cursorRow = screen.cursorRow;
    snapshot.cursorShape = screen.cursorShown ? console::kUnderlineCursor : console::kHiddenCursor;
    return snapshot;
}

std::vector<std::uint8_t> Picture(const vga::GlyphTable &glyphs, const testsupport::Screen &screen,
                                  vga::Phases phases) {
    vga::ScreenRenderer renderer(glyphs);
    const console::DisplaySnapshot snapshot = SnapshotOf(screen);
    renderer.Render(snapshot.View(), phases);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(vga::kScreenWidth * vga::kScreenHeight * 4);
    for (int k = 0; k < vga::kScreenWidth * vga::kScreenHeight; ++k) {
        const vga::Pixel pixel = renderer.Pixels()[k];
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                     static_cast<std::uint8_t>(pixel), 0xFF});
    }
    return rgba;
}

/* The hashes of the screen's picture in every phase that can differ. */
std::set<std::uint32_t> Hashes(const vga::GlyphTable &glyphs, const testsupport::Screen &screen) {
    std::set<std::uint32_t> hashes;
    for (bool blinkOn : {true, false})
        for (bool cursorOn : {true, false})
            hashes.insert(HashOf(Picture(glyphs, screen, {blinkOn, cursorOn})));
    return hashes;
}

std::string Json(const std::set<std::uint32_t> &hashes) {
    std::string text = "[";
    for (std::uint32_t hash : hashes)
        text += (text.size() > 1 ? "," : "") + std::to_string(hash);
    return text + "]";
}

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

void WriteFile(const fs::path &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Run {
    int exitCode = 0;
    std::string failure;        /* Set when the program waited for a key after the last one. */
    testsupport::Screen screen; /* Where it waited for that key, or its last screen. */
    std::vector<testsupport::Waited> pauses;
    std::size_t paletteFrames = 0;
    /* The screen of each palette frame: the cells last handed down before it, in its palette. */
    std::vector<testsupport::Screen> frameScreens;
};

Run RunHeadless(const std::function<int()> &program, const std::vector<std::uint8_t> &codes,
                const std::string &folder) {
    testsupport::InDirectory inFolder(folder);
    headless::HeadlessMachine &machine = headless::Reset();
    machine.logWaits = true;
    machine.keys = codes;
    Run run;
    run.exitCode = headless::Run(program);
    run.failure = machine.failure;
    run.screen = run.failure.empty() ? testsupport::ScreenNow()
                                     : testsupport::LastWait(machine, testsupport::Wait::KeyRead);
    run.pauses = testsupport::Waits(machine, testsupport::Wait::Pause);
    run.paletteFrames = machine.frames.size();
    for (const headless::PaletteFrame &frame : machine.frames) {
        testsupport::Screen screen = testsupport::ScreenNow();
        for (const headless::WaitRecord &wait : machine.waits)
            if (wait.time <= frame.time) screen = testsupport::Screen::Of(wait.shown);
        std::copy(std::begin(frame.components), std::end(frame.components), screen.palette.begin());
        run.frameScreens.push_back(screen);
    }
    return run;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::cerr << "usage: web_reference crewapp|zindle FOLDER STEP...\n";
        return 2;
    }
    const std::string name = argv[1];
    const fs::path folder = fs::absolute(argv[2]);
    const std::function<int()> program = name == "crewapp" ? crewapp::RunCrewapp : zindle::RunZindle;
    const vga::GlyphTable *glyphs = &vga::BuiltInGlyphs();
    fs::create_directories(folder / "steps");
    fs::create_directories(folder / "files");

    std::ostringstream json;
    json << "{\"program\":" << JsonString(name) << ",\"steps\":[";
    std::vector<std::uint8_t> codes;
    for (int k = 3; k < argc; ++k) {
        std::string_view script = argv[k];
        const bool wait = !script.starts_with("!");
        if (!wait) script.remove_prefix(1);
        json << (k > 3 ? "," : "") << "{\"wait\":" << (wait ? "true" : "false") << ",\"keys\":[";
        const auto keys = testsupport::ParseScript(script);
        for (std::size_t j = 0; j < keys.size(); ++j) {
            json << (j ? "," : "") << "{\"name\":" << JsonString(keys[j].name) << ",\"codes\":[";
            for (std::size_t c = 0; c < keys[j].codes.size(); ++c)
                json << (c ? "," : "") << int{keys[j].codes[c]};
            json << "]}";
            codes.insert(codes.end(), keys[j].codes.begin(), keys[j].codes.end());
        }
        json << "]";
        if (wait) {
            const Run run = RunHeadless(program, codes, (folder / "steps").string());
            WriteFile(folder / ("step-" + std::to_string(k - 3) + ".rgba"), Picture(*glyphs, run.screen, {}));
            json << ",\"ended\":" << (run.failure.empty() ? "true" : "false")
                 << ",\"hashes\":" << Json(Hashes(*glyphs, run.screen))
                 << ",\"text\":" << JsonString(page::ScreenText(SnapshotOf(run.screen).View().cells));
        }
        json << "}";
    }
    const Run whole = RunHeadless(program, codes, (folder / "files").string());
    WriteFile(folder / "final.rgba", Picture(*glyphs, whole.screen, {}));
    json << "],\"exitCode\":" << whole.exitCode << ",\"failure\":" << JsonString(whole.failure)
         << ",\"paletteFrames\":" << whole.paletteFrames
         << ",\"final\":" << Json(Hashes(*glyphs, whole.screen)) << ",\"pauses\":[";
    for (std::size_t k = 0; k < whole.pauses.size(); ++k)
        json << (k ? "," : "") << "{\"ms\":" << whole.pauses[k].pauseMs
             << ",\"hashes\":" << Json(Hashes(*glyphs, whole.pauses[k])) << "}";
    json << "],\"frames\":[";
    for (std::size_t k = 0; k < whole.frameScreens.size(); ++k)
        json << (k ? "," : "") << Json(Hashes(*glyphs, whole.frameScreens[k]));
    json << "]}\n";
    std::ofstream(folder / "session.json") << json.str();
    return 0;
}
