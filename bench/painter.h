#pragma once
// The screen painters the encoder is measured against: a general library
// painting the frames a terminal held in a real session, to the same kind of
// terminal, counting the bytes it writes and the time it takes.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "bench/session_recording.h"

namespace bench {

enum class PainterColours {
    Ansi16,     /* TERM=xterm-16color: the frames' 16 indexed colours. */
    Indexed256, /* TERM=xterm-256color: the frames' indexed colours. */
    TrueColour, /* 24-bit colour, as the library best reaches it. */
    Palette,    /* TERM=xterm-256color: colours 0-15, redefined to the frame's 16. */
};

/* How a painter is handed a blank cell. */
enum class Blanks {
    /* By its background alone: it takes the text colour of the cell before
       it, so a library's optimiser can run the pen on (a painter that knows
       what a blank shows would draw it so). */
    ByBackground,
    /* As the frame holds it, a space in its own colours. */
    Literal,
};

/* The cell a painter is handed for cell, after before (the cell handed before it on the screen). */
inline HeldCell Drawn(HeldCell cell, const HeldCell &before, Blanks blanks) {
    if (blanks == Blanks::ByBackground && cell.glyph == U' ') {
        cell.fg = before.fg;
        cell.blink = before.blink;
    }
    return cell;
}

/* The bytes a painter's output file holds, once the library has flushed it. */
inline std::size_t FileBytes(std::FILE *file) {
    std::fflush(file);
    struct stat status {};
    fstat(fileno(file), &status);
    return static_cast<std::size_t>(status.st_size);
}

/* Everything a painter's output file holds; writing goes on at its end. */
inline std::string FileContents(std::FILE *file) {
    std::string bytes(FileBytes(file), '\0');
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fseek(file, 0, SEEK_END);
    return bytes;
}

class Painter {
  public:
    virtual ~Painter() = default;
    /* Paints the frame and refreshes; returns the bytes written for it (the
       library's start-up output with the first frame). */
    virtual std::size_t Paint(const Frame &frame) = 0;
    /* Ends the library's screen; returns the bytes that wrote. */
    virtual std::size_t End() = 0;
    /* Everything written so far. */
    virtual std::string Bytes() = 0;
    /* How long the last Paint took the library, from the first cell handed
       to the end of its refresh (its own write included), in microseconds. */
    double Micros() const { return micros_; }

  protected:
    using Clock = std::chrono::steady_clock;
    /* The bytes written since the last call, from the output's size now. */
    std::size_t NewBytes(std::size_t total) {
        const std::size_t bytes = total - written_;
        written_ = total;
        return bytes;
    }
    void Timed(Clock::time_point start) {
        micros_ = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

  private:
    std::size_t written_ = 0;
    double micros_ = 0;
};

} // namespace bench
