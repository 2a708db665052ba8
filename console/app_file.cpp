// Sequential text files with PC error codes, each written to a temporary
// file and renamed over its name at close.

#include "console/app_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/cp437.h"
#include "console/module_state.h"

namespace console {

namespace {

/* Tries at new temporary names when one is taken. */
constexpr int kNameAttempts = 100;

bool LeavesCurrentDirectory(const ShortText &name) {
    for (int k = 0; k < name.size(); ++k)
        if (name[k] == '/') return true;
    return false;
}

/* Repeats a system call that a signal interrupted. */
template <typename Call> auto Retried(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

/* What stands at the name today may be replaced: nothing, a regular file
   that may be written, a link (replaced, not followed), a FIFO or another
   special file (replaced, never opened). A directory may not. */
int CheckReplaceable(const char *path) {
    struct stat info;
    if (::lstat(path, &info) != 0) return errno == ENOENT ? 0 : PcErrorCode(errno);
    if (S_ISDIR(info.st_mode)) return kAccessDenied;
    if (S_ISREG(info.st_mode) && ::access(path, W_OK) != 0) return PcErrorCode(errno);
    return 0;
}

struct NameState {
    bool seeded;            /* Names follow nextSeed instead of being random (tests). */
    std::uint32_t nextSeed; /* The next seeded name's number. */
};
NameState Names = {};
CONSOLE_STATE_RESET(Names);

/* A fresh name for the temporary file; random, so that two programs saving
   at once never pick the same one, and a name planted ahead does not help. */
void PickTemporaryName(AppFile &file, int attempt) {
    std::uint32_t random = 0;
    if (Names.seeded)
        random = Names.nextSeed++;
    else if (::getentropy(&random, sizeof random) != 0)
        random = static_cast<std::uint32_t>(::getpid()) * 2654435761u + static_cast<std::uint32_t>(attempt);
    std::snprintf(file.temporaryName, sizeof file.temporaryName, ".appfile-%08x", random);
}

/* A new regular file, created here and now: an existing entry, a link
   included, is never opened. The mode is the usual 0666 less the umask.
   On a failure, the system's error number is left in error. */
int MakeTemporaryFile(AppFile &file, int &error) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        PickTemporaryName(file, attempt);
        const int descriptor = Retried([&] {
            return ::openat(file.folder, file.temporaryName,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (descriptor >= 0) {
            file.descriptor = descriptor;
            return 0;
        }
        error = errno;
        if (error != EEXIST) return PcErrorCode(error);
    }
    return kAccessDenied;
}

void CloseFolder(AppFile &file) {
    if (file.folder >= 0) ::close(file.folder);
    file.folder = -1;
}

int FileError(int errorNumber) { return errorNumber == EBADF ? kHardwareFailure : PcErrorCode(errorNumber); }

/* The named file itself, opened to be truncated and written in place: only
   a regular file, never through a link, never waiting on a FIFO put there
   meanwhile. Read and write where it may be read, else write only. */
int OpenInPlace(AppFile &file, const char *path) {
    int descriptor = -1;
    for (const int access : {O_RDWR, O_WRONLY}) {
        descriptor = Retried([&] { return ::open(path, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
        if (descriptor >= 0 || errno != EACCES) break;
    }
    if (descriptor < 0) return PcErrorCode(errno);
    struct stat info;
    int code = ::fstat(descriptor, &info) != 0 ? FileError(errno) : S_ISREG(info.st_mode) ? 0 : kAccessDenied;
    if (code == 0 && ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        code = FileError(errno);
    if (code == 0 && Retried([&] { return ::ftruncate(descriptor, 0); }) != 0) code = FileError(errno);
    if (code != 0) {
        ::close(descriptor);
        return code;
    }
    file.descriptor = descriptor;
    file.inPlace = true;
    return 0;
}

/* Whether the name holds a regular file, not a link or anything else. */
bool IsRegularFile(const char *path) {
    struct stat info;
    return ::lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

/* A failed operation drops the file, so that nothing half written can
   ever take the name. */
int Failed(AppFile &file, int code) {
    DropAppFile(file);
    return code;
}

/* The file being written, turned to its start or its end. */
int Seek(AppFile &file, int whence) {
    if (file.descriptor < 0) return kFileNotOpen;
    return ::lseek(file.descriptor, 0, whence) < 0 ? Failed(file, FileError(errno)) : 0;
}

/* Stores the written bytes and closes the temporary file. */
int StoreAndClose(AppFile &file) {
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    int code = Retried([&] { return ::fsync(descriptor); }) == 0 ? 0 : FileError(errno);
    // A close interrupted by a signal has closed the descriptor all the same.
    if (::close(descriptor) != 0 && errno != EINTR && code == 0) code = FileError(errno);
    return code;
}

} // namespace

AppFile::~AppFile() { DropAppFile(*this); }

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
    DropAppFile(file);
    if (name.empty() || LeavesCurrentDirectory(name)) return kPathNotFound;
    const std::string path = Cp437ToUtf8(name.View());
    if (path.size() >= sizeof file.finalName) return kPathNotFound;
    if (const int code = CheckReplaceable(path.c_str())) return code;

    file.folder = Retried([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (file.folder < 0) return PcErrorCode(errno);
    int error = 0;
    int code = MakeTemporaryFile(file, error);
    // The folder may not be written, the file may: the file is written in place.
    if (code != 0 && error == EACCES && IsRegularFile(path.c_str())) {
        CloseFolder(file);
        code = OpenInPlace(file, path.c_str());
    }
    if (code != 0) {
        CloseFolder(file);
        return code;
    }
    std::memcpy(file.finalName, path.c_str(), path.size() + 1);
    return 0;
}

int ReopenAppFileForReading(AppFile &file) { return Seek(file, SEEK_SET); }

int ReopenAppFileForAppend(AppFile &file) { return Seek(file, SEEK_END); }

int WriteAppFile(AppFile &file, std::string_view bytes) {
    if (file.descriptor < 0) return kFileNotOpen;
    while (!bytes.empty()) {
        // With SIGXFSZ ignored, a file-size limit fails the write with EFBIG.
        const ssize_t written = Retried([&] { return ::write(file.descriptor, bytes.data(), bytes.size()); });
        if (written < 0) return Failed(file, FileError(errno));
        if (written == 0) return Failed(file, kDiskWriteError);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int CloseAppFile(AppFile &file) {
    if (file.descriptor < 0) return kFileNotOpen;
    int code = StoreAndClose(file);
    if (file.inPlace) {
        file.inPlace = false;
        if (code == 0) NoteSaved(file.finalName);
        return code;
    }
    if (code == 0 && ::renameat(file.folder, file.temporaryName, file.folder, file.finalName) != 0)
        code = PcErrorCode(errno);
    if (code != 0) return Failed(file, code);
    file.temporaryName[0] = '\0';
    // The new directory entry reaches the disk too; a file system that
    // cannot store a directory this way (EINVAL) has nothing more to do.
    if (Retried([&] { return ::fsync(file.folder); }) != 0 && errno != EINVAL) code = PcErrorCode(errno);
    CloseFolder(file);
    if (code == 0) NoteSaved(file.finalName);
    return code;
}

void DropAppFile(AppFile &file) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    file.descriptor = -1;
    file.inPlace = false;
    if (file.folder >= 0 && file.temporaryName[0] != '\0') ::unlinkat(file.folder, file.temporaryName, 0);
    file.temporaryName[0] = '\0';
    CloseFolder(file);
}

void SeedTemporaryNames(std::uint32_t seed) {
    Names.seeded = true;
    Names.nextSeed = seed;
}

void LetFileSizeLimitFailWrites() { ::signal(SIGXFSZ, SIG_IGN); }

void CheckAppFile(AppFile &file, int code) {
    if (code == 0) return;
    DropAppFile(file);
    RunTimeError(code);
}

bool NamesSameFile(const ShortText &a, const ShortText &b) {
    if (a.empty() || b.empty() || LeavesCurrentDirectory(a) || LeavesCurrentDirectory(b)) return false;
    struct stat first, second;
    if (::stat(Cp437ToUtf8(a.View()).c_str(), &first) != 0) return false;
    if (::stat(Cp437ToUtf8(b.View()).c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace console
