#pragma once
// Whole sessions of the real programs as a terminal gets them: the program
// in a pseudo-terminal that answers its start-up questions as xterm does,
// driven by a person's keys, every byte it writes kept with the time it
// came; and the frames of such a recording, read back by libvterm: what the
// terminal holds after each burst of output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_screen.h"

namespace bench {

/* One step of a person's session: keys typed, then how long to watch. */
struct SessionStep {
    std::string keys; /* A key script ("abc<enter>"); "" types nothing. */
    /* 0: until the program has been quiet a while (it waits for a key);
       otherwise watch this many milliseconds (an animation runs). */
    int watchMs;
};

/* A stretch of output read at once. */
struct Chunk {
    std::size_t end; /* Where it ends in the recording. */
    double ms;       /* When it came, from the program's start. */
};

struct Recording {
    std::string bytes;         /* Everything the program wrote, start-up questions and restore included. */
    std::vector<Chunk> chunks; /* In order. */
    long peakKb = 0;           /* The program's peak resident memory, read before its last key. */
    std::string failure;       /* Set when the session did not run through. */
};

/* A running process's peak resident memory so far (VmHWM), in kB; 0 when unknown. */
long PeakKb(int pid);

/* xterm's own 16 colours and its default colours, and answers to colour
   queries, as a real xterm gives them. */
ptytest::ColourTerminal XtermColours();

/* The script as steps of one key each, every key waited on until the
   program is quiet again, as a person types. */
std::vector<SessionStep> KeyByKey(std::string_view script);

/* Runs program with args in a pty of 80x25 (TERM=xterm-256color,
   COLORTERM=truecolor, a UTF-8 locale, xterm's answers) in a scratch
   folder, through the steps; the last step's keys end the program. */
Recording RecordSession(const std::string &program, const std::vector<std::string> &args,
                        const std::vector<SessionStep> &steps);

/* One cell as the terminal holds it. A colour is -1 for the terminal's
   default, 0-255 for an indexed colour, or kDirectColour | 0xRRGGBB. */
constexpr int kDirectColour = 1 << 24;
struct HeldCell {
    char32_t glyph; /* U+0020 for an empty cell. */
    int fg, bg;
    bool blink;
    bool operator==(const HeldCell &) const = default;
};

/* What the terminal holds after a burst of output. */
struct Frame {
    std::vector<HeldCell> cells; /* 80x25, row after row. */
    std::uint32_t palette[16];   /* Its 16 colours now, 0xRRGGBB. */
    int cursorRow, cursorColumn; /* 1-based. */
    bool cursorVisible;
    std::size_t bytes; /* What the program sent for it. */
};

/* The recording split into frames where the output pauses for at least
   gapMs (a program writes each update at once), each read back by libvterm. */
std::vector<Frame> Frames(const Recording &recording, double gapMs = 4.0);

/* Another writer's bytes read back the same way: a fresh terminal fed each
   piece in turn, and what it holds after each (bytes: the piece's size). */
std::vector<Frame> ReadBack(std::string_view bytes, const std::vector<std::size_t> &pieces);

/* Whether the glyphs of two frames are the same (a fade changes colours only). */
bool SameGlyphs(const Frame &a, const Frame &b);

} // namespace bench
