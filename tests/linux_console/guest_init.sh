#!/bin/sh
# The guest's first process: the file systems, a root shell on the second
# serial line for the suite (run_suite.py), and on tty1 a runner that starts
# what the suite asks for with tty1 as its controlling terminal, as a shell
# started from a getty there would.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /tmp /run
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
mkfifo /run/tty1.fifo
setsid -c /bin/sh /opt/suite/tty1_runner.sh </dev/tty1 >/dev/tty1 2>&1 &
stty -F /dev/ttyS1 115200 raw -echo
while :; do
    setsid /bin/sh /opt/suite/serial_shell.sh </dev/ttyS1 >/dev/ttyS1 2>&1
done
