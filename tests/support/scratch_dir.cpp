// Scratch folders: made with mkdtemp, emptied and removed through
// std::filesystem.

#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

/* Gives the owner full rights to the folder and every folder below it, so
   that what lies inside can be removed. Links are not followed. */
void OpenUp(const fs::path &folder) {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The iterator enters a folder only on the step after it names it,
        // so the folder is opened up in time.
        if (it->symlink_status(ignored).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

} // namespace

ScratchDir::ScratchDir(std::string_view label) {
    std::string pattern = (fs::temp_directory_path() / (std::string(label) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the scratch folder " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    OpenUp(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDir::Empty() const {
    OpenUp(path_);
    for (const std::string &name : Names())
        fs::remove_all(fs::path(path_) / name);
}

std::vector<std::string> ScratchDir::Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ScratchDir::File(const std::string &name) const {
    std::ifstream file(path_ + "/" + name, std::ios::binary);
    if (!file) return "<missing>";
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

InDirectory::InDirectory(const std::string &folder) {
    std::error_code error;
    previous_ = fs::current_path(error).string();
    if (error) throw std::runtime_error("no current directory: " + error.message());
    fs::current_path(folder, error);
    if (error) throw std::runtime_error("cannot enter " + folder + ": " + error.message());
}

InDirectory::~InDirectory() {
    std::error_code error;
    fs::current_path(previous_, error);
    if (error) {
        // Every later test would run in the wrong place.
        std::fprintf(stderr, "cannot return to %s: %s\n", previous_.c_str(), error.message().c_str());
        std::abort();
    }
}

} // namespace testsupport
