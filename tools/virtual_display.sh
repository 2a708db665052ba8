# The virtual X display of the picture scripts, sourced by them.
#
# start_display FOLDER ARGUMENT...: starts Xvfb with the ARGUMENTs on the first
# free display of XVFB_DISPLAYS=first-last (a machine whose displays are
# shared out), or else on any free one it picks; exports DISPLAY and sets
# xvfb to its process. Xvfb names its display through a FIFO in FOLDER once
# it takes connections. Exits when it starts on none.
start_display() {
    fifo=$1/display
    shift
    choices=any
    if [ -n "${XVFB_DISPLAYS:-}" ]; then
        case $XVFB_DISPLAYS in
            *[!0-9-]* | -* | *- | *-*-*) bad=yes ;;
            *-*) [ "${XVFB_DISPLAYS%-*}" -le "${XVFB_DISPLAYS#*-}" ] && bad= || bad=yes ;;
            *) bad=yes ;;
        esac
        if [ -n "$bad" ]; then
            echo "XVFB_DISPLAYS is not a range first-last of display numbers: $XVFB_DISPLAYS" >&2
            exit 1
        fi
        choices=$(seq "${XVFB_DISPLAYS%-*}" "${XVFB_DISPLAYS#*-}")
    fi
    for choice in $choices; do
        rm -f "$fifo"
        mkfifo "$fifo"
        if [ "$choice" = any ]; then
            Xvfb -displayfd 3 "$@" 3>"$fifo" 2>/dev/null &
        else
            Xvfb ":$choice" -displayfd 3 "$@" 3>"$fifo" 2>/dev/null &
        fi
        xvfb=$!
        number=
        read -r number <"$fifo" || :
        if [ -n "$number" ]; then
            export DISPLAY=":$number"
            return
        fi
        wait "$xvfb" || :
        xvfb=
    done
    echo "Xvfb did not start (displays tried:" $choices")" >&2
    exit 1
}
