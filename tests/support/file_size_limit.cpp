// The file-size limit of a scope: setrlimit with SIGXFSZ ignored.

#include "tests/support/file_size_limit.h"

#include <stdexcept>

namespace testsupport {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &previousAction_) != 0 || getrlimit(RLIMIT_FSIZE, &previous_) != 0)
        throw std::runtime_error("cannot ignore SIGXFSZ");
    struct rlimit limit = previous_;
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        sigaction(SIGXFSZ, &previousAction_, nullptr);
        throw std::runtime_error("cannot set the file-size limit");
    }
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    sigaction(SIGXFSZ, &previousAction_, nullptr);
}

} // namespace testsupport
