#pragma once
// Pens: a cell's colours and blink as SGR, in the terminal's dialect (the
// colour mode's colours; ANSI-BBS bold and blink, switched off only by a
// reset; the Linux console's bold for the bright foregrounds), only the
// part that changes. One body each both writes a change and counts its
// bytes, so what a change costs is known without writing it.

#include "console/vt/encoding.h"
#include "console/vt/output.h"

namespace vt {

enum class PenDialect { ColourMode, AnsiBbs, LinuxConsole };

/* The dialect's writer and its cost, for Encoding::pens. */
PenWriter PenWriterOf(PenDialect dialect);

/* Writes the change of the terminal's pen to pen; shown's current pen becomes it. */
inline void ChangePen(const Pen &pen, const Encoding &encoding, ShownScreen &shown, Bytes &out) {
    encoding.pens.write(pen, shown.penKnown ? &shown.currentPen : nullptr, encoding, out);
    shown.currentPen = pen;
    shown.penKnown = true;
}

/* Most cells are written in the pen of the cell before them: that test
   stays inline, the change itself does not. */
inline void SetPen(const Pen &pen, const Encoding &encoding, ShownScreen &shown, Bytes &out) {
    if (!shown.penKnown || !(shown.currentPen == pen)) ChangePen(pen, encoding, shown, out);
}

/* The bytes SetPen would write for pen, written nowhere: 0 where it is
   the terminal's current pen. */
inline int PenCost(const Pen &pen, const Encoding &encoding, const ShownScreen &shown) {
    if (shown.penKnown && shown.currentPen == pen) return 0;
    return encoding.pens.cost(pen, shown.penKnown ? &shown.currentPen : nullptr, encoding);
}

} // namespace vt
