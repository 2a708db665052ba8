// libvterm read back for the tests.

#include "tests/support/vterm_screen.h"

#include "console/cp437.h"

namespace testsupport {

std::uint32_t PackedRgb(const VTermColor &colour) {
    return std::uint32_t{colour.rgb.red} << 16 | std::uint32_t{colour.rgb.green} << 8 | colour.rgb.blue;
}

VtermScreen::VtermScreen(int rows, int columns, bool utf8, VtermHooks hooks)
    : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns), hooks_(std::move(hooks)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_output_set_callback(vt_, &VtermScreen::Output, this);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    static const VTermScreenCallbacks callbacks = {
        nullptr,
        nullptr,
        nullptr,
        &VtermScreen::SetTermProp,
        &VtermScreen::Bell,
        nullptr,
        &VtermScreen::PushLine,
        nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    if (hooks_.alternateScreen) vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    if (hooks_.boldIsBright) vterm_state_set_bold_highbright(state_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Output(const char *bytes, std::size_t length, void *user) {
    const VtermScreen *screen = static_cast<VtermScreen *>(user);
    if (screen->hooks_.output) screen->hooks_.output(bytes, length);
}

int VtermScreen::SetTermProp(VTermProp prop, VTermValue *value, void *user) {
    VtermScreen *screen = static_cast<VtermScreen *>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) screen->cursorVisible_ = value->boolean;
    if (screen->hooks_.property) screen->hooks_.property(prop, *value);
    return 1;
}

int VtermScreen::Bell(void *user) {
    const VtermScreen *screen = static_cast<VtermScreen *>(user);
    if (screen->hooks_.bell) screen->hooks_.bell();
    return 1;
}

int VtermScreen::PushLine(int, const VTermScreenCell *, void *user) {
    VtermScreen *screen = static_cast<VtermScreen *>(user);
    if (!screen->resizing_) ++screen->scrolledLines_; // rows cut off by a smaller window do not count
    return 1;
}

void VtermScreen::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    resizing_ = true;
    vterm_set_size(vt_, rows, columns);
    resizing_ = false;
}

VTermScreenCell VtermScreen::RawCell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
    vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
    return cell;
}

ShownCell VtermScreen::CellAt(int column, int row) const {
    if (column < 1 || row < 1 || column > columns_ || row > rows_) return {U' ', 0, 0, false};
    const VTermScreenCell cell = RawCell(column, row);
    const char32_t glyph = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    return {glyph, PackedRgb(cell.fg), PackedRgb(cell.bg), cell.attrs.blink != 0};
}

std::string VtermScreen::RowText(int row) const {
    std::string text;
    char utf8[4];
    for (int column = 1; column <= columns_; ++column)
        text.append(utf8, console::EncodeUtf8(CellAt(column, row).glyph, utf8));
    return text;
}

std::string VtermScreen::ScreenText() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row)
        text += RowText(row) + "\n";
    return text;
}

int VtermScreen::CursorColumn() const {
    VTermPos position;
    vterm_state_get_cursorpos(state_, &position);
    return position.col + 1;
}

int VtermScreen::CursorRow() const {
    VTermPos position;
    vterm_state_get_cursorpos(state_, &position);
    return position.row + 1;
}

std::uint32_t VtermScreen::IndexedColour(int index) const {
    VTermColor colour;
    vterm_state_get_palette_color(state_, index, &colour);
    vterm_state_convert_color_to_rgb(state_, &colour);
    return PackedRgb(colour);
}

} // namespace testsupport
