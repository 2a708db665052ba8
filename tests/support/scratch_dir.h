#pragma once
// Scratch folders for tests that make files: a fresh folder of its own under
// the temporary directory, removed with everything in it at the end, and the
// working directory moved into a folder for the length of a scope.

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/* A new, empty folder <temporary directory>/<label>-XXXXXX, removed with all
   it holds when the object goes (folders inside that a test made read-only
   included). Throws when the folder cannot be made. */
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view label);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &Path() const { return path_; }
    /* Removes everything inside; the folder itself stays. */
    void Empty() const;
    /* The names directly inside, sorted. */
    std::vector<std::string> Names() const;
    /* The bytes of a file inside, or "<missing>" when it cannot be opened. */
    std::string File(const std::string &name) const;

  private:
    std::string path_;
};

/* The working directory is the folder from construction on, and the one it
   was before again at destruction. Throws when the folder cannot be entered. */
class InDirectory {
  public:
    explicit InDirectory(const std::string &folder);
    ~InDirectory();
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;

  private:
    std::string previous_;
};

/* A scratch folder that is the working directory while it lives: for a
   fixture whose code under test makes files by relative names. */
class ScratchWorkingDir : public ScratchDir {
  public:
    explicit ScratchWorkingDir(std::string_view label) : ScratchDir(label), inside_(Path()) {}

  private:
    InDirectory inside_;
};

} // namespace testsupport
