#!/usr/bin/env python3
"""Runs a command in an 80x25 pseudo-terminal as a person at a terminal
would: waits for texts on the screen, presses keys, and checks how the
command ends. Used by tools/test_fresh.sh and tools/test_arm.sh.

    fresh_pty.py [--log FILE] [--utf8] STEP... -- COMMAND...

The terminal's characters are code page 437, as a program started without
a UTF-8 locale writes them; --utf8 makes them UTF-8 (typed text sent as
UTF-8, the screen read as UTF-8), as for a program whose locale is.

Steps, in order:
    until:TEXT[:SECONDS]  wait until TEXT has appeared (escape sequences
                          left out) since the last until; default 60 s
    quiet:SECONDS         wait until nothing has come for SECONDS
    sleep:SECONDS         wait SECONDS, reading what comes
    type:TEXT             type TEXT
    key:NAME              press enter, esc, up, down, space or ctrl-c
    time:LABEL            print LABEL and the seconds since the start
    exit:CODE             wait (at most 60 s) for the command to end with CODE

The command inherits this process's environment; TERM is set to
xterm-256color. Exits 1 when a wait runs out or the command ends otherwise.
"""
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import fcntl
import time

KEYS = {"enter": b"\r", "esc": b"\x1b", "up": b"\x1b[A", "down": b"\x1b[B", "space": b" ",
        "ctrl-c": b"\x03"}
# What a screen shows of the bytes: escape sequences and line moves left out.
ESCAPES = re.compile(rb"\x1b\[[0-9;?$>=! ]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]|[\r\n]")


class Terminal:
    def __init__(self, command, log, encoding):
        self.start = time.monotonic()
        self.encoding = encoding
        self.output = b""
        self.seen = 0  # where the next until starts looking
        self.status = None
        self.log = log
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm-256color"
            try:
                os.execvp(command[0], command)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def read(self, seconds):
        """Reads for up to SECONDS; False once the command has closed the terminal."""
        ready, _, _ = select.select([self.fd], [], [], max(seconds, 0))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.output += data
        if self.log:
            self.log.write(data)
            self.log.flush()
        return True

    def screen_text(self):
        return ESCAPES.sub(b"", self.output).decode(self.encoding, errors="replace")

    def until(self, text, seconds):
        deadline = time.monotonic() + seconds
        while True:
            found = self.screen_text().find(text, self.seen)
            if found >= 0:
                self.seen = found + len(text)
                return True
            left = deadline - time.monotonic()
            if left <= 0 or not self.read(min(left, 0.5)):
                return False

    def quiet(self, seconds):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            before = len(self.output)
            if not self.read(seconds):
                return True
            if len(self.output) == before:
                return True
        return False

    def sleep(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.read(deadline - time.monotonic()):
            pass

    def send(self, data):
        os.write(self.fd, data)

    def wait_exit(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            self.read(0.2)
        return None

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


def fail(terminal, step, what):
    tail = terminal.screen_text()[-600:]
    print(f"fresh_pty: {step}: {what}; the screen's last text:\n{tail}", file=sys.stderr)
    terminal.stop()
    sys.exit(1)


def main(argv):
    log = None
    if argv[:1] == ["--log"]:
        log = open(argv[1], "ab")
        argv = argv[2:]
    encoding = "cp437"
    if argv[:1] == ["--utf8"]:
        encoding = "utf-8"
        argv = argv[1:]
    if "--" not in argv:
        sys.exit(__doc__)
    split = argv.index("--")
    steps, command = argv[:split], argv[split + 1:]
    terminal = Terminal(command, log, encoding)
    for step in steps:
        kind, _, argument = step.partition(":")
        if kind == "until":
            text, _, seconds = argument.partition(":")
            if not terminal.until(text, float(seconds or 60)):
                fail(terminal, step, "the text did not appear")
        elif kind == "quiet":
            if not terminal.quiet(float(argument)):
                fail(terminal, step, "the output never paused")
        elif kind == "sleep":
            terminal.sleep(float(argument))
        elif kind == "type":
            for character in argument:
                terminal.send(character.encode(terminal.encoding))
                terminal.sleep(0.02)
        elif kind == "key":
            terminal.send(KEYS[argument])
        elif kind == "time":
            print(f"{argument}: {time.monotonic() - terminal.start:.1f} s", flush=True)
        elif kind == "exit":
            code = terminal.wait_exit(60)
            if code != int(argument):
                fail(terminal, step, f"the command ended with {code}")
        else:
            sys.exit(f"fresh_pty: unknown step {step}")
    terminal.stop()


if __name__ == "__main__":
    main(sys.argv[1:])
