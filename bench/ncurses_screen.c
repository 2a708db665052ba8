/* The yardstick for start-up and memory: a small ncurses program that does
   what crewapp's first screen does, a full screen of colours with a light
   bar, then waits for a key and ends. */

#define _XOPEN_SOURCE_EXTENDED 1
#define NCURSES_WIDECHAR 1
#include <locale.h>
#include <ncursesw/curses.h>
#include <wchar.h>

/* Shades and a box line, as title art is drawn. */
static const wchar_t kGlyphs[] = L"\u2591\u2592\u2593\u2588\u2550\u2551ABC abc ";

int main(void) {
    setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    start_color();
    for (int pair = 1; pair < 64; ++pair)
        init_pair((short)pair, (short)(pair % 8), (short)(pair / 8));
    for (int row = 0; row < LINES; ++row) {
        for (int column = 0; column < COLS; ++column) {
            const int pair = 1 + (row * 7 + column / 5) % 63;
            const wchar_t glyph[2] = {kGlyphs[(row + column) % 14], 0};
            cchar_t cell;
            setcchar(&cell, glyph, (column / 9) % 2 ? A_BOLD : A_NORMAL, (short)pair, NULL);
            mvadd_wch(row, column, &cell);
        }
    }
    /* The light bar: a row of the menu in its own colours. */
    init_pair(64, COLOR_BLACK, COLOR_CYAN);
    attron(COLOR_PAIR(64));
    mvaddstr(LINES / 2, 30, "      Artist      ");
    attroff(COLOR_PAIR(64));
    refresh();
    getch();
    endwin();
    return 0;
}
