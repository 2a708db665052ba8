#pragma once
// Sequential text files in the current directory, as the PC's file calls
// gave them: each operation returns 0 or the PC error code of its failure
// (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 101 disk write error, 162 any other fault of the device).

#include <string_view>

#include "console/short_text.h"

namespace console {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskWriteError = 101;
constexpr int kHardwareFailure = 162;

/* An open file; one still open when it goes out of scope is closed then,
   so every way out of a writer, a failure included, lets go of it. */
struct AppFile {
    int descriptor = -1; /* Open descriptor, -1 when closed. */

    AppFile() = default;
    AppFile(const AppFile &) = delete;
    AppFile &operator=(const AppFile &) = delete;
    ~AppFile();
};

/* The PC error code for an operating system error number. */
int PcErrorCode(int errorNumber);

/* Creates the named file empty, replacing one of that name, open for writing.
   A name holding "/" would leave the current directory: it is refused as
   path not found and nothing is created. Names are CP437 and are stored as
   their UTF-8 glyphs, as the file system expects. */
int CreateAppFile(AppFile &file, const ShortText &name);
/* Opens an existing file for reading. */
int OpenAppFileForReading(AppFile &file, const ShortText &name);
/* Opens an existing file for writing behind its end. */
int OpenAppFileForAppend(AppFile &file, const ShortText &name);
/* Writes all bytes; a write that stores fewer is a disk write error. */
int WriteAppFile(AppFile &file, std::string_view bytes);
int CloseAppFile(AppFile &file);

} // namespace console
