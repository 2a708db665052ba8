#pragma once
// The DOOR32.SYS drop file that a board writes for the door it starts: who
// the caller is, how they are connected and how long they may stay. Pure:
// text in, a record or the reason it is refused out.

#include <optional>
#include <string>
#include <string_view>

namespace door {

/* How the caller is connected (line 1). */
enum class CommType { Local = 0, Serial = 1, Telnet = 2 };
/* What the caller's terminal shows (line 10). */
enum class Emulation { Ascii = 0, Ansi = 1, Avatar = 2, Rip = 3, MaxGraphics = 4 };

struct DropFile {
    CommType comm = CommType::Local;
    int commHandle = 0;   /* Line 2: the inherited socket for Telnet. */
    std::string realName; /* Line 6. */
    std::string handle;   /* Line 7: the caller's alias on the board. */
    int minutesLeft = 0;  /* Line 9. */
    Emulation emulation = Emulation::Ansi;
    int node = 0; /* Line 11. */
};

struct DropFileReading {
    std::optional<DropFile> file;
    std::string error; /* Why the text is no drop file, when file is empty. */
};

/* Reads the text of a DOOR32.SYS file (lines ended by CR LF or LF). */
DropFileReading ReadDoor32(std::string_view text);

/* The name of the folder that keeps a caller's files: the handle with only
   letters, digits, "-" and "_" kept, every other byte replaced by "_", at
   most 64 bytes; never empty, never "." or "..", never a path. */
std::string CallerFolderName(std::string_view handle);

} // namespace door
