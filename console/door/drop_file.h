#pragma once
// The DOOR32.SYS drop file that a board writes for the door it starts: who
// the caller is, how they are connected and how long they may stay. The
// reader of its text is pure; the loader finds the file a board names and
// reads it without trusting what stands at that name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace door {

/* How the caller is connected (line 1). */
enum class CommType { Local = 0, Serial = 1, Telnet = 2 };
/* What the caller's terminal shows (line 10). */
enum class Emulation { Ascii = 0, Ansi = 1, Avatar = 2, Rip = 3, MaxGraphics = 4 };

/* More minutes left than a year is taken as a year: no call lasts that
   long, and the limit's moment stays far inside the clock's range. */
constexpr int kMaxMinutesLeft = 366 * 24 * 60;
/* The longest handle a door takes. Boards keep handles to a few dozen
   characters; escaped, this many bytes still make a legal file name. */
constexpr std::size_t kMaxHandleBytes = 80;
/* A DOOR32.SYS file is some hundred bytes; anything beyond this is not one. */
constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

struct DropFile {
    CommType comm = CommType::Local;
    int commHandle = 0;   /* Line 2: the inherited socket for Telnet. */
    std::string realName; /* Line 6. */
    std::string handle;   /* Line 7: the caller's alias on the board. */
    int minutesLeft = 0;  /* Line 9, at most kMaxMinutesLeft. */
    Emulation emulation = Emulation::Ansi;
    int node = 0; /* Line 11. */
};

struct DropFileReading {
    std::optional<DropFile> file;
    std::string error; /* Why the text is no drop file, when file is empty. */
};

/* Why a handle is none a door takes ("holds no handle", "holds control
   codes", too long), or "": the same rule whoever names the caller. */
std::string HandleFault(std::string_view handle);

/* Reads the text of a DOOR32.SYS file (lines ended by CR LF or LF). */
DropFileReading ReadDoor32(std::string_view text);

/* The drop file a board names: the file itself, or DOOR32.SYS or
   door32.sys in the folder named (in either case where the name given is
   one of them). Only a regular file of at most kMaxDropFileBytes is read:
   a FIFO, a device or a folder is refused without waiting or reading.
   The error names the path. */
DropFileReading LoadDoor32(const std::string &given);

/* The name of the folder that keeps a caller's files, one for each handle:
   letters, digits and "-" as they are, every other byte (including "_") as
   "_" and two upper-case hex digits, so "Dark Angel" is "Dark_20Angel" and
   "Dark.Angel" is "Dark_2EAngel". Never empty, never "." or "..", never a
   path, and no two handles share one. */
std::string CallerFolderName(std::string_view handle);

/* A handle or a node as the board's log line shows it: printable ASCII as
   it is, except the ":" and "," that end the line's fields and the "\"
   that escapes, which with every other byte become "\x" and two hex
   digits. So no handle can end its field early to name another file,
   start a line of its own, or send control bytes to the sysop's terminal. */
std::string LoggedText(std::string_view text);

} // namespace door
