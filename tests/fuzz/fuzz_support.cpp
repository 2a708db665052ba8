// The fuzz targets' shared machine and scratch folder.

#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fuzzsupport {

namespace {

/* How far the virtual clock may run on after the last key: longer than any
   pause or animation of the programs. */
constexpr headless::Micros kTimeAfterKeys = 120 * headless::kMicrosPerSecond;
constexpr std::uint8_t kCtrlC = 3;

std::filesystem::path scratchFolder;

} // namespace

void Fail(const std::string &what) {
    std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
    std::abort();
}

BoundedMachine::BoundedMachine(std::span<const std::uint8_t> keys) : inner_(&headless::Reset()) {
    inner_->keys.assign(keys.begin(), keys.end());
    console::UseMachine(*this);
}

void BoundedMachine::ShowPaletteFrame(const console::Display &display) {
    inner_->ShowPaletteFrame(display);
    // Only the last frame matters to anyone; the record would grow without end.
    if (inner_->frames.size() > 1) inner_->frames.erase(inner_->frames.begin());
}

void BoundedMachine::TakeCtrlC() {
    headless::HeadlessMachine &m = *inner_;
    while (m.nextKeyIndex < m.keys.size() && m.keys[m.nextKeyIndex] == kCtrlC) {
        ++m.nextKeyIndex;
        m.PressBreak();
    }
}

void BoundedMachine::CheckTime() {
    if (inner_->nextKeyIndex < inner_->keys.size()) return;
    if (keysUsedAt_ < 0) keysUsedAt_ = inner_->now;
    if (inner_->now - keysUsedAt_ > kTimeAfterKeys) throw headless::ProgramEnded{-1};
}

bool BoundedMachine::KeyAvailable() {
    TakeCtrlC();
    CheckTime();
    return inner_->KeyAvailable();
}

std::uint8_t BoundedMachine::ReadKey() {
    TakeCtrlC();
    if (inner_->breakPending) return 0;
    return inner_->ReadKey();
}

void BoundedMachine::Sleep(int ms) {
    inner_->Sleep(ms);
    CheckTime();
}

void BoundedMachine::WaitFrame() {
    inner_->WaitFrame();
    CheckTime();
}

void BoundedMachine::End(const console::Display &display, int exitCode) { inner_->End(display, exitCode); }

std::string EnterEmptyScratchFolder(const char *label) {
    if (scratchFolder.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(label) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) Fail("cannot make the scratch folder");
        scratchFolder = pattern;
        std::filesystem::create_directory(scratchFolder / "outside");
        std::filesystem::create_directory(scratchFolder / "work");
        std::filesystem::current_path(scratchFolder / "work");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder, ignored);
        });
    }
    for (const char *folder : {"outside", "work"})
        for (const auto &entry : std::filesystem::directory_iterator(scratchFolder / folder))
            std::filesystem::remove_all(entry.path());
    return (scratchFolder / "outside").string();
}

std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace fuzzsupport
