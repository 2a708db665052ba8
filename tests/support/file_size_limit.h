#pragma once
// A file-size limit for the length of a scope, the way a full disk is met
// without one: writes that would grow a file past the limit fail with
// EFBIG. SIGXFSZ is ignored meanwhile, as the programs ignore it, so the
// write fails instead of the signal ending the test.

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
  public:
    /* Files may grow to at most bytes. Throws when the limit cannot be set. */
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    struct rlimit previous_;
    struct sigaction previousAction_;
};

} // namespace testsupport
