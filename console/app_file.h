#pragma once
// Sequential text files in the current directory, as the PC's file calls
// gave them: each operation returns 0 or the PC error code of its failure
// (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 101 disk write error, 103 file not open, 162 any other fault of
// the device).
//
// A file is written whole or not at all: it is made as a new temporary file
// beside the name, and only a successful close puts it in the name's place
// (one rename). Until then, and after any failure, whatever had that name
// (an earlier file, a link, a FIFO) is left exactly as it was; a link at the
// name is replaced as a link, never followed, and nothing but a new regular
// file is ever opened. A failed operation drops the file it worked on;
// later operations on it find no file open.
//
// In a folder that may not be written, where no temporary file can be
// made, an existing regular file that may be written is truncated and
// written in place, as the PC wrote every file: the name then holds what
// was written up to a failure. A link there is never followed.

#include <cstdint>
#include <string_view>

#include "console/short_text.h"

namespace console {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskWriteError = 101;
constexpr int kFileNotOpen = 103;
constexpr int kHardwareFailure = 162;

/* A file being written: open from its creation to its close. One still
   open when it goes out of scope is dropped, leaving the name as it was. */
struct AppFile {
    int descriptor = -1;         /* The temporary file, read and write; -1 when none. */
    int folder = -1;             /* The directory it was made in, for the rename. */
    char temporaryName[24] = {}; /* Its name there, ".appfile-" and 8 hex digits; empty in place. */
    bool inPlace = false;        /* Written in place: the named file itself, no rename at close. */
    char finalName[768] = {};    /* The name it takes at close, in UTF-8. */

    AppFile() = default;
    AppFile(const AppFile &) = delete;
    AppFile &operator=(const AppFile &) = delete;
    ~AppFile();
};

/* The PC error code for an operating system error number. */
int PcErrorCode(int errorNumber);

/* Starts a new, empty file that will replace the named one at close. A
   name holding "/" would leave the current directory: it is refused as
   path not found. A directory of that name, or a regular file that may
   not be written, is refused as access denied. Names are CP437 and are
   stored as their UTF-8 glyphs, as the file system expects. On a failure
   nothing is made. */
int CreateAppFile(AppFile &file, const ShortText &name);
/* Turns the file being written back to its start, for reading. */
int ReopenAppFileForReading(AppFile &file);
/* Turns the file being written to its end, for writing behind it. */
int ReopenAppFileForAppend(AppFile &file);
/* Writes all bytes; a write that stores fewer is a disk write error. */
int WriteAppFile(AppFile &file, std::string_view bytes);
/* Stores the file on the disk and puts it in the place of its name; the
   directory entry is stored too. */
int CloseAppFile(AppFile &file);
/* Drops the file being written: the temporary file is removed and the
   name keeps what it had. Nothing happens when no file is open. */
void DropAppFile(AppFile &file);

/* Makes a file-size limit (RLIMIT_FSIZE) fail the write that would pass
   it, as a full disk does, so that the file writers report it (101)
   instead of the system ending the program with SIGXFSZ half-way through
   a file. Every machine calls it once at its start. */
void LetFileSizeLimitFailWrites();

/* The one failure path of the file writers: when code is not 0, the file
   is dropped and the program ends with the run-time error report. */
void CheckAppFile(AppFile &file, int code);

/* For tests: the temporary names from now on are the ones of seed,
   seed + 1, ... instead of random ones, so that a test can plant a file or
   a link at the next name. */
void SeedTemporaryNames(std::uint32_t seed);

/* Whether the two names lead to one and the same existing file (as two
   spellings of a name do on a file system that ignores case). */
bool NamesSameFile(const ShortText &a, const ShortText &b);

} // namespace console
