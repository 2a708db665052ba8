#!/usr/bin/env python3
"""Turns crewapp's title art picture (ansi/title_art.txt) into the stored
ANSI entries (ansi/title_art_data.inc) that the title art step draws.

The picture file (read by tools/picture.py) holds three sections:

  [colours]     one line per colour letter: the letter, the attribute in
                hex (bits 0-3 foreground, 4-6 background), a description
  [picture]     13 rows of 79 cells between two "|": the glyphs, in UTF-8
  [attributes]  13 rows of 79 cells between two "|": a colour letter per
                cell, or "." for a cell the picture leaves as the cleared
                screen has it (a blank in light grey on black)

The entries are drawn one after another through the ANSI interpreter, each
followed by a line break. A row starts with one entry; a stretch that does
not fit in 100 bytes goes on in a continuation entry that begins with
ESC[A (back to the row just drawn) and ESC[nC (to column n + 1). Colours
are set with the graphic rendition numbers 0, 1, 30, 31, 37, 40 and 41
only, chosen by running the interpreter's own colour rules here; runs of
five or more untouched cells are skipped with ESC[nC. The last entry ends
with ESC[0m, which leaves light grey on black.

  title_art.py            write ansi/title_art_data.inc
  title_art.py --check    fail when ansi/title_art_data.inc is out of date
  title_art.py --show     draw the picture on this terminal (UTF-8, colours)
"""

import itertools
import pathlib
import sys

from picture import PictureError, read_picture

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "ansi" / "title_art.txt"
OUTPUT = ROOT / "ansi" / "title_art_data.inc"

ROWS = 13
COLUMNS = 79  # never column 80: writing it would wrap before the line break
ENTRY_LIMIT = 100
ESC = b"\x1b"
UNTOUCHED = "."
CLEARED_ATTRIBUTE = 0x07
SKIP_MIN, SKIP_MAX = 5, 77
ALLOWED_NUMBERS = (0, 1, 30, 31, 37, 40, 41)

NORMAL = (0, 4, 2, 6, 1, 5, 3, 7)
BRIGHT = (8, 12, 10, 14, 9, 13, 11, 15)


class ArtError(Exception):
    pass


# --------------------------------------------------------------------------
# The interpreter's colour rules, to know what a graphic rendition does.

class Pen:
    """TextAttribute with the interpreter's Bold, Blink and LastColour."""

    def __init__(self, attribute, bold=False, blink=False, last=0):
        self.attribute, self.bold, self.blink, self.last = attribute, bold, blink, last

    def key(self):
        return (self.attribute, self.bold, self.blink, self.last)

    def set_foreground(self, c):
        a = (self.attribute & 0x70) | (c & 0x0F)
        if (c & 0xFF) >= 16:
            a |= 0x80
        self.attribute = a

    def set_background(self, c):
        self.attribute = (self.attribute & 0x8F) | ((c & 7) << 4)

    def rendition(self, numbers):
        p = Pen(*self.key())
        reset = touched = fg = bg = False
        for n in numbers:
            if n == 0:
                p.bold = p.blink = False
                reset = touched = True
            elif n == 1:
                p.bold = True
            elif n == 5:
                p.blink = touched = True
            elif 30 <= n <= 37:
                c = n - 30
                p.last = c
                p.set_foreground((BRIGHT[c] if p.bold else NORMAL[c]) + (128 if p.blink else 0))
                touched = fg = True
            elif 40 <= n <= 47:
                p.set_background(NORMAL[n - 40])
                touched = bg = True
        if reset:
            if not fg and not bg:
                p.set_foreground(7)
                p.set_background(0)
                p.last = 7
            if bg and not fg:
                p.set_foreground(7)
                p.last = 7
            if p.bold and not fg:
                p.set_foreground(BRIGHT[p.last])
            if p.blink and not fg:
                p.set_foreground(NORMAL[p.last] + 128)
            if p.blink and p.bold and not fg:
                p.set_foreground(BRIGHT[p.last] + 128)
            if fg and not bg:
                p.set_background(0)
        if not touched:
            p.set_foreground(BRIGHT[p.last])
        if p.bold and not fg:
            p.set_foreground(BRIGHT[p.last])
        return p


class PlainPen:
    """The same numbers as any ANSI terminal reads them: 0 resets, 1 makes
    the foreground bright, 30-37 and 40-47 set the colours."""

    def __init__(self, foreground=7, background=0, bold=False):
        self.foreground, self.background, self.bold = foreground, background, bold

    def rendition(self, numbers):
        p = PlainPen(self.foreground, self.background, self.bold)
        for n in numbers:
            if n == 0:
                p.foreground, p.background, p.bold = 7, 0, False
            elif n == 1:
                p.bold = True
            elif 30 <= n <= 37:
                p.foreground = NORMAL[n - 30]
            elif 40 <= n <= 47:
                p.background = NORMAL[n - 40]
        return p

    def attribute(self):
        return (self.background << 4) | self.foreground | (8 if self.bold else 0)


def rendition_bytes(numbers):
    return ESC + b"[" + b";".join(str(n).encode() for n in numbers) + b"m"


CANDIDATES = sorted(
    (c for length in range(1, 5) for c in itertools.product(ALLOWED_NUMBERS, repeat=length)),
    key=lambda c: (len(rendition_bytes(c)), len(c), c))


