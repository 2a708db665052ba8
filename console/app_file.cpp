// Sequential text files with PC error codes.

#include "console/app_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console/cp437.h"

namespace console {

namespace {

bool LeavesCurrentDirectory(const ShortText &name) {
    for (int k = 0; k < name.size(); ++k)
        if (name[k] == '/') return true;
    return false;
}

int Open(AppFile &file, const ShortText &name, int flags) {
    if (LeavesCurrentDirectory(name)) return kPathNotFound;
    const std::string path = name.empty() ? std::string() : Cp437ToUtf8(name.View());
    if (path.empty()) return kPathNotFound;
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return PcErrorCode(errno);
    file.descriptor = descriptor;
    return 0;
}

} // namespace

AppFile::~AppFile() { CloseAppFile(*this); }

int PcErrorCode(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kPathNotFound;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
        return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kDiskWriteError;
    default:
        return kHardwareFailure;
    }
}

int CreateAppFile(AppFile &file, const ShortText &name) {
    return Open(file, name, O_WRONLY | O_CREAT | O_TRUNC);
}

int OpenAppFileForReading(AppFile &file, const ShortText &name) { return Open(file, name, O_RDONLY); }

int OpenAppFileForAppend(AppFile &file, const ShortText &name) {
    return Open(file, name, O_WRONLY | O_APPEND);
}

int WriteAppFile(AppFile &file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno == EBADF ? kHardwareFailure : PcErrorCode(errno);
        }
        if (written == 0) return kDiskWriteError;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int CloseAppFile(AppFile &file) {
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    if (descriptor < 0) return 0;
    if (::close(descriptor) != 0 && errno != EINTR) return PcErrorCode(errno);
    return 0;
}

} // namespace console
