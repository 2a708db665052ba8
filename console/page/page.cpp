// The page's start, and the two ways in from the page's glue: key presses
// and the files the program closes.

#include "console/page/page.h"

#include <emscripten.h>

#include <cstring>
#include <string_view>

#include "console/app_file.h"
#include "console/page/page_keys.h"
#include "console/page/page_machine.h"
#include "console/vga/font.h"

namespace page {

namespace {

/* The machine lives for the whole page. Made at start. */
PageMachine *machine = nullptr;

/* Where the glue writes a key event's code and key, each ended by 0. */
char keyText[2][64];

} // namespace

} // namespace page

/* The key of the glue's one way in (AppgenPage.press, whichever front
   pressed it): KeyboardEvent.code and .key stand in keyText, the modifiers
   as bits (1 Ctrl, 2 Alt, 4 AltGr, 8 Num Lock). Returns 1 when the console
   takes the key, so the page keeps it from the browser. */
extern "C" EMSCRIPTEN_KEEPALIVE int appgen_page_key(int modifiers) {
    if (page::machine == nullptr) return 0;
    page::Modifiers held{(modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0,
                         (modifiers & 8) != 0};
    const std::string_view code(page::keyText[0], strnlen(page::keyText[0], sizeof page::keyText[0]));
    const std::string_view key(page::keyText[1], strnlen(page::keyText[1], sizeof page::keyText[1]));
    return page::machine->TakeKey(page::MeaningOfKey(code, key, held)) ? 1 : 0;
}

/* Where the glue writes the code (0) or the key (1) of a key event, and how much room there is. */
extern "C" EMSCRIPTEN_KEEPALIVE char *appgen_page_key_text(int which) { return page::keyText[which & 1]; }
extern "C" EMSCRIPTEN_KEEPALIVE int appgen_page_key_room() { return sizeof page::keyText[0]; }

namespace page {

console::Machine &StartPage() {
    machine = new PageMachine(vga::BuiltInGlyphs());
    return *machine;
}

} // namespace page
