#!/bin/sh
# Makes the README's pictures of the programs in their windows from real
# runs: each program on a virtual X display (Xvfb) the size of the screen,
# keys pressed by xdotool, the display saved by ImageMagick's import.
# Run by hand (`make pictures`); the PNGs are committed.
#
#   tools/window_screenshots.sh BIN_DIR OUT_DIR
#
# Needs the Debian packages xvfb, xdotool and imagemagick.
set -eu

bin=$(cd "${1:?usage: $0 BIN_DIR OUT_DIR}" && pwd)
out=$(mkdir -p "${2:?usage: $0 BIN_DIR OUT_DIR}" && cd "$2" && pwd)
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "needs $tool (packages xvfb, xdotool, imagemagick)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/virtual_display.sh"
start_display "$work" -screen 0 720x400x24 -nolisten tcp

# Runs a program in the work folder, presses keys after a start-up wait
# (key:NAME presses an X key, wait:SECONDS waits, anything else is typed),
# waits again and saves the display.
shot() {
    name=$1 start=$2 settle=$3
    shift 3
    (cd "$work" && SDL_AUDIODRIVER=dummy exec "$bin/$name" --window) &
    program=$!
    sleep "$start"
    for keys in "$@"; do
        case $keys in
            key:*) xdotool key ${keys#key:} ;;
            wait:*) sleep "${keys#wait:}" ;;
            *) xdotool type --delay 40 "$keys" ;;
        esac
    done
    sleep "$settle"
    import -window root "$out/window-$name.png"
    kill "$program"
    wait "$program" 2>/dev/null || true
    program=
    echo "$out/window-$name.png"
}

shot crewapp 3 1 "key:Return" "wait:3" "Vexa" "key:Return" "Ren" "key:eacute" "e Marlow" "key:Return" \
    "555-0143" "key:Return" "six years"
shot zindle 3 1 "Quill" "key:Return" "J" "key:odiaeresis" "rn Vale" "key:Down" "555-014-2871" "31" \
    "The Fog Bank" "key:Return" "Port Alder, OR"
