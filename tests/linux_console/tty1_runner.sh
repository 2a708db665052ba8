#!/bin/sh
# Runs each command the suite writes to /run/NAME.fifo in the foreground of
# the terminal it was started on, and writes its exit status to
# /run/NAME.status. NAME is tty1 (the default: the console's first virtual
# terminal, with a Linux console's environment) or a user-space console
# (kmscon, fbterm) that started it on its pseudo-terminal with its own TERM.
name=${1:-tty1}
[ "$name" = tty1 ] && export TERM=linux
export LANG=C.UTF-8 HOME=/root SDL_AUDIODRIVER=dummy
# Job control, as a login shell has it: each command runs in its own process
# group in the terminal's foreground, so Ctrl+Z stops it (a process group
# without a parent in the session outside it may not be stopped).
set -m
cd /root
[ -p /run/$name.fifo ] || mkfifo /run/$name.fifo
stty size >/run/$name.size
while :; do
    read -r command </run/$name.fifo
    rm -f /run/$name.status
    sh -c "$command"
    echo $? >/run/$name.status.new
    mv /run/$name.status.new /run/$name.status
done