def shortest_rendition(pen, plain, attribute, must_reset=False):
    """The shortest graphic rendition that takes pen to attribute, and that
    any other ANSI viewer reads the same way, so the stored lines also show
    the picture outside this program."""
    for numbers in CANDIDATES:
        if must_reset and numbers[0] != 0:
            continue
        after, plain_after = pen.rendition(numbers), plain.rendition(numbers)
        if after.attribute == attribute and plain_after.attribute() == attribute:
            return numbers, after, plain_after
    raise ArtError("attribute %02X cannot be reached with the numbers %s" % (attribute, ALLOWED_NUMBERS))


# --------------------------------------------------------------------------
# From cells to entries.

def row_tokens(cells, pen, plain, first_row):
    """The bytes that draw one row from column 1, as (bytes, column after)."""
    tokens, column, need_reset = [], 1, first_row
    drawn = [c for c, cell in enumerate(cells, 1) if cell is not None]
    last = drawn[-1] if drawn else 0
    while column <= last:
        cell = cells[column - 1]
        if cell is None:
            run = 0
            while cells[column - 1 + run] is None:
                run += 1
            if run >= SKIP_MIN:
                tokens.append((ESC + b"[%dC" % run, column + run, "skip"))
                column += run
                continue
            # Too short to skip: blanks in the colour of the cleared screen.
            cell = (ord(" "), CLEARED_ATTRIBUTE)
        code, attribute = cell
        if pen.attribute != attribute or need_reset:
            # The first colour of the picture includes a reset, so that it
            # does not depend on the colour the screen was cleared in.
            numbers, pen, plain = shortest_rendition(pen, plain, attribute, must_reset=need_reset)
            tokens.append((rendition_bytes(numbers), column, "colour"))
            need_reset = False
        tokens.append((bytes([code]), column + 1, "glyph"))
        column += 1
    return tokens, pen, plain


def split_entries(tokens, row):
    """Entries of at most 100 bytes; continuations go back up one row and
    forward to the column where the previous entry stopped."""
    entries, current, column = [], b"", 1
    for data, after, kind in tokens:
        if len(current) + len(data) > ENTRY_LIMIT:
            entries.append(current)
            start = after if kind == "skip" else column
            if not SKIP_MIN <= start - 1 <= SKIP_MAX:
                raise ArtError("row %d: a continuation cannot start at column %d" % (row, start))
            current = ESC + b"[A" + ESC + b"[%dC" % (start - 1)
            if kind == "skip":
                column = after
                continue
        current += data
        column = after
    entries.append(current)
    return entries


def build_entries(picture):
    # The title art is drawn right after the program starts: the screen was
    # cleared in light grey on black and no colour has been chosen yet.
    pen, plain = Pen(CLEARED_ATTRIBUTE), PlainPen()
    entries = []
    for row, cells in enumerate(picture, 1):
        tokens, pen, plain = row_tokens(cells, pen, plain, row == 1)
        if row == ROWS:
            tokens.append((rendition_bytes((0,)), tokens[-1][1] if tokens else 1, "colour"))
        for entry in split_entries(tokens, row):
            entries.append((row, entry))
    return entries


def c_literal(data):
    out = '"'
    for b in data:
        if 32 <= b < 127 and b not in (ord('"'), ord("\\")):
            out += chr(b)
        else:
            out += "\\%03o" % b
    return out + '"'


def render_include(entries):
    lines = ["// Generated by tools/title_art.py from ansi/title_art.txt; edit the picture there",
             "// and run the tool again. Each entry is drawn and followed by a line break.",
             ""]
    for row, data in entries:
        lines.append("    /* row %2d, %3d bytes */ %s," % (row, len(data), c_literal(data)))
    return "\n".join(lines) + "\n"


# --------------------------------------------------------------------------

def show(picture):
    """The picture on this terminal, in its sixteen colours."""
    ansi_of_pc = (0, 4, 2, 6, 1, 5, 3, 7)
    out = []
    for cells in picture:
        line = ""
        for cell in cells:
            code, attribute = cell if cell is not None else (32, CLEARED_ATTRIBUTE)
            fg, bg = attribute & 15, (attribute >> 4) & 7
            fg_code = (90 if fg & 8 else 30) + ansi_of_pc[fg & 7]
            line += "\x1b[0;%d;%dm%s" % (fg_code, 40 + ansi_of_pc[bg], bytes([code]).decode("cp437"))
        out.append(line + "\x1b[0m")
    print("\n".join(out))


def main(argv):
    try:
        picture = read_picture(SOURCE, ROWS, COLUMNS, untouched=UNTOUCHED)
        text = render_include(build_entries(picture))
    except (PictureError, ArtError) as error:
        print("title_art.py: %s" % error, file=sys.stderr)
        return 1
    if "--show" in argv:
        show(picture)
        return 0
    if "--check" in argv:
        if not OUTPUT.exists() or OUTPUT.read_text(encoding="ascii") != text:
            print("title_art.py: %s is out of date; run tools/title_art.py" % OUTPUT, file=sys.stderr)
            return 1
        return 0
    OUTPUT.write_text(text, encoding="ascii")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
