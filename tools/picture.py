"""Reads the picture files from which the screen tables are generated
(ansi/title_art.txt, zindle/form_image.txt).

A picture file holds three sections, each opened by its name in brackets;
lines starting with "#" and empty lines are passed over:

  [colours]     one line per colour letter: the letter, the attribute in
                hex (bits 0-3 foreground, 4-6 background), a description
  [picture]     one row of cells per line between two "|": the glyphs, in
                UTF-8, each a printable character of code page 437
  [attributes]  as many rows of as many cells: a colour letter per cell

A tool may name a letter for cells the picture leaves untouched; such a
cell holds a blank and needs no entry in [colours].
"""


class PictureError(Exception):
    pass


def _read_sections(path):
    """Each section's lines as (line number, text), by section name."""
    sections, current = {}, None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("#") or not line.strip():
            continue
        if line.startswith("[") and line.rstrip().endswith("]"):
            current = line.strip()[1:-1]
            sections[current] = []
            continue
        if current is None:
            raise PictureError("%s:%d: text before the first section" % (path, number))
        sections[current].append((number, line))
    return sections


def _read_colours(path, sections):
    """The attribute of each colour letter."""
    colours = {}
    for number, line in sections.get("colours", []):
        fields = line.split(None, 2)
        if len(fields) < 2 or len(fields[0]) != 1:
            raise PictureError("%s:%d: a colour line is a letter and a hex attribute" % (path, number))
        try:
            attribute = int(fields[1], 16)
        except ValueError:
            raise PictureError("%s:%d: %r is not a hex attribute" % (path, number, fields[1])) from None
        if not 0 <= attribute <= 0x7F:
            raise PictureError("%s:%d: attribute %s is not 00 to 7F (no blinking)" % (path, number, fields[1]))
        if fields[0] in colours:
            raise PictureError("%s:%d: colour letter %r given twice" % (path, number, fields[0]))
        colours[fields[0]] = attribute
    return colours


def _read_grid(path, sections, name, rows, columns):
    """The rows of a section of cells as (line number, the cells' text)."""
    grid = []
    for number, line in sections.get(name, []):
        if not (line.startswith("|") and line.endswith("|")) or len(line) != columns + 2:
            raise PictureError("%s:%d: a %s row is %d cells between two '|'" % (path, number, name, columns))
        grid.append((number, line[1:-1]))
    if len(grid) != rows:
        raise PictureError("%s: [%s] has %d rows, not %d" % (path, name, len(grid), rows))
    return grid


def read_picture(path, rows, columns, untouched=None):
    """The picture as rows of cells: (character code, attribute) each, or
    None for a cell marked with the untouched letter."""
    sections = _read_sections(path)
    colours = _read_colours(path, sections)
    picture = []
    for (number, glyphs), (letter_number, letters) in zip(_read_grid(path, sections, "picture", rows, columns),
                                                          _read_grid(path, sections, "attributes", rows, columns)):
        row = []
        for column, (glyph, letter) in enumerate(zip(glyphs, letters), 1):
            try:
                code = glyph.encode("cp437")[0]
            except UnicodeEncodeError:
                raise PictureError("%s:%d: column %d: %r is not in code page 437" %
                                   (path, number, column, glyph)) from None
            if code < 32 or code == 127:
                raise PictureError("%s:%d: column %d: control character" % (path, number, column))
            if untouched is not None and letter == untouched:
                if glyph != " ":
                    raise PictureError("%s:%d: column %d: an untouched cell holds a blank" % (path, number, column))
                row.append(None)
            elif letter in colours:
                row.append((code, colours[letter]))
            else:
                raise PictureError("%s:%d: column %d: colour letter %r is not in [colours]" %
                                   (path, letter_number, column, letter))
        picture.append(row)
    return picture
