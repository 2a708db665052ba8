// A whole program on the headless machine with random keys, in a scratch
// folder: nothing crashes, the program ends only in the ways it may, and
// the only things ever made are its own application files, whole.

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "tests/fuzz/fuzz_support.h"

#if defined(FUZZ_CREWAPP)
#include "crewapp/crewapp.h"
#elif defined(FUZZ_ZINDLE)
#include "zindle/zindle.h"
#endif

namespace {

#if defined(FUZZ_CREWAPP)
constexpr const char *kLabel = "fuzz-crewapp";
constexpr std::string_view kSuffixes[] = {"-art.app", "-dist.app", "-modd.app"};
constexpr int kShortestAbbreviation = 0;
/* Done, Ctrl+Break, and a "/" in the abbreviation (path not found). */
constexpr int kExitCodes[] = {0, 255, 3};
int RunProgram() { return crewapp::RunCrewapp(); }
#elif defined(FUZZ_ZINDLE)
constexpr const char *kLabel = "fuzz-zindle";
constexpr std::string_view kSuffixes[] = {"-velm.app"};
constexpr int kShortestAbbreviation = 2;
constexpr int kExitCodes[] = {0, 255};
int RunProgram() { return zindle::RunZindle(); }
#endif

/* Whether text is the UTF-8 of count code page 437 characters other than "/". */
bool IsAbbreviation(std::string_view text, int count) {
    if (count == 0) return text.empty();
    for (int code = 0; code < 256; ++code) {
        if (code == '/') continue;
        const std::string glyph = console::Cp437ToUtf8(std::string(1, static_cast<char>(code)));
        if (text.starts_with(glyph) && IsAbbreviation(text.substr(glyph.size()), count - 1)) return true;
    }
    return false;
}

bool IsApplicationFileName(std::string_view name) {
    for (std::string_view suffix : kSuffixes) {
        if (!name.ends_with(suffix)) continue;
        const std::string_view abbreviation = name.substr(0, name.size() - suffix.size());
        for (int count = kShortestAbbreviation; count <= 2; ++count)
            if (IsAbbreviation(abbreviation, count)) return true;
    }
    return false;
}

void CheckFolder() {
    for (const std::string &name : fuzzsupport::FolderNames()) {
        if (!IsApplicationFileName(name)) fuzzsupport::Fail("a file not of the program's own: " + name);
        const auto status = std::filesystem::symlink_status(name);
        if (!std::filesystem::is_regular_file(status)) fuzzsupport::Fail("not a regular file: " + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::EnterEmptyScratchFolder(kLabel);
    fuzzsupport::BoundedMachine machine({data, size});
    const int code = headless::Run([]() -> int { console::EndProgram(RunProgram()); });
    bool expected = code == -1;
    for (int allowed : kExitCodes)
        expected = expected || code == allowed;
    if (!expected) fuzzsupport::Fail("exit code " + std::to_string(code));
    CheckFolder();
    return 0;
}
