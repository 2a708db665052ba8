// A whole program on the headless machine with random keys, in a scratch
// folder: nothing crashes, the program ends only in the ways it may, and
// the only things ever made are its own application files, whole.

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
/* Lines ended by CR LF in a whole file of each kind: the answers and an empty line. */
constexpr int kLineCounts[] = {11, 12, 13};
constexpr int kShortestAbbreviation = 0;
/* Done, Ctrl+Break, and a "/" in the abbreviation (path not found). */
constexpr int kExitCodes[] = {0, 255, 3};
int RunProgram() { return crewapp::RunCrewapp(); }
#elif defined(FUZZ_ZINDLE)
constexpr const char *kLabel = "fuzz-zindle";
constexpr std::string_view kSuffixes[] = {"-velm.app"};
constexpr int kLineCounts[] = {23};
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

/* The kind of application file the name is (its index in kSuffixes), or -1
   for a name that is not one of the program's own. */
int KindOfName(std::string_view name) {
    for (int kind = 0; kind < static_cast<int>(std::size(kSuffixes)); ++kind) {
        const std::string_view suffix = kSuffixes[kind];
        if (!name.ends_with(suffix)) continue;
        const std::string_view abbreviation = name.substr(0, name.size() - suffix.size());
        for (int count = kShortestAbbreviation; count <= 2; ++count)
            if (IsAbbreviation(abbreviation, count)) return kind;
    }
    return -1;
}

/* Typed answers hold no CR, so a whole file has exactly its kind's lines. */
int CrLfCount(const std::string &name) {
    std::ifstream file(name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    int count = 0;
    for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
        ++count;
    return bytes.ends_with("\r\n") ? count : -1;
}

void CheckFolder() {
    for (const std::string &name : fuzzsupport::FolderNames()) {
        const int kind = KindOfName(name);
        if (kind < 0) fuzzsupport::Fail("a file not of the program's own: " + name);
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(name)))
            fuzzsupport::Fail("not a regular file: " + name);
        if (CrLfCount(name) != kLineCounts[kind]) fuzzsupport::Fail("not a whole file: " + name);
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
