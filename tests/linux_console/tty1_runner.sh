#!/bin/sh
# Runs each command the suite writes to /run/tty1.fifo on tty1, in the
# foreground, with a Linux console's environment; its exit status goes to
# /run/tty1.status.
export TERM=linux LANG=C.UTF-8 HOME=/root SDL_AUDIODRIVER=dummy
# Job control, as a login shell has it: each command runs in its own process
# group in the terminal's foreground, so Ctrl+Z stops it (a process group
# without a parent in the session outside it may not be stopped).
set -m
cd /root
while :; do
    read -r command </run/tty1.fifo
    rm -f /run/tty1.status
    sh -c "$command"
    echo $? >/run/tty1.status.new
    mv /run/tty1.status.new /run/tty1.status
done
