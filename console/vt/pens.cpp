// The pen writers of the three dialects, each a template over where its
// bytes go: a buffer, or a count.

#include "console/vt/pens.h"

#include "console/colours.h"
#include "console/vt/sequences.h"

namespace vt {

namespace {

/* Where a cost goes: bytes counted, none kept. */
struct ByteCount {
    int size = 0;
    void Append(char) { ++size; }
    void Append(std::string_view bytes) { size += static_cast<int>(bytes.size()); }
    void AppendNumber(unsigned number) { size += Digits(number); }
};

/* A colour component 0-255 in decimal: the most frequent number of a fade frame. */
template <class Sink> inline void AppendComponent(unsigned component, Sink &out) {
    if (component >= 100) out.Append(static_cast<char>('0' + component / 100));
    if (component >= 10) out.Append(static_cast<char>('0' + component / 10 % 10));
    out.Append(static_cast<char>('0' + component % 10));
}

template <class Sink>
void AppendColour(const Encoding &encoding, std::uint32_t colour, bool background, Sink &out) {
    switch (encoding.colours) {
    case ColourMode::TrueColour:
        for (unsigned slot = 0; slot < 16; ++slot) {
            if (encoding.reportedSlot[slot] != static_cast<std::int32_t>(colour)) continue;
            out.AppendNumber((slot < 8 ? (background ? 40u : 30u) : (background ? 100u : 90u)) + (slot & 7));
            return;
        }
        out.Append(background ? "48;2;" : "38;2;");
        AppendComponent(colour >> 16 & 0xFF, out);
        out.Append(';');
        AppendComponent(colour >> 8 & 0xFF, out);
        out.Append(';');
        AppendComponent(colour & 0xFF, out);
        return;
    case ColourMode::Indexed256:
        out.Append(background ? "48;5;" : "38;5;");
        out.AppendNumber(colour);
        return;
    case ColourMode::Ansi16:
        break;
    }
    const unsigned ansi = console::kPcColourOfAnsi[colour & 7];
    const unsigned base = colour >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
    out.AppendNumber(base + ansi);
}

/* One SGR sequence: its parameters separated as they are added, then closed. */
template <class Sink> class Rendition {
  public:
    explicit Rendition(Sink &out) : out_(out) { out_.Append(seq::kCsi); }
    /* Where the next parameter goes, after its separator. */
    Sink &Next() {
        if (!first_) out_.Append(';');
        first_ = false;
        return out_;
    }
    void Close() { out_.Append(seq::kGraphicRendition); }

  private:
    Sink &out_;
    bool first_ = true;
};

/* A pen in the colour mode's colours; all of it, after a reset, where the
   terminal's pen is not known. */
struct ColourModePen {
    template <class Sink>
    static void Write(const Pen &pen, const Pen *was, const Encoding &encoding, Sink &out) {
        Rendition sgr(out);
        if (!was) sgr.Next().Append('0');
        if (!was ? pen.blink : pen.blink != was->blink) sgr.Next().Append(pen.blink ? "5" : "25");
        if (!was || pen.fg != was->fg) AppendColour(encoding, pen.fg, false, sgr.Next());
        if (!was || pen.bg != was->bg) AppendColour(encoding, pen.bg, true, sgr.Next());
        sgr.Close();
    }
};

/* An ANSI-BBS pen: the 16 colours as SGR 30-37 and 40-47 with bold for the
   bright foregrounds and blink for bit 7; bold and blink are switched off
   only by a reset, the one way that every such terminal knows. */
struct BoldPen {
    template <class Sink> static void Write(const Pen &pen, const Pen *was, const Encoding &, Sink &out) {
        const bool bright = pen.fg >= 8;
        const bool reset = !was || (was->fg >= 8 && !bright) || (was->blink && !pen.blink);
        Rendition sgr(out);
        if (reset) sgr.Next().Append('0');
        if (bright && (reset || was->fg < 8)) sgr.Next().Append('1');
        if (pen.blink && (reset || !was->blink)) sgr.Next().Append('5');
        if (reset || (pen.fg & 7) != (was->fg & 7))
            sgr.Next().AppendNumber(30u + console::kPcColourOfAnsi[pen.fg & 7]);
        if (reset || pen.bg != was->bg) sgr.Next().AppendNumber(40u + console::kPcColourOfAnsi[pen.bg & 7]);
        sgr.Close();
    }
};

/* A Linux console pen: bright foregrounds as bold with 30-37, bold off
   (22) for a dark one after a bright one; the rest as any change of pen. */
struct LinuxPen {
    template <class Sink> static void Write(const Pen &pen, const Pen *was, const Encoding &, Sink &out) {
        const bool bright = pen.fg >= 8;
        Rendition sgr(out);
        if (!was) sgr.Next().Append('0');
        if (bright && (!was || was->fg < 8))
            sgr.Next().Append('1');
        else if (!bright && was && was->fg >= 8)
            sgr.Next().Append("22");
        if (!was ? pen.blink : pen.blink != was->blink) sgr.Next().Append(pen.blink ? "5" : "25");
        if (!was || (pen.fg & 7) != (was->fg & 7))
            sgr.Next().AppendNumber(30u + console::kPcColourOfAnsi[pen.fg & 7]);
        if (!was || pen.bg != was->bg) sgr.Next().AppendNumber(40u + console::kPcColourOfAnsi[pen.bg & 7]);
        sgr.Close();
    }
};

template <class Dialect> void WriteIn(const Pen &pen, const Pen *was, const Encoding &encoding, Bytes &out) {
    Dialect::Write(pen, was, encoding, out);
}

template <class Dialect> int CostIn(const Pen &pen, const Pen *was, const Encoding &encoding) {
    ByteCount count;
    Dialect::Write(pen, was, encoding, count);
    return count.size;
}

template <class Dialect> constexpr PenWriter kWriterOf = {WriteIn<Dialect>, CostIn<Dialect>};

} // namespace

PenWriter PenWriterOf(PenDialect dialect) {
    switch (dialect) {
    case PenDialect::AnsiBbs:
        return kWriterOf<BoldPen>;
    case PenDialect::LinuxConsole:
        return kWriterOf<LinuxPen>;
    case PenDialect::ColourMode:
        break;
    }
    return kWriterOf<ColourModePen>;
}

} // namespace vt
