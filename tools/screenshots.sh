#!/bin/sh
# Makes the README's pictures from real runs: each program in xterm on a
# virtual X display (Xvfb), driven by keys sent with xdotool, the window
# captured with ImageMagick's import. Run by hand (`make pictures`); the PNGs
# are committed.
#
#   tools/screenshots.sh BIN_DIR OUT_DIR
#
# Needs the Debian packages xvfb, xterm, xfonts-base, xdotool and imagemagick.
set -eu

bin=$(cd "${1:?usage: $0 BIN_DIR OUT_DIR}" && pwd)
out=$(mkdir -p "${2:?usage: $0 BIN_DIR OUT_DIR}" && cd "$2" && pwd)
work=$(mktemp -d)
xvfb=
term=
. "$(dirname "$0")/virtual_display.sh"

finish() {
    [ -z "$term" ] || kill "$term" 2>/dev/null || :
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || :
    rm -rf "$work"
}
trap finish EXIT INT TERM

start_display "$work" -screen 0 1280x1024x24 -nolisten tcp

# xterm decodes what it is sent in the encoding of its own locale: a UTF-8
# one, whatever the caller's (C.UTF-8 comes with every Debian system). It is
# checked as the programs check a terminal: a two-byte character written at
# the start of a line must move the cursor by one column.
export LC_ALL=C.UTF-8
xterm -geometry 80x25 -e sh -c 'stty raw -echo; printf "\033[H\303\251\033[6n";
    timeout --foreground 5 dd bs=1 count=6 2>/dev/null | tr -d "\033" >"$1"' sh "$work/cursor"
[ "$(cat "$work/cursor" 2>/dev/null)" = "[1;2R" ] ||
    { echo "$0: xterm does not decode UTF-8 (cursor report: $(cat "$work/cursor" 2>/dev/null))" >&2; exit 1; }

# Starts a program in an 80x25 xterm with 24-bit colour and a font that has
# every glyph of the PC's code page; its files land in the scratch folder.
# The window stays after the program ends, showing its last screen.
start() {
    (cd "$work" && exec xterm -geometry 80x25 -fa 'DejaVu Sans Mono' -fs 13 \
        -xrm 'XTerm*directColor: true' -xrm 'XTerm*cursorBlink: false' -bg black -fg grey \
        -b 0 -bw 0 +sb -hold -title shot -e env TERM=xterm-256color COLORTERM=truecolor \
        "$bin/$1" --sound=off) &
    term=$!
    window=
    for _ in $(seq 50); do
        window=$(xdotool search --name '^shot$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "$0: no xterm window" >&2; exit 1; }
    # xterm ignores synthetic events sent to a window; keys go through the
    # XTEST extension to the window that has the focus.
    xdotool windowfocus --sync "$window"
}

# Keys as xdotool names them (Return, Down, Escape, alt+a), or text to type.
keys() { xdotool key --delay 60 "$@"; }
typed() { xdotool type --delay 40 "$1"; }

shot() {
    import -window "$window" "$out/$1.png"
    echo "$out/$1.png"
}

stop() {
    kill "$term" 2>/dev/null || :
    wait "$term" 2>/dev/null || :
    term=
}

# crewapp: the title art and menu, an answer being typed, the closing screen.
start crewapp
sleep 4
shot crewapp-menu
keys Return
sleep 3.5
typed "Vexa"
keys Return
typed "Renee Marlow"
sleep 0.5
shot crewapp-questionnaire
# The name, the eight questions after it, then the abbreviation.
for _ in $(seq 9); do keys Return; done
typed "vx"
keys Return
sleep 1
keys Up
keys Return
sleep 5
shot crewapp-closing
stop

# zindle: the form being filled in, the abbreviation prompt, the upload screen.
start zindle
sleep 2.5
typed "quill"
keys Return
typed "Ada Quill"
keys Return
typed "555-014-2222"
typed "34"
typed "The Lantern"
sleep 0.5
shot zindle-form
keys Escape
sleep 0.5
typed "aq"
sleep 0.3
shot zindle-abbreviation
keys Return
sleep 6
shot zindle-upload
stop
