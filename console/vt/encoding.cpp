// The settings resolved into an encoding; what the terminal shows forgotten.

#include "console/vt/encoding.h"

#include <cstring>

#include "console/vt/pens.h"

namespace vt {

namespace {

/* A reported colour as 0xRRGGBB where it is exactly an 8-bit colour; -1 otherwise. */
std::int32_t ExactRgb(const ReportedColours::Entry &entry) {
    const ColourValue &c = entry.rgb;
    if (!entry.known || c.red % 257 || c.green % 257 || c.blue % 257) return -1;
    return static_cast<std::int32_t>(c.red / 257u << 16 | c.green / 257u << 8 | c.blue / 257u);
}

} // namespace

Encoding Resolve(const EncoderSettings &settings) {
    Encoding encoding;
    encoding.utf8 = settings.utf8;
    encoding.colours = settings.paletteMode || settings.ansiBbs || settings.linuxConsole ? ColourMode::Ansi16
                                                                                         : settings.colours;
    encoding.indexedCells = settings.paletteMode;
    encoding.setsPalette = settings.paletteMode;
    // A terminal that answered the colour query speaks xterm's colour language.
    encoding.xtermColourValues =
        settings.paletteMode && settings.reported != nullptr && settings.reported->AnyAnswered();
    if (encoding.colours == ColourMode::TrueColour && settings.reported != nullptr && settings.reportsShown)
        for (int slot = 0; slot < 16; ++slot)
            encoding.reportedSlot[slot] = ExactRgb(settings.reported->slot[slot]);
    encoding.pens = PenWriterOf(settings.ansiBbs        ? PenDialect::AnsiBbs
                                : settings.linuxConsole ? PenDialect::LinuxConsole
                                                        : PenDialect::ColourMode);
    encoding.darkBackgrounds = settings.ansiBbs && !settings.paletteMode;
    encoding.erase = settings.backColourErase && !settings.ansiBbs;
    encoding.repeat = settings.repeat && !settings.ansiBbs;
    encoding.repeatAnyGlyph = encoding.repeat && settings.utf8 && settings.repeatAnyGlyph;
    encoding.axisMoves = !settings.ansiBbs;
    encoding.cursorStyles = !settings.ansiBbs && settings.cursorStyleBefore.has_value();
    encoding.cursorStyleBack = settings.cursorStyleBefore.value_or(0);
    encoding.keepsAutowrap = settings.ansiBbs;
    // An ANSI-BBS terminal's default colours were only ever set to what it
    // reported: those it did not report are left alone.
    encoding.resetsDefaultColours = !settings.ansiBbs;
    encoding.blankForegroundShows = settings.linuxConsole;
    encoding.eraseDropsBrightness = settings.linuxConsole;
    encoding.linuxColours = settings.linuxConsole;
    if (settings.linuxConsole) encoding.resetsDefaultColours = false;
    encoding.severalColoursInOneCommand = settings.severalColoursInOneCommand;
    return encoding;
}

void ForgetScreen(ShownScreen &shown) {
    std::memset(shown.known, 0, sizeof shown.known);
    shown.row = 0;
    shown.column = 0;
    shown.penKnown = false;
    shown.cursorVisible = -1;
    shown.cursorStyle = -1;
}

void ForgetColours(ShownColours &colours) { std::memset(colours.known, 0, sizeof colours.known); }

} // namespace vt
