#!/usr/bin/env python3
"""The shell side of the terminal matrix: runs inside each terminal in place
of a shell and does what the driver (matrix.py) asks through a FIFO.

    shell_side.py WORK_DIR

Commands arrive one JSON object a line in WORK_DIR/commands; each answer is
written to WORK_DIR/answer-<seq>.json (written whole, then renamed). The
terminal is touched only as a shell and a person would touch it: raw mode
while keys or answers are read, the cooked mode it came with otherwise, and
the programs run in a process group of their own in the foreground.

Commands:
  colours   ask for the 16 colours (one OSC 4 a colour), the default colours
            (OSC 10, 11) and the device attributes; the bytes that came back
  keys      raw mode until "keys-end" and the "z" pressed last: the bytes the
            keys before it sent
  marks     clear the screen, hide the cursor; with "cells", reverse-video
            blanks at those (column, row) places, 0-based
  size      the terminal's columns and rows
  text      write these bytes (the screen zindle's start fade darkens)
  run       run a program (argv, env) in the foreground; the answer, when it
            ends, carries its exit code or signal
"""

import json
import os
import select
import signal
import sys
import termios
import time
import tty

work = sys.argv[1]
tty_fd = os.open("/dev/tty", os.O_RDWR)
cooked = termios.tcgetattr(tty_fd)


def answer(seq, **fields):
    path = os.path.join(work, f"answer-{seq}.json")
    with open(path + ".tmp", "w") as out:
        json.dump(fields, out)
    os.rename(path + ".tmp", path)


def write(data):
    while data:
        data = data[os.write(tty_fd, data) :]


def read_for(seconds, until=None):
    """What the terminal sends within seconds, or until the bytes end with until."""
    got = b""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return got
        ready, _, _ = select.select([tty_fd], [], [], left)
        if ready:
            got += os.read(tty_fd, 4096)
            if until and until(got):
                return got


def device_attributes_seen(got):
    # CSI ? ... c closes the answers: every terminal answers it, after the rest.
    tail = got[got.rfind(b"\x1b[?") :] if b"\x1b[?" in got else b""
    return tail.endswith(b"c")


def colours():
    tty.setraw(tty_fd)
    try:
        queries = b"".join(b"\x1b]4;%d;?\x1b\\" % i for i in range(16))
        write(queries + b"\x1b]10;?\x1b\\\x1b]11;?\x1b\\\x1b[c")
        return read_for(2.0, device_attributes_seen)
    finally:
        termios.tcsetattr(tty_fd, termios.TCSADRAIN, cooked)


def keys(commands):
    tty.setraw(tty_fd)
    got = b""
    try:
        while True:
            ready, _, _ = select.select([tty_fd, commands], [], [])
            if tty_fd in ready:
                got += os.read(tty_fd, 4096)
            if commands in ready:
                line = commands.readline()
                if line.strip():
                    break
        # The driver presses a plain "z" last, which every terminal sends as
        # that byte: the keys before it have all arrived once it has, however
        # slowly the terminal hands them over.
        if not got.endswith(b"z"):
            got += read_for(5.0, lambda more: (got + more).endswith(b"z"))
    finally:
        termios.tcsetattr(tty_fd, termios.TCSADRAIN, cooked)
    return got[:-1] if got.endswith(b"z") else got


def run(argv, env_changes):
    env = dict(os.environ)
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    termios.tcsetattr(tty_fd, termios.TCSADRAIN, cooked)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(tty_fd, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.chdir(env.get("MATRIX_CWD", work))
        try:
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass
    return pid


def main():
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    fifo = os.path.join(work, "commands")
    commands = open(fifo, "r", buffering=1)
    answer("ready", pid=os.getpid())
    for line in commands:
        if not line.strip():
            continue
        command = json.loads(line)
        seq, what = command["seq"], command["what"]
        if what == "colours":
            answer(seq, bytes=colours().hex())
        elif what == "keys":
            answer(f"{seq}-raw")
            answer(seq, bytes=keys(commands).hex())
        elif what == "marks":
            data = b"\x1b[0m\x1b[H\x1b[2J\x1b[?25l"
            for column, row in command.get("cells", []):
                data += b"\x1b[%d;%dH\x1b[7m \x1b[0m" % (row + 1, column + 1)
            write(data + b"\x1b[H")
            answer(seq)
        elif what == "size":
            answer(seq, size=list(os.get_terminal_size(tty_fd)))
        elif what == "text":
            write(bytes.fromhex(command["bytes"]))
            answer(seq)
        elif what == "run":
            pid = run(command["argv"], command.get("env", {}))
            answer(f"{seq}-pid", pid=pid)
            _, status = os.waitpid(pid, 0)
            os.tcsetpgrp(tty_fd, os.getpgrp())
            # The program's own restore of the line's modes, before ours.
            termios_kept = termios.tcgetattr(tty_fd) == cooked
            termios.tcsetattr(tty_fd, termios.TCSADRAIN, cooked)
            if os.WIFSIGNALED(status):
                answer(seq, signal=os.WTERMSIG(status), termios_kept=termios_kept)
            else:
                answer(seq, code=os.WEXITSTATUS(status), termios_kept=termios_kept)
        elif what == "quit":
            answer(seq)
            return


main()
