// The S-Lang yardstick.

#include "bench/slang_painter.h"

#include <slang.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>

namespace bench {

namespace {

const char *TermName(PainterColours colours) {
    return colours == PainterColours::Ansi16 ? "xterm-16color" : "xterm-256color";
}

/* A component as it comes back from the thousandths init_color takes, as
   xterm-256color's initc spells it. */
unsigned Spelt(unsigned component) { return component * 1000 / 255 * 255 / 1000; }

} // namespace

SlangPainter::SlangPainter(PainterColours colours, Blanks blanks) : colours_(colours), blanks_(blanks) {
    std::setlocale(LC_ALL, "C.UTF-8");
    out_ = std::tmpfile();
    if (!out_) throw std::runtime_error("S-Lang painter: no scratch file");
    setenv("TERM", TermName(colours), 1);
    if (colours == PainterColours::TrueColour)
        setenv("COLORTERM", "truecolor", 1);
    else
        unsetenv("COLORTERM");
    SLang_TT_Write_FD = fileno(out_);
    SLtt_get_terminfo();
    // The output is a file, not a terminal: the size is told, not asked.
    SLtt_Screen_Rows = 25;
    SLtt_Screen_Cols = 80;
    SLtt_Blink_Mode = 1;
    SLutf8_enable(1);
    if (SLsmg_init_smg() != 0) throw std::runtime_error("S-Lang painter: SLsmg_init_smg failed");
    std::string standard = "default";
    SLtt_set_color(0, nullptr, standard.data(), standard.data());
    objects_[{-1, -1, false}] = 0;
}

SlangPainter::~SlangPainter() {
    End();
    std::fclose(out_);
}

std::size_t SlangPainter::End() {
    if (ended_) return 0;
    ended_ = true;
    SLsmg_reset_smg();
    return NewBytes(Written());
}

std::size_t SlangPainter::Written() {
    SLtt_flush_output();
    return FileBytes(out_);
}

std::string SlangPainter::Bytes() {
    Written();
    return FileContents(out_);
}

std::string SlangPainter::ColourName(int held) const {
    if (held < 0) return "default";
    char name[16];
    if (held & kDirectColour) {
        if (colours_ != PainterColours::TrueColour)
            throw std::runtime_error("S-Lang painter: a 24-bit colour in an indexed session");
        std::snprintf(name, sizeof name, "#%06x", static_cast<unsigned>(held & 0xFFFFFF));
    } else {
        std::snprintf(name, sizeof name, "color%d", held);
    }
    return name;
}

int SlangPainter::ObjectFor(const HeldCell &cell) {
    const auto key = std::make_tuple(cell.fg, cell.bg, cell.blink);
    const auto found = objects_.find(key);
    if (found != objects_.end()) return found->second;
    const int object = static_cast<int>(objects_.size());
    if (object >= SLSMG_MAX_COLORS) throw std::runtime_error("S-Lang painter: out of colour objects");
    std::string fg = ColourName(cell.fg), bg = ColourName(cell.bg);
    SLtt_set_color(object, nullptr, fg.data(), bg.data());
    if (cell.blink) SLtt_add_color_attribute(object, SLTT_BLINK_MASK);
    objects_[key] = object;
    return object;
}

/* A shown cursor goes where the frame has it; a hidden one is left just
   after the last cell that changed, where S-Lang's writing left it, so that
   the refresh moves it nowhere it need not go. */
void SlangPainter::PlaceCursor(const Frame &frame) {
    const int shown = frame.cursorVisible ? 1 : 0;
    if (shown != cursorShown_) SLtt_set_cursor_visibility(shown);
    cursorShown_ = shown;
    if (shown) {
        SLsmg_gotorc(frame.cursorRow - 1, frame.cursorColumn - 1);
        return;
    }
    SLsmg_gotorc(lastRow_, lastColumn_);
}

std::size_t SlangPainter::Paint(const Frame &frame) {
    const Clock::time_point start = Clock::now();
    if (colours_ == PainterColours::Palette) {
        for (int slot = 0; slot < 16; ++slot) {
            if (colourSet_[slot] && shownColour_[slot] == frame.palette[slot]) continue;
            const std::uint32_t rgb = frame.palette[slot];
            char command[40];
            std::snprintf(command, sizeof command, "\033]4;%d;rgb:%2.2X/%2.2X/%2.2X\033\\", slot,
                          Spelt(rgb >> 16), Spelt(rgb >> 8 & 0xFF), Spelt(rgb & 0xFF));
            SLtt_write_string(command);
            shownColour_[slot] = rgb;
            colourSet_[slot] = true;
        }
    }
    HeldCell before{U' ', -1, -1, false};
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const std::size_t at = static_cast<std::size_t>(row * 80 + column);
            const HeldCell cell = Drawn(frame.cells[at], before, blanks_);
            before = cell;
            // Every cell is handed over, as a program that keeps its whole
            // screen would; S-Lang finds what changed.
            SLsmg_gotorc(row, column);
            SLsmg_set_color(static_cast<SLsmg_Color_Type>(ObjectFor(cell)));
            SLsmg_write_char(static_cast<SLwchar_Type>(cell.glyph));
            if (painted_ && cell == handed_[at]) continue;
            handed_[at] = cell;
            lastRow_ = row;
            lastColumn_ = column + 1 < 80 ? column + 1 : column;
        }
    }
    painted_ = true;
    PlaceCursor(frame);
    SLsmg_refresh();
    SLtt_flush_output();
    Timed(start);
    return NewBytes(Written());
}

} // namespace bench
