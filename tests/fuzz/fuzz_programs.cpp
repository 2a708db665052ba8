// A whole program on the headless machine with random keys, in a scratch
// folder where a hostile user may have left a link, a FIFO or a folder at
// the name the seeds save under: nothing crashes or hangs, the program ends
// only in the ways it may, nothing outside the folder is touched, and the
// only things ever made are its own application files, whole.

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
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
/* A folder at a file's name: access denied. */
constexpr int kFolderInTheWayCode = 5;
constexpr const char *kObstacleName = "ab-art.app";
int RunProgram() { return crewapp::RunCrewapp(); }
#elif defined(FUZZ_ZINDLE)
constexpr const char *kLabel = "fuzz-zindle";
constexpr std::string_view kSuffixes[] = {"-velm.app"};
constexpr int kLineCounts[] = {23};
constexpr int kShortestAbbreviation = 2;
constexpr int kExitCodes[] = {0, 255};
/* A folder at the file's name: the file cannot be created, code 0. */
constexpr int kFolderInTheWayCode = 0;
constexpr const char *kObstacleName = "ab-velm.app";
int RunProgram() { return zindle::RunZindle(); }
#endif

/* What stands at kObstacleName before the run. */
enum class Obstacle { None, LinkToOutsideFile, DanglingLink, Fifo, Folder, Count };
constexpr std::string_view kTheirBytes = "their bytes";

void PlaceObstacle(Obstacle obstacle, const std::string &outside) {
    switch (obstacle) {
    case Obstacle::LinkToOutsideFile:
        std::ofstream(outside + "/theirs", std::ios::binary) << kTheirBytes;
        std::filesystem::create_symlink(outside + "/theirs", kObstacleName);
        break;
    case Obstacle::DanglingLink:
        std::filesystem::create_symlink(outside + "/missing", kObstacleName);
        break;
    case Obstacle::Fifo:
        if (mkfifo(kObstacleName, 0644) != 0) fuzzsupport::Fail("cannot make the FIFO");
        break;
    case Obstacle::Folder:
        std::filesystem::create_directory(kObstacleName);
        break;
    case Obstacle::None:
    case Obstacle::Count:
        break;
    }
}

/* Whether the name still holds the obstacle as it was placed. */
bool ObstacleStands(Obstacle obstacle, const std::string &name) {
    if (name != kObstacleName) return false;
    const auto status = std::filesystem::symlink_status(name);
    switch (obstacle) {
    case Obstacle::LinkToOutsideFile:
    case Obstacle::DanglingLink:
        return std::filesystem::is_symlink(status);
    case Obstacle::Fifo:
        return std::filesystem::is_fifo(status);
    case Obstacle::Folder:
        return std::filesystem::is_directory(status) && std::filesystem::is_empty(name);
    case Obstacle::None:
    case Obstacle::Count:
        break;
    }
    return false;
}

void CheckOutside(Obstacle obstacle, const std::string &outside) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(outside))
        names.push_back(entry.path().filename().string());
    if (obstacle != Obstacle::LinkToOutsideFile) {
        if (!names.empty()) fuzzsupport::Fail("a file made outside: " + names.front());
        return;
    }
    std::ifstream file(outside + "/theirs", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (names.size() != 1 || bytes != kTheirBytes) fuzzsupport::Fail("the file outside was changed");
}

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

void CheckFolder(Obstacle obstacle) {
    for (const std::string &name : fuzzsupport::FolderNames()) {
        if (ObstacleStands(obstacle, name)) continue;
        const int kind = KindOfName(name);
        if (kind < 0) fuzzsupport::Fail("a file not of the program's own: " + name);
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(name)))
            fuzzsupport::Fail("not a regular file: " + name);
        if (CrLfCount(name) != kLineCounts[kind]) fuzzsupport::Fail("not a whole file: " + name);
    }
}

} // namespace

/* The first byte chooses the obstacle, the rest are the keys. */
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string outside = fuzzsupport::EnterEmptyScratchFolder(kLabel);
    const auto obstacle = static_cast<Obstacle>(data[0] % static_cast<int>(Obstacle::Count));
    PlaceObstacle(obstacle, outside);

    fuzzsupport::BoundedMachine machine({data + 1, size - 1});
    const int code = headless::Run([]() -> int { console::EndProgram(RunProgram()); });
    bool expected = code == -1 || (obstacle == Obstacle::Folder && code == kFolderInTheWayCode);
    for (int allowed : kExitCodes)
        expected = expected || code == allowed;
    if (!expected) fuzzsupport::Fail("exit code " + std::to_string(code));
    CheckFolder(obstacle);
    CheckOutside(obstacle, outside);
    return 0;
}
