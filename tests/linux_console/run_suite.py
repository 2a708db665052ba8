#!/usr/bin/env python3
"""Both programs on the Linux text console of a Debian kernel in QEMU, compared
with their headless runs.

A minimal Debian root file system (mmdebstrap, cached in the build folder and
keyed on what it is made of) and the built programs become the kernel's
initramfs; the guest's first process (guest_init.sh) gives the suite a shell
on a serial line and runs what the suite asks for on tty1, with tty1 as its
controlling terminal. Keys go in by the QEMU monitor's sendkey, the screen
comes back from /dev/vcsa1 (glyph and attribute of every cell) and from the
monitor's screendump (pixels). Each session runs once with the console's
boot font (the VGA BIOS font) and once with a console-setup font loaded
beforehand, as Debian sets one up.

    run_suite.py BUILD_DIR [BOOT...]   (the build folder that holds bin/;
                                        only the boots named, e.g. vgacon,
                                        "fbcon 640x400")

Every check is printed as it is made, PASS or FAIL with what differed; the
exit status is 1 when any failed.
"""
import base64
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cpio_archive  # noqa: E402

# The programs' screen, at the console's top left.
COLUMNS, ROWS = 80, 25


class Geometry:
    """The console's own geometry, measured after each boot and font
    (measure()): its cells (vcsa1), its pixels (screendump), the cell's
    size in pixels from the two, and how its colours become pixels: the
    VGA's 6-bit palette through the attribute map (vgacon) or the 8-bit
    colours themselves (a truecolor framebuffer)."""
    columns, rows = 80, 25
    width, height = 720, 400
    cell_width, cell_height = 9, 16
    framebuffer = False


GEO = Geometry()
# The font console-setup loads on a Debian system in a UTF-8 locale, and
# one of 512 glyphs it offers.
SETUP_FONT = "Lat15-Fixed16"
WIDE_FONT = "Uni2-VGA16"
# A font of 16 by 32 pixels (64 bytes a glyph), which leaves 1024x768 only 64x24 cells.
LARGE_FONT = "Uni2-Terminus32x16"
# The framebuffer console: the bochs DRM driver and what it needs, loaded in
# this order, and the screen sizes it runs at (its own 1024x768, and one the
# kernel's command line asks for).
DRM_MODULES = ["drm", "drm_kms_helper", "ttm", "drm_ttm_helper", "drm_vram_helper", "bochs"]
# The input devices kmscon reads its keys from.
INPUT_MODULES = ["evdev"]
FONT_FOLDER = "/usr/share/consolefonts"
# The attribute controller's map of the 16 text colours to palette entries.
ATTRIBUTE_MAP = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]
STEP_TIMEOUT = 60.0
# A screen that stands this long unchanged is what the program shows for now.
STEADY_SECONDS = 3.0
# The scan lines of a cell that the cursor may light; brightness leaves them out.
CURSOR_LINES = range(13, 16)

# The user-space consoles Debian ships run on the same framebuffer.
ROOTFS_PACKAGES = ["kbd", "kmscon", "fbterm"]
ROOTFS_EXCLUDES = ["/usr/share/man/*", "/usr/share/doc/*", "/usr/share/locale/*", "/usr/share/info/*",
                   "/usr/share/zoneinfo/*", "/usr/lib/x86_64-linux-gnu/gconv/*"]

results = []
# The items console_state.pl prints.
STATE_ITEMS = ("palette", "modes", "font", "unimap")
CODE_PAGE = []  # code -> the character the PC shows, from expected_screens --glyphs


def check(ok, what, detail=""):
    results.append((ok, what))
    print(("PASS " if ok else "FAIL ") + what + ("" if ok or not detail else "\n     " + detail), flush=True)
    return ok


# ---------------------------------------------------------------- the images

def apt_sources():
    """The host's Debian sources, as the mirror for the root file system."""
    texts = []
    for name in ["/etc/apt/sources.list"] + sorted(
            os.path.join("/etc/apt/sources.list.d", f) for f in os.listdir("/etc/apt/sources.list.d")):
        if name.endswith((".list", ".sources")) and os.path.isfile(name):
            text = open(name).read()
            if "debian" in text and any(line.strip() and not line.lstrip().startswith("#")
                                        for line in text.splitlines()):
                texts.append(text)
    if not texts:
        raise SystemExit("no Debian apt sources on this machine for mmdebstrap")
    return texts


def root_file_system(cache):
    """The cached initramfs of the Debian root file system, made when missing."""
    sources = apt_sources()
    arguments = ["--variant=minbase", "--include=" + ",".join(ROOTFS_PACKAGES)] + [
        "--dpkgopt=path-exclude=" + pattern for pattern in ROOTFS_EXCLUDES]
    key = hashlib.sha256("\n".join(arguments + sources).encode()
                         + open(os.path.join(HERE, "cpio_archive.py"), "rb").read()).hexdigest()[:16]
    image = os.path.join(cache, "rootfs-%s.cpio" % key)
    if os.path.exists(image):
        return image
    os.makedirs(cache, exist_ok=True)
    for old in os.listdir(cache):
        if old.startswith("rootfs-"):
            os.remove(os.path.join(cache, old))
    with tempfile.TemporaryDirectory(dir=cache) as scratch:
        listing = os.path.join(scratch, "sources")
        with open(listing, "w") as f:
            f.write("\n".join(text.rstrip("\n") + "\n" for text in sources))
        tar = os.path.join(scratch, "rootfs.tar")
        print("Making the Debian root file system (mmdebstrap) ...", flush=True)
        subprocess.run(["mmdebstrap", "--quiet"] + arguments + ["bookworm", tar, listing], check=True)
        with open(image + ".new", "wb") as out:
            cpio_archive.convert(tar, out)
    os.rename(image + ".new", image)
    return image


def shared_libraries(program):
    """The program's shared libraries as the host's loader finds them, the
    loader itself included."""
    found = []
    for line in subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        path = parts[2] if len(parts) >= 3 and parts[1] == "=>" else parts[0]
        if path.startswith("/") and os.path.exists(path):
            found.append(path)
    return found


def suite_files(build):
    """The initramfs part that the suite adds: the first process, its helper
    scripts, the programs with their libraries (run by the host's loader, so
    the guest needs none of them), and the console-setup font."""
    def file(path, mode=0o100644):
        return open(path, "rb").read(), mode

    entries = [("init", 0o100755, open(os.path.join(HERE, "guest_init.sh"), "rb").read())]
    for folder in ["opt", "opt/suite", "opt/appgen", "opt/appgen/bin", "opt/appgen/lib", "root/run"]:
        entries.append((folder, 0o040755, b""))
    for name in ["tty1_runner.sh", "serial_shell.sh", "console_state.pl"]:
        entries.append(("opt/suite/" + name, 0o100755, open(os.path.join(HERE, name), "rb").read()))
    libraries = {}
    for program in ["crewapp", "zindle"]:
        path = os.path.join(build, "bin", program)
        entries.append(("opt/appgen/bin/" + program, 0o100755, open(path, "rb").read()))
        for library in shared_libraries(path):
            libraries[os.path.basename(library)] = library
    for name, path in sorted(libraries.items()):
        data, _ = file(path)
        entries.append(("opt/appgen/lib/" + name, 0o100755, data))
    loader = [name for name in libraries if name.startswith("ld-linux")][0]
    entries.append(("opt/appgen/run", 0o100755, (
        "#!/bin/sh\n# Runs a program with the libraries it was built with.\n"
        "program=$1; shift\n"
        "exec /opt/appgen/lib/%s --library-path /opt/appgen/lib /opt/appgen/bin/$program \"$@\"\n"
        % loader).encode()))
    entries.append(("usr/share/consolefonts", 0o040755, b""))
    for name in [SETUP_FONT, WIDE_FONT, LARGE_FONT]:
        font = os.path.join(FONT_FOLDER, name + ".psf.gz")
        entries.append(("usr/share/consolefonts/" + name + ".psf.gz", 0o100644, open(font, "rb").read()))
    entries.append(("opt/suite/modules", 0o040755, b""))
    for name in DRM_MODULES + INPUT_MODULES:
        entries.append(("opt/suite/modules/%s.ko" % name, 0o100644, open(kernel_module(name), "rb").read()))
    return entries


def kernel_module(name):
    """A module of the kernel the suite boots, from the host's module tree."""
    folder = "/lib/modules/" + os.path.basename(kernel())[len("vmlinuz-"):]
    for base, _, files in os.walk(folder):
        if name + ".ko" in files:
            return os.path.join(base, name + ".ko")
    raise SystemExit("no %s.ko under %s (linux-image-amd64)" % (name, folder))


def kernel():
    kernels = sorted(f for f in os.listdir("/boot") if f.startswith("vmlinuz-"))
    if not kernels:
        raise SystemExit("no kernel under /boot (linux-image-amd64)")
    return os.path.join("/boot", kernels[-1])


# ----------------------------------------------------------------- the guest

class Guest:
    """One boot of the kernel in QEMU with the suite's shell and monitor."""

    def __init__(self, initramfs, folder, append=""):
        self.folder = folder
        self.monitor_path = os.path.join(folder, "monitor.sock")
        self.shell_path = os.path.join(folder, "shell.sock")
        self.dumps = 0
        self.qemu = subprocess.Popen(
            ["qemu-system-x86_64", "-accel", "tcg", "-m", "1024", "-nodefaults", "-vga", "std",
             "-display", "none", "-no-reboot", "-kernel", kernel(), "-initrd", initramfs,
             "-append", "console=ttyS0 quiet panic=-1 " + append,
             "-serial", "file:" + os.path.join(folder, "boot.log"),
             "-serial", "unix:%s,server=on,wait=off" % self.shell_path,
             "-monitor", "unix:%s,server=on,wait=off" % self.monitor_path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.monitor = self.connect(self.monitor_path)
        self.monitor_reply()
        self.shell = self.connect(self.shell_path)
        self.shell_buffer = b""
        self.commands = 0
        self.runner = "tty1"  # where on_tty1 runs its commands: tty1, or a user-space console
        self.last_state = None  # what state() read last
        # The shell is there once it answers; what was sent before it read
        # may be lost, so it is asked again until it does.
        deadline = time.time() + 120
        while True:
            try:
                self.sh("true", timeout=2)
                break
            except socket.timeout:
                if time.time() > deadline:
                    raise

    def connect(self, path):
        deadline = time.time() + 30
        while True:
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)

    def start_framebuffer_console(self):
        """The bochs DRM driver and the input devices kmscon reads loaded
        (by init_module from perl: the root file system has no kmod), and the framebuffer console, which takes
        the consoles over from vgacon, bound."""
        output, status = self.sh(
            "perl -e 'for (@ARGV) { open(my $f, \"<\", $_) or die \"$_: $!\"; local $/; my $image = <$f>; "
            "my $none = \"\"; syscall(175, $image, length($image), $none) == 0 or die \"$_: $!\" }' %s"
            % " ".join("/opt/suite/modules/%s.ko" % name for name in DRM_MODULES + INPUT_MODULES))
        check(status == 0, "the bochs DRM driver and evdev loaded", output)
        for _ in range(100):
            if self.framebuffer_console():
                break
            time.sleep(0.1)
        check(self.framebuffer_console(), "the framebuffer console bound")

    def framebuffer_console(self):
        """Whether the kernel says the framebuffer console draws the consoles."""
        bound, _ = self.sh("cd /sys/class/vtconsole && for c in vtcon*; do echo $(cat $c/bind) $(cat $c/name); done")
        return any(line.startswith("1 ") and "frame buffer" in line for line in bound.splitlines())

    def close(self):
        try:
            self.monitor.sendall(b"quit\n")
            self.qemu.wait(timeout=10)
        except Exception:
            self.qemu.kill()
            self.qemu.wait()

    def monitor_reply(self):
        reply = b""
        self.monitor.settimeout(60)
        while not reply.endswith(b"(qemu) "):
            chunk = self.monitor.recv(65536)
            if not chunk:
                raise RuntimeError("QEMU's monitor closed")
            reply += chunk
        return reply

    def command(self, text):
        self.monitor.sendall(text.encode() + b"\n")
        return self.monitor_reply()

    def read_shell_until(self, marker, timeout):
        self.shell.settimeout(timeout)
        while marker not in self.shell_buffer:
            chunk = self.shell.recv(65536)
            if not chunk:
                raise RuntimeError("the guest's shell closed")
            self.shell_buffer += chunk
        before, _, self.shell_buffer = self.shell_buffer.partition(marker)
        return before

    def sh(self, command, timeout=60):
        """Runs a command in the guest; its output and exit status. Each
        command has its number, and only the reply that carries it is
        taken: a reply that came late for an earlier one is passed over."""
        self.commands += 1
        number = b"%d" % self.commands
        self.shell.sendall(number + b" " + command.encode() + b"\n")
        self.read_shell_until(b"@@begin " + number + b"\n", timeout)
        output = self.read_shell_until(b"@@done " + number + b" ", timeout)
        status = self.read_shell_until(b"\n", timeout)
        return output.decode(errors="replace"), int(status)

    def on_tty1(self, command):
        """Starts a command on tty1 (it runs in the foreground there), or in
        the user-space console that runs now (self.runner)."""
        self.sh("rm -f /run/{0}.status; echo {1} >/run/{0}.fifo".format(self.runner, shell_quote(command)))

    def tty1_status(self):
        output, status = self.sh("cat /run/%s.status 2>/dev/null" % self.runner)
        return int(output) if status == 0 and output.strip() else None

    def wait_tty1(self, timeout=STEP_TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            status = self.tty1_status()
            if status is not None:
                return status
            time.sleep(0.05)
        return None

    def vcsa(self, state=None):
        """Cursor column and row (1-based) and the console's cells, glyph
        index and attribute by turns. Under a font of 512 glyphs the console
        holds bit 8 of the glyph in bit 0 of the attribute byte and the
        colours a bit higher, without blink: each cell is read back to a
        glyph and the attribute of a 256-glyph font."""
        output, status = self.sh("base64 -w0 /dev/vcsa1")
        data = base64.b64decode(output.strip())
        raw = data[4:4 + 2 * data[0] * data[1]]
        # A font of another size gives the console other cells on the same pixels.
        GEO.rows, GEO.columns = data[0], data[1]
        GEO.cell_width, GEO.cell_height = GEO.width // GEO.columns, GEO.height // GEO.rows
        cells = list(raw)
        if int((state or self.state())["font"].split()[2]) > 256:
            for i in range(0, len(raw), 2):
                glyph, attribute = raw[i], raw[i + 1]
                cells[i] = glyph | (attribute & 1) << 8
                cells[i + 1] = (attribute >> 1) & 15 | ((attribute >> 5) & 7) << 4
        return data[2] + 1, data[3] + 1, cells

    def measure(self):
        """The console's geometry as it is now (GEO)."""
        output, _ = self.sh("base64 -w0 /dev/vcsa1")
        data = base64.b64decode(output.strip())
        GEO.rows, GEO.columns = data[0], data[1]
        path = os.path.join(self.folder, "dump.ppm")
        self.command("screendump " + path)
        GEO.width, GEO.height = (int(v) for v in open(path, "rb").read().split(b"\n", 3)[1].split())
        GEO.cell_width, GEO.cell_height = GEO.width // GEO.columns, GEO.height // GEO.rows
        GEO.framebuffer = self.framebuffer_console()
        return "%dx%d cells of %dx%d pixels on %dx%d, %s" % (
            GEO.columns, GEO.rows, GEO.cell_width, GEO.cell_height, GEO.width, GEO.height,
            "the framebuffer console" if GEO.framebuffer else "the VGA text console")

    def state(self):
        """What a program must give back: palette, modes, font, Unicode map,
        termios. An item the reader could not read is missing, with the
        reader's message under "unread", so that a check on it fails."""
        # An ioctl the console refuses for a moment (KDFONTOP while it is
        # busy on a slow emulated machine) is asked again, a few times.
        for attempt in range(5):
            output, status = self.sh("perl /opt/suite/console_state.pl /dev/tty1")
            lines = output.strip().splitlines()
            state = dict(line.split(" ", 1) for line in lines if line.split(" ", 1)[0] in STATE_ITEMS)
            if status == 0 and all(key in state for key in STATE_ITEMS):
                break
            state["unread"] = "status %d: %s" % (status, " | ".join(
                line[:80] for line in lines if line.split(" ", 1)[0] not in STATE_ITEMS))
            time.sleep(0.5)
        state["stty"] = self.sh("stty -a -F /dev/tty1")[0].strip()
        self.last_state = state
        return state

    def screendump(self):
        """The screen's pixels, 3 bytes each, or None in a mode of another size."""
        path = os.path.join(self.folder, "dump.ppm")
        self.command("screendump " + path)
        data = open(path, "rb").read()
        header = data.split(b"\n", 3)
        if header[1] != b"%d %d" % (GEO.width, GEO.height):
            return None
        return header[3]

    def keys(self, script):
        for key in sendkey_names(script):
            self.command("sendkey %s 20" % key)


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


# A key script's keys as QEMU's key names on a US keyboard.
NAMED_KEYS = {"enter": "ret", "esc": "esc", "bs": "backspace", "tab": "tab", "up": "up", "down": "down",
              "left": "left", "right": "right", "home": "home", "end": "end", "pgup": "pgup",
              "pgdn": "pgdn", "ins": "insert", "del": "delete", "f1": "f1", "alt-a": "alt-a"}
PUNCTUATION = {" ": "spc", "-": "minus", "=": "equal", ".": "dot", ",": "comma", "/": "slash",
               ";": "semicolon", "'": "apostrophe", "[": "bracket_left", "]": "bracket_right",
               "\\": "backslash", "`": "grave_accent"}
SHIFTED = {"!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8", "(": "9",
           ")": "0", "_": "minus", "+": "equal", ">": "dot", "<": "comma", "?": "slash", ":": "semicolon",
           '"': "apostrophe", "{": "bracket_left", "}": "bracket_right", "|": "backslash", "~": "grave_accent"}


def sendkey_names(script):
    names, i = [], 0
    while i < len(script):
        c = script[i]
        if script.startswith("<<", i):
            names.append("shift-comma")
            i += 2
        elif c == "<":
            end = script.index(">", i)
            name = script[i + 1:end]
            if name.startswith("ctrl-"):
                names.append("ctrl-" + name[5:])
            else:
                names.append(NAMED_KEYS[name])
            i = end + 1
        else:
            if c.isalpha() and c.isupper():
                names.append("shift-" + c.lower())
            elif c.isalnum():
                names.append(c)
            elif c in PUNCTUATION:
                names.append(PUNCTUATION[c])
            else:
                names.append("shift-" + (PUNCTUATION.get(SHIFTED[c]) or SHIFTED[c]))
            i += 1
    return names


# --------------------------------------------------------- expected screens

class Expected:
    def __init__(self, fields, cells, palette, columns=COLUMNS, rows=ROWS):
        self.fields = fields
        self.columns, self.rows = columns, rows
        self.colours = None  # the 16 colours' pixels by PC colour, where not from the palette
        self.cells = bytes.fromhex(cells)
        self.palette = bytes.fromhex(palette)
        self.column, self.row, self.cursor_shown = int(fields[-3]), int(fields[-2]), fields[-1] == "1"


def headless_run(build, program, keys, timed=()):
    """The pauses of the headless run of the keys and its end (the read that
    found no key, or the program's end)."""
    folder = tempfile.mkdtemp(prefix="linux-console-headless-")
    try:
        arguments = [os.path.join(build, "bin", "expected_screens"), program, keys, folder]
        for at, script in timed:
            arguments += [str(at), script]
        output = subprocess.run(arguments, check=True, capture_output=True, text=True).stdout
    finally:
        shutil.rmtree(folder)
    pauses, end = [], None
    for line in output.splitlines():
        parts = line.split()
        screen = Expected(parts[:-2], parts[-2], parts[-1])
        if parts[0] == "pause":
            pauses.append(screen)
        else:
            end = screen
    return pauses, end


# ---------------------------------------------------------------- comparing

def font_of(state):
    """Glyph index -> its 16 rows, from a font line of console_state.pl."""
    width, height, count, glyphs = state["font"].split()
    data = bytes.fromhex(glyphs)
    stride = (int(width) + 7) // 8 * 32
    if len(data) != int(count) * stride:
        raise RuntimeError("a font of %s glyphs %s pixels wide in %d bytes" % (count, width, len(data)))
    return [data[i * stride:i * stride + int(height)] for i in range(int(count))]


def characters_of(state):
    """Glyph index -> the characters the console's Unicode map shows with it."""
    pairs = bytes.fromhex(state["unimap"])
    shows = {}
    for k in range(0, len(pairs), 4):
        unicode, glyph = int.from_bytes(pairs[k:k + 2], "little"), int.from_bytes(pairs[k + 2:k + 4], "little")
        shows.setdefault(glyph, set()).add(unicode)
    return shows


def code_page(build):
    """Code -> the character the PC shows for it."""
    output = subprocess.run([os.path.join(build, "bin", "expected_screens"), "--glyphs"], check=True,
                            capture_output=True, text=True).stdout
    return [int(value, 16) for value in output.split()]


def differences(shown, expected, state, limit=4):
    """The cells whose glyph or attribute differ: how many, and the first
    few of each kind. A glyph is right when the console's Unicode map gives
    it the character the PC shows for the code."""
    if len(shown) < 2 * COLUMNS * ROWS or GEO.columns < COLUMNS or GEO.rows < ROWS:
        # A console smaller than the screen (a font the program has not yet replaced).
        return COLUMNS * ROWS, "the console has %dx%d cells" % (GEO.columns, GEO.rows)
    glyphs, attributes = [], []
    shows = characters_of(state)
    for i in range(COLUMNS * ROWS):
        at = i // COLUMNS * GEO.columns + i % COLUMNS
        glyph, attribute = shown[2 * at], shown[2 * at + 1]
        want_char, want_attribute = expected.cells[2 * i], expected.cells[2 * i + 1]
        where = "(%d,%d)" % (i % COLUMNS + 1, i // COLUMNS + 1)
        if CODE_PAGE[want_char] not in shows.get(glyph, ()):
            glyphs.append("%s glyph %d for code %d" % (where, glyph, want_char))
        if attribute != want_attribute:
            attributes.append("%s attribute %02x for %02x" % (where, attribute, want_attribute))
    summary = "%d glyphs wrong: %s; %d attributes wrong: %s" % (
        len(glyphs), ", ".join(glyphs[:limit]), len(attributes), ", ".join(attributes[:limit]))
    return len(glyphs) + len(attributes), summary


def c6_to_8(value):
    """A 6-bit palette component as the VGA's digital-to-analogue converter shows it in QEMU."""
    value &= 0x3f
    return (value << 2) | ((value & 1) << 1) | (value & 1)


def scale_6_to_8(value):
    """A 6-bit palette component as the programs send it to a console of 8-bit colours, rounded."""
    return ((value & 0x3f) * 255 + 31) // 63


def render(expected, font):
    """The pixels the console shows for the expected screen in a font: its
    glyphs, on the VGA with the ninth column that QEMU repeats (codes
    B0h-DFh; a real adapter repeats C0h-DFh), its colours through the
    palette; the console's cells beyond the screen blank. Blinking cells and
    the cursor are left out."""
    scale = scale_6_to_8 if GEO.framebuffer else c6_to_8
    colours = expected.colours or []
    for c in range(len(colours), 16):
        entry = ATTRIBUTE_MAP[c] * 3
        colours.append(bytes(scale(v) for v in expected.palette[entry:entry + 3]))
    WIDTH, HEIGHT, CELL_WIDTH, CELL_HEIGHT = GEO.width, GEO.height, GEO.cell_width, GEO.cell_height
    ninth = CELL_WIDTH == 9
    pixels = bytearray(WIDTH * HEIGHT * 3)
    mask = bytearray(b"\1" * (WIDTH * HEIGHT))
    for row in range(expected.rows):
        for column in range(expected.columns):
            i = row * expected.columns + column
            code, attribute = expected.cells[2 * i], expected.cells[2 * i + 1]
            skip = attribute & 0x80 or (expected.cursor_shown and (column + 1, row + 1) ==
                                        (expected.column, expected.row))
            fg, bg = colours[attribute & 15], colours[(attribute >> 4) & 7]
            glyph = font[code]
            for y in range(CELL_HEIGHT):
                bits = glyph[y] << 1 | (glyph[y] & 1 if ninth and 0xB0 <= code <= 0xDF else 0)
                base = (row * CELL_HEIGHT + y) * WIDTH + column * CELL_WIDTH
                for x in range(CELL_WIDTH):
                    p = base + x
                    mask[p] = 0 if skip else 1
                    pixels[3 * p:3 * p + 3] = fg if bits >> (8 - x) & 1 else bg
    return pixels, mask


def pixel_differences(dump, expected, font):
    WIDTH, CELL_WIDTH, CELL_HEIGHT = GEO.width, GEO.cell_width, GEO.cell_height
    if dump is None:
        return "the screen is not in its %dx%d mode" % (GEO.width, GEO.height)
    wanted, mask = render(expected, font)
    if dump == bytes(wanted):
        return ""
    wrong = {}
    for p in range(GEO.width * GEO.height):
        if mask[p] and dump[3 * p:3 * p + 3] != wanted[3 * p:3 * p + 3]:
            cell = ((p % WIDTH) // CELL_WIDTH + 1, (p // WIDTH) // CELL_HEIGHT + 1)
            wrong.setdefault(cell, (dump[3 * p:3 * p + 3].hex(), wanted[3 * p:3 * p + 3].hex()))
    if not wrong:
        return ""
    sample = ["(%d,%d) %s for %s" % (c + v) for c, v in list(wrong.items())[:5]]
    return "%d cells differ: %s" % (len(wrong), "; ".join(sample))


def brightness(dump):
    """The sum of the pixel values, without the scan lines of a blinking cursor."""
    if dump is None:
        return 0
    line = 3 * GEO.width
    return sum(sum(dump[y * line:(y + 1) * line]) for y in range(GEO.height)
               if y % GEO.cell_height not in CURSOR_LINES)


# ----------------------------------------------------------------- sessions

class Session:
    def __init__(self, guest, build, program, label, pc_font):
        self.guest, self.build, self.program, self.label, self.pc_font = guest, build, program, label, pc_font
        self.keys = ""
        self.run_state = None  # the console's state at the last look while the program ran

    def wait_for(self, expected, what, timeout=STEP_TIMEOUT, after_end=False, alternatives=()):
        """Waits until the console shows the screen (or one of the
        alternatives); gives up when the time is up or the console has shown
        the same other screen for a while. The last screen, which stays
        after the end while the user's font comes back, is held to the font
        the program showed it in. The screen shown, or the nearest."""
        deadline = time.time() + timeout
        last, since = None, time.time()
        # The console's state is read again only when the cells are decided
        # (reading it takes several times as long as the cells), and the
        # cells are first taken with the state read last: where the font,
        # map or modes changed meanwhile, the cells are looked at again.
        # Cells that differ and stand for a second look are also looked at
        # with the state read again, once.
        now = self.guest.last_state or self.guest.state()
        asked = False
        while True:
            column, row, cells = self.guest.vcsa(now)
            state = self.run_state if after_end and self.run_state else now
            (count, summary), shown = min(((differences(cells, screen, state), screen)
                                           for screen in [expected] + list(alternatives)),
                                          key=lambda found: found[0][0])
            standing = cells == last
            if not standing:
                last, since, asked = cells, time.time(), False
            if count == 0 or time.time() > min(deadline, since + STEADY_SECONDS) or (standing and not asked):
                asked = True
                fresh = self.guest.state()
                if fresh != now:
                    now = fresh
                    if time.time() < deadline + STEADY_SECONDS:
                        continue
                    count, summary = 1, "the console's state kept changing; " + summary
                    break
                if count == 0 or time.time() > min(deadline, since + STEADY_SECONDS):
                    break
            time.sleep(0.1)
        if not after_end:
            self.run_state = now
        check(count == 0, "%s: %s: %s, every glyph and attribute" % (self.label, self.program, what), summary)
        return shown if count == 0 else None

    def press(self, keys, what, pixels=False):
        self.keys += keys
        _, expected = headless_run(self.build, self.program, self.keys)
        self.guest.keys(keys)
        ok = self.wait_for(expected, what)
        if ok and pixels:
            check_pixels(self.guest, expected, self.pc_font, "%s: %s: %s" % (self.label, self.program, what))
        return expected


def check_pixels(guest, expected, pc_font, what, frames=()):
    """The screen's pixels: the expected cells drawn in the font the console
    has loaded now, in the expected colours. For a screen that moves on by
    itself (the closing screen's key prompt), any of its frames."""
    font = font_of(guest.state())
    dump = guest.screendump()
    detail = pixel_differences(dump, expected, font)
    pictures = {frame.cells + frame.palette: frame for frame in frames}
    for frame in pictures.values():
        if not detail:
            break
        detail = detail if pixel_differences(dump, frame, font) else ""
    check(detail == "", what + ", every pixel", detail)


SHELL_TEXT = ("printf '\\033[0m\\033[H\\033[J'; echo 'root@debian:~# ls --color=always /opt /usr'; "
              "ls --color=always /opt /usr; printf '\\033[1;33mroot\\033[0m@debian:~# '")


def show_shell_text(guest):
    guest.on_tty1(SHELL_TEXT)
    guest.wait_tty1()


def fade_samples(guest, until, seconds):
    """Screendumps as fast as the monitor gives them, each with its time,
    until until(dump) or the time is up; the one that met until is left out."""
    samples, began = [], time.time()
    while time.time() < began + seconds:
        dump = guest.screendump()
        if dump is not None and until(dump):
            break
        samples.append((time.time() - began, dump))
    return samples


def levels_of(samples):
    """The brightness of each sample with its time, runs of the same one taken once."""
    levels = []
    for at, dump in samples:
        level = brightness(dump)
        if not levels or levels[-1][1] != level:
            levels.append((at, level))
    return levels


def check_fade(levels, start, what):
    """A fade from start to black: darker at each change, through several
    steps between, and black at the end."""
    values = [level for _, level in levels]
    # The fade starts from the last sample as bright as the start or
    # brighter: the start-up exchange's measuring character, caught by a
    # screendump before the fade, only adds light.
    i = max((k for k, level in enumerate(values) if level >= start), default=0)
    run = levels[i:]
    black = next((k for k, (_, level) in enumerate(run) if level == 0), None)
    falling = run[:black + 1] if black is not None else run
    steady = all(b[1] < a[1] for a, b in zip(falling, falling[1:]))
    seen = ", ".join("%.2fs %.2f%%" % (at, 100.0 * level / max(start, 1)) for at, level in run[:24] + run[24:][-8:])
    check(black is not None, what + ": reaches black", "brightness seen: " + seen)
    check(steady and len(falling) >= 5, what + ": darkens step by step", "brightness seen: " + seen)


def black_rows(dump, first, last):
    """Whether the rows (1-based) show nothing."""
    band = 3 * GEO.width * GEO.cell_height
    return dump[band * (first - 1):band * last].count(0) == band * (last - first + 1)


def cursor_visible(guest, column, row):
    """The cursor's scan lines lit in one of the screendumps over a whole
    blink period (QEMU turns the phase at a screendump once 266 ms passed)."""
    for _ in range(8):
        dump = guest.screendump()
        if dump is not None:
            WIDTH = GEO.width
            x0, y0 = (column - 1) * GEO.cell_width, (row - 1) * GEO.cell_height
            lit = any(dump[3 * ((y0 + y) * WIDTH + x0 + x):3 * ((y0 + y) * WIDTH + x0 + x) + 3] != b"\0\0\0"
                      for y in CURSOR_LINES for x in range(8))
            if lit:
                return True
        time.sleep(0.1)
    return False


def without_cursor(dump):
    """A screendump without the scan lines a blinking cursor may light."""
    line = 3 * GEO.width
    return b"".join(dump[y * line:(y + 1) * line] for y in range(GEO.height)
                    if y % GEO.cell_height not in CURSOR_LINES)


def shell_screen(guest):
    """The shell's text shown afresh: what the console's state makes of it."""
    show_shell_text(guest)
    return guest.state(), guest.screendump()


def check_given_back(guest, before, label, way, column=None, row=None):
    """After the end: the console as the shell left it, and the shell's text,
    printed again, looks as it did before (its colours, font and map in use)."""
    before_state, before_dump = before
    after = guest.state()
    c, r, cells = guest.vcsa(after)
    if column is not None:
        check((c, r) == (column, row), "%s: after %s: the cursor at (%d,%d)" % (label, way, column, row),
              "it is at (%d,%d)" % (c, r))
    attribute = cells[2 * ((r - 1) * GEO.columns + c - 1) + 1]
    check(attribute & 15 != (attribute >> 4) & 7 and cursor_visible(guest, c, r),
          "%s: after %s: the shell's cursor shows" % (label, way),
          "the cell under it has attribute %02x" % attribute)
    _, again = shell_screen(guest)
    check(again is not None and without_cursor(again) == without_cursor(before_dump),
          "%s: after %s: the shell's text looks as before, pixel for pixel" % (label, way))
    before = before_state
    for state, when in [(before, "before"), (after, "after")]:
        check("unread" not in state, "%s: after %s: the console's state read %s the run" % (label, way, when),
              state.get("unread", ""))
    for item, name in [("palette", "the default colour map (GIO_CMAP)"), ("font", "the font"), ("unimap", "the Unicode map"),
                       ("modes", "the keyboard, meta and display modes"), ("stty", "the terminal settings")]:
        was, now = before.get(item), after.get(item)
        if was is None or now is None:
            check(False, "%s: after %s: %s as before" % (label, way, name), "it could not be read")
            continue
        first = next((i for i, (a, b) in enumerate(zip(was, now)) if a != b), min(len(was), len(now)))
        check(now == was, "%s: after %s: %s as before" % (label, way, name),
              "from character %d: before %s, after %s" % (first, was[first:first + 40], now[first:first + 40]))


# The console's colour order to the PC's.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]


def check_reading(guest, build, label, pc_font):
    """The suite's own reading holds: the shell's screen as vcsa1, the loaded
    font and the console's colours say, drawn by render(), is what
    screendump shows."""
    show_shell_text(guest)
    state = guest.state()
    column, row, cells = guest.vcsa(state)
    colours = bytes.fromhex(state["palette"])
    palette = bytearray(768)
    for ansi in range(16):
        entry = ATTRIBUTE_MAP[ANSI_TO_PC[ansi]] * 3
        palette[entry:entry + 3] = bytes(v >> 2 for v in colours[3 * ansi:3 * ansi + 3])
    shown = Expected(["shown", str(column), str(row), "1"], "", palette.hex(), GEO.columns, GEO.rows)
    shown.cells = cells
    if GEO.framebuffer:
        # A truecolor framebuffer shows the console's 8-bit colours as they are.
        shown.colours = [colours[3 * ANSI_TO_PC[pc]:3 * ANSI_TO_PC[pc] + 3] for pc in range(16)]
    detail = pixel_differences(guest.screendump(), shown, font_of(state))
    check(detail == "", "%s: the shell's screen drawn from vcsa1 and the colour map is what screendump shows"
          % label, detail)


# A theme: the 16 colours in ANSI order, each component turned about.
THEME = bytes((0x13 + 0x29 * i) & 0xff for i in range(48))


def zindle_quick_abort(guest, build, label):
    """zindle started and ended at once by Alt+A in its form."""
    session = Session(guest, build, "zindle", label, None)
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")
    _, form = headless_run(build, "zindle", "")
    session.wait_for(form, "the form")
    guest.keys("<alt-a>")
    check(guest.wait_tty1() == 0, "%s: zindle: exit code 0 after Alt+A" % label)


def colours_back(guest, build, label, pc_font):
    """The user's colours after the end, in pixels: a theme set by PIO_CMAP
    (setvtrgb) comes back as it was; one set on the console by ESC ] P,
    which no ioctl reads, gives way to the default colours, as the README
    says."""
    default = guest.state()["palette"]
    set_map = "perl -e 'open(my $t, \"<\", \"/dev/tty1\") or die; my $map = pack(\"H*\", \"%s\"); ioctl($t, 0x4B71, $map) or die \"PIO_CMAP: $!\"'"
    output, status = guest.sh(set_map % THEME.hex())
    check(status == 0, "%s: a theme set by PIO_CMAP" % label, output)
    before = shell_screen(guest)
    zindle_quick_abort(guest, build, label)
    check_given_back(guest, before, label + ", a theme set by PIO_CMAP", "zindle's abort")
    guest.sh(set_map % default)

    theme = "".join("\\033]P%x%s" % (k, THEME[3 * k:3 * k + 3].hex()) for k in range(16))
    guest.on_tty1("printf '%s'" % theme)
    guest.wait_tty1()
    zindle_quick_abort(guest, build, label)
    # The shell's text shown afresh, in the console's default colours.
    check_reading(guest, build, label + ", after a theme set by ESC ] P and zindle's abort: the default colours",
                  pc_font)
    guest.on_tty1("printf '\\033]R'")
    guest.wait_tty1()


def zindle_save(guest, build, label, pc_font):
    before = shell_screen(guest)
    shell_dump = before[1]
    start = brightness(shell_dump)
    session = Session(guest, build, "zindle", label, pc_font)
    _, form = headless_run(build, "zindle", "")
    guest.sh("rm -rf /root/run/*")
    # The shell's text goes dark while nothing else is lit, then the form.
    lit_set = {p for p in range(GEO.width * GEO.height) if shell_dump[3 * p:3 * p + 3] != b"\0\0\0"}
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")

    # Many pixels lit that the shell left dark: the form (the start-up
    # exchange's one measuring character does not count).
    def form_shows(dump):
        return sum(1 for p in range(0, GEO.width * GEO.height, 5)
                   if p not in lit_set and dump[3 * p:3 * p + 3] != b"\0\0\0") > 1000
    samples = fade_samples(guest, form_shows, 20)
    check_fade(levels_of(samples), start, "%s: zindle: the start fade over the shell's text" % label)

    session.wait_for(form, "the form after the start fade")
    check_pixels(guest, form, pc_font, "%s: zindle: the form after the start fade" % label)
    run_font = font_of(guest.state())
    differ = [code for code in range(256) if run_font[code] != pc_font[code]]
    print("NOTE %s: the font on the console during the run differs from the VGA BIOS font in %d glyphs: %s"
          % (label, len(differ), differ[:40]), flush=True)
    for keys, what in [("Quill", "the handle in field 1"), ("<enter>", "field 2 current"),
                       ("Jorn Vale", "the name in field 2"), ("<down>", "field 3 current"),
                       ("555-014-2871", "field 3 filled, field 4 current"), ("<up>", "field 3 current again"),
                       ("<esc>", "the abbreviation prompt after Esc"), ("Qv", "the abbreviation")]:
        session.press(keys, what, pixels=keys in ("Quill", "Qv"))

    pauses, end = headless_run(build, "zindle", session.keys + "<enter>")
    guest.keys("<enter>")
    prompt = [p for p in pauses if p.fields[1] == "2000"][0]
    session.wait_for(prompt, "the form and the prompt in the pause after the save")
    full = brightness(guest.screendump())

    # The upload screen: a few lines at the top, nothing below them.
    def upload_shows(dump):
        return not black_rows(dump, 1, 3) and black_rows(dump, 7, ROWS)
    samples = fade_samples(guest, upload_shows, 20)
    check_fade(levels_of(samples), full, "%s: zindle: the end fade" % label)
    status = guest.wait_tty1()
    check(status == 0, "%s: zindle: exit code 0 after the save" % label, "exit code %s" % status)
    session.wait_for(end, "the upload screen at the end", timeout=5, after_end=True)
    check_pixels(guest, end, pc_font, "%s: zindle: the upload screen at the end" % label)
    output, _ = guest.sh("ls /root/run")
    check(output.split() == ["Qv-velm.app"], "%s: zindle: the application file written" % label, output)
    check_given_back(guest, before, label, "zindle's save", end.column, end.row)


def zindle_abort(guest, build, label, pc_font):
    before = shell_screen(guest)
    session = Session(guest, build, "zindle", label, pc_font)
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")
    _, form = headless_run(build, "zindle", "")
    session.wait_for(form, "the form")
    session.press("Quill", "the handle in field 1")
    _, end = headless_run(build, "zindle", session.keys + "<alt-a>")
    guest.keys("<alt-a>")
    status = guest.wait_tty1()
    check(status == 0, "%s: zindle: exit code 0 after Alt+A" % label, "exit code %s" % status)
    session.wait_for(end, "the abort message at the end", timeout=5, after_end=True)
    check_given_back(guest, before, label, "zindle's abort", end.column, end.row)


def zindle_terminated(guest, build, label, pc_font):
    """Ended by SIGTERM in the form: the console given back all the same."""
    before = shell_screen(guest)
    session = Session(guest, build, "zindle", label, pc_font)
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")
    _, form = headless_run(build, "zindle", "")
    session.wait_for(form, "the form")
    guest.sh("for p in /proc/[0-9]*; do grep -q bin/zindle $p/cmdline 2>/dev/null && kill -TERM ${p#/proc/}; done")
    status = guest.wait_tty1()
    check(status == 128 + 15, "%s: zindle: ended by SIGTERM" % label, "exit status %s" % status)
    check_given_back(guest, before, label, "SIGTERM")


def zindle_large_font(guest, build, label, pc_font):
    """A font that leaves the console fewer cells than 80x25: the program
    shows its screen in the PC font, a stop gives the user's font back as
    it was (its glyphs of 64 bytes), and at the end the PC font stays so the
    last screen stands whole, as the README says."""
    label = "%s, %s" % (label, LARGE_FONT)
    guest.on_tty1("setfont " + LARGE_FONT)
    check(guest.wait_tty1() == 0, "%s: loaded" % label)
    user = guest.state()
    print("-- %s: %s" % (label, guest.measure()), flush=True)
    session = Session(guest, build, "zindle", label, pc_font)
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")
    _, form = headless_run(build, "zindle", "")
    session.wait_for(form, "the form in the PC font")
    guest.keys("<ctrl-z>")
    stopped = None
    for _ in range(50):
        stopped = guest.state()
        if stopped.get("font") == user.get("font"):
            break
        time.sleep(0.1)
    check("font" in user and stopped.get("font") == user.get("font"),
          "%s: zindle: stopped by Ctrl+Z: the user's font as it was" % label,
          "before: %s; stopped: %s; %s" % (user.get("font", "")[:40], stopped.get("font", "")[:40],
                                            guest.sh("for p in /proc/[0-9]*; do grep -q bin/zindle $p/cmdline 2>/dev/null && cut -d' ' -f1-3 $p/stat; done")[0]))
    guest.sh("for p in /proc/[0-9]*; do grep -q bin/zindle $p/cmdline 2>/dev/null && kill -CONT ${p#/proc/}; done")
    session.wait_for(form, "the form again after SIGCONT")
    _, end = headless_run(build, "zindle", "<alt-a>")
    guest.keys("<alt-a>")
    check(guest.wait_tty1() == 0, "%s: zindle: exit code 0 after Alt+A" % label)
    after = guest.state()
    size = guest.measure()
    check(font_of(after) == font_of(session.run_state) and GEO.columns >= COLUMNS and GEO.rows >= ROWS,
          "%s: zindle: after the end the PC font stays" % label, size)
    session.wait_for(end, "the abort message at the end, whole", timeout=5, after_end=True)


def zindle_esc_then_letter(guest, build, label, pc_font):
    """Esc, then a in a read of its own: Esc saves and a is typed, as the keyboard sends them apart."""
    show_shell_text(guest)
    session = Session(guest, build, "zindle", label, pc_font)
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")
    _, form = headless_run(build, "zindle", "")
    session.wait_for(form, "the form")
    session.keys = "<esc>a"
    _, expected = headless_run(build, "zindle", session.keys)
    guest.keys("<esc>")
    time.sleep(0.01)
    guest.keys("a")
    session.wait_for(expected, "Esc then a a moment apart: the abbreviation prompt with a")
    guest.keys("<ctrl-c>")
    guest.wait_tty1()


def closing_ends(build, keys, pauses):
    """The last screens crewapp may leave where a space ends its closing
    screen, one for each frame of the prompt the key may come in."""
    ends = {}
    for frame in [p for p in pauses if p.fields[1] == "200"]:
        _, end = headless_run(build, "crewapp", keys, [(int(frame.fields[2]) + 1, " ")])
        ends.setdefault(end.cells, end)
    return list(ends.values())


def crewapp_to_closing(guest, build, label, pc_font, key_ends_it=True):
    """crewapp ended by Ctrl+C in its questions, then run to its closing
    screen, which a space ends (or, with key_ends_it false, its 20 seconds)."""
    before = shell_screen(guest)
    session = Session(guest, build, "crewapp", label, pc_font)
    guest.on_tty1("cd /root/run && /opt/appgen/run crewapp")
    _, menu = headless_run(build, "crewapp", "")
    session.wait_for(menu, "the title art and the menu")
    check_pixels(guest, menu, pc_font, "%s: crewapp: the title art and the menu" % label)
    session.press("<down>", "the bar on distro")
    session.press("<up>", "the bar back on artist")
    session.press("<enter>", "the first artist question")
    session.press("Vexa", "the answer in its field", pixels=True)
    session.press("<enter>", "the name question")
    # Ctrl+C ends the run at once with 255.
    guest.keys("<ctrl-c>")
    status = guest.wait_tty1()
    check(status == 255, "%s: crewapp: exit code 255 after Ctrl+C" % label, "exit code %s" % status)
    check_given_back(guest, before, label, "crewapp's Ctrl+C")

    before = shell_screen(guest)
    session = Session(guest, build, "crewapp", label, pc_font)
    guest.on_tty1("cd /root/run && /opt/appgen/run crewapp")
    session.wait_for(menu, "the title art and the menu")
    session.press("<up>", "the bar on exit")
    pauses, end = headless_run(build, "crewapp", session.keys + "<enter>")
    guest.keys("<enter>")
    frames = [p for p in pauses if p.fields[1] == "200"]
    session.wait_for(frames[0], "the closing screen's first frame")
    check_pixels(guest, frames[0], pc_font, "%s: crewapp: the closing screen" % label, frames)
    ends = [end]
    if key_ends_it:
        ends = closing_ends(build, session.keys + "<enter>", pauses)
        guest.keys(" ")
    status = guest.wait_tty1(timeout=90)
    check(status == 0, "%s: crewapp: exit code 0 after the closing screen%s" % (
        label, ", ended by a space" if key_ends_it else ""), "exit code %s" % status)
    shown = session.wait_for(ends[0], "the last screen at the end", timeout=5, after_end=True,
                             alternatives=ends[1:]) or end
    check_given_back(guest, before, label, "crewapp's closing screen", shown.column, shown.row)


def crewapp_to_closing_in_time(guest, build, label, pc_font):
    """crewapp's closing screen left to end by itself."""
    crewapp_to_closing(guest, build, label, pc_font, key_ends_it=False)


# ------------------------------------------------------ user-space consoles

# Debian's user-space consoles, each started from tty1 on the framebuffer
# with the suite's runner on its pseudo-terminal, and what the programs make
# of it. fbterm (on tty1, drawing on fb0 as the framebuffer console did)
# answers the device attributes as the Linux console does and names itself
# TERM=linux: the programs speak the Linux console's language with its
# palette, ESC ] P, which fbterm shows only in what it draws afterwards, so
# each colour change is followed by the redraw; the fades show step by step,
# as far as fbterm keeps up: on the emulated processor its redraw of every
# cell takes longer than a frame, the program leaves out the steps that the
# busy line cannot take, and fbterm draws the last ones together with the
# screen that follows, so its fades darken step by step but are not seen
# reach black.
# kmscon (on tty2, in the mode its DRM device prefers, with its built-in
# 8x16 font) names itself xterm-256color and answers no colour query: the
# cells carry the nearest of 256 colours and the fades are repainted in them,
# a step at times a little brighter than the one before, and the shell's
# screen, which the program never had, goes at once. Neither has a
# /dev/vcsa of its own: their screens are read from the pixels, each cell
# drawn with the glyph the console itself shows for its character (Atlas).
# That holds pixel for pixel for kmscon's 8x16 font; fbterm draws DejaVu
# Sans Mono antialiased, its glyphs reaching into the next cell by a pixel
# in some runs and not in others, so of fbterm's pixels only its colours
# are held, which must be the VGA's exactly.
USER_SPACE_CONSOLES = [
    ("fbterm", "fbterm -- /bin/sh /opt/suite/tty1_runner.sh fbterm", "linux", True, False),
    ("kmscon", "kmscon --vt=2 --switchvt --font-engine=unifont --no-reset-env --login -- "
               "/bin/sh /opt/suite/tty1_runner.sh kmscon", "xterm-256color", False, True),
]
# How far a colour a console shows may be from the VGA's: none where the
# programs set its palette, the nearest of 256 colours otherwise.
PALETTE_TOLERANCE, NEAREST_TOLERANCE = 0, 40


class Atlas:
    """The glyphs a user-space console draws for the PC's 256 characters,
    read from its own pixels: each cell's coverage (0-255) of its pen, as
    the character shows in the console's dark colours (SGR 37) and in its
    bright ones (SGR 1;37). The colours it shows may be as far from the
    VGA's as the tolerance; cells: each cell's pixels held to its glyph."""

    def __init__(self, guest, tolerance, cells):
        self.guest, self.tolerance, self.cells_held = guest, tolerance, cells
        per_row = 64
        lines = ["\033[0m\033[H\033[J"]
        for bold, first in [(0, 1), (1, 5)]:
            for r in range(4):
                lines.append("\033[%d;1H\033[%s37m" % (first + r, "1;" if bold else "0;") + "".join(
                    chr(CODE_PAGE[code]) if CODE_PAGE[code] >= 0x20 else " "
                    for code in range(r * per_row, (r + 1) * per_row)))
        lines.append("\033[0m\033[20;1H")
        text = "".join(lines).encode()
        guest.sh("echo %s | base64 -d >/run/atlas.txt" % base64.b64encode(text).decode())
        guest.on_tty1("cat /run/atlas.txt; sleep 1")
        guest.wait_tty1()
        dump = guest.screendump()
        self.cells = {}
        for bold, first in [(0, 1), (1, 5)]:
            half = 3 * GEO.width * GEO.cell_height
            full = max(dump[half * (first - 1):half * (first + 3):3])
            for code in range(256):
                column, row = code % per_row, first - 1 + code // per_row
                cover = bytearray()
                for y in range(GEO.cell_height):
                    base = (row * GEO.cell_height + y) * GEO.width + column * GEO.cell_width
                    cover += bytes(min(255, dump[3 * (base + x)] * 255 // max(full, 1))
                                   for x in range(GEO.cell_width))
                self.cells[bold, code] = bytes(cover)

    def differences(self, dump, expected):
        """What differs: the colours read from the dump (the pixel seen most
        where the glyph of the expected cell covers all or nothing) that are
        farther from the VGA's than the tolerance, and where cells are held,
        the cells whose pixels differ from their glyphs drawn in those
        colours. Blinking cells and the cursor's cell are left out."""
        if dump is None:
            return "the screen is not in its %dx%d mode" % (GEO.width, GEO.height)
        # Where a glyph covers a pixel and the four around it, or none of
        # them, its pen or its background shows there even if the console
        # draws the glyph a pixel aside; other pixels count only where the
        # cells are held and no such pixel shows the colour.
        seen = [{}, {}]
        W, CW, CH = GEO.width, GEO.cell_width, GEO.cell_height
        for i in range(COLUMNS * ROWS):
            code, attribute = expected.cells[2 * i], expected.cells[2 * i + 1]
            cover = self.cells[attribute & 8 != 0, code]
            x0, y0 = (i % COLUMNS) * CW, (i // COLUMNS) * CH
            for k in range(0, CW * CH, 3):
                if cover[k] in (0, 255):
                    p = (y0 + k // CW) * W + x0 + k % CW
                    colour = attribute & 15 if cover[k] == 255 else (attribute >> 4) & 7
                    wide = (0 < k % CW < CW - 1 and CW <= k < CW * (CH - 1)
                            and cover[k - 1] == cover[k + 1] == cover[k - CW] == cover[k + CW] == cover[k])
                    tally = seen[wide].setdefault(colour, {})
                    tally[dump[3 * p:3 * p + 3]] = tally.get(dump[3 * p:3 * p + 3], 0) + 1
        colours = {c: max(counts, key=counts.get) for c, counts in seen[0].items()} if self.cells_held else {}
        colours.update({c: max(counts, key=counts.get) for c, counts in seen[1].items()})
        vga = [bytes(scale_6_to_8(v) for v in expected.palette[3 * ATTRIBUTE_MAP[c]:3 * ATTRIBUTE_MAP[c] + 3])
               for c in range(16)]
        far = ["colour %d %s for %s" % (c, colours[c].hex(), vga[c].hex()) for c in sorted(colours)
               if max(abs(a - b) for a, b in zip(colours[c], vga[c])) > self.tolerance]
        wrong = []
        for i in range(COLUMNS * ROWS if self.cells_held else 0):
            code, attribute = expected.cells[2 * i], expected.cells[2 * i + 1]
            column, row = i % COLUMNS, i // COLUMNS
            if attribute & 0x80 or (expected.cursor_shown and (column + 1, row + 1) == (expected.column, expected.row)):
                continue
            cover = self.cells[attribute & 8 != 0, code]
            fg, bg = colours.get(attribute & 15), colours.get((attribute >> 4) & 7)
            if fg is None or bg is None:
                wrong.append("(%d,%d) a colour never seen" % (column + 1, row + 1))
                continue
            for k in range(CW * CH):
                p = (row * CH + k // CW) * W + column * CW + k % CW
                want = fg if cover[k] >= 128 else bg
                if dump[3 * p:3 * p + 3] != want:
                    wrong.append("(%d,%d) %s for %s" % (column + 1, row + 1, dump[3 * p:3 * p + 3].hex(), want.hex()))
                    break
        detail = "; ".join(filter(None, [
            "%d cells differ: %s" % (len(wrong), ", ".join(wrong[:4])) if wrong else "",
            "colours far from the VGA's: " + ", ".join(far) if far else ""]))
        return detail

    def wait(self, expected, what, frames=(), timeout=STEP_TIMEOUT):
        """Waits until the console's pixels show the expected screen (or
        one of its frames), or it stands still on another for a while."""
        deadline = time.time() + timeout
        last, since = None, time.time()
        while True:
            dump = self.guest.screendump()
            detail = ""
            for screen in [expected] + list(frames):
                detail = self.differences(dump, screen)
                if not detail:
                    break
            if dump != last:
                last, since = dump, time.time()
            if not detail or time.time() > min(deadline, since + STEADY_SECONDS):
                break
            time.sleep(0.1)
        return check(detail == "", what + (", every cell's pixels" if self.cells_held else ", the VGA's colours"),
                     detail)


def check_falling(levels, start, what, to_black=True):
    """A fade seen in a user-space console: the darkest screen so far falls
    from the start through several steps (to black where to_black), and no
    screendump between is brighter than it by more than three hundredths
    of the start: a screendump may catch the console half-way through
    drawing a step, and the nearest of 256 colours may light a step a
    little more than the one before."""
    values = [level for _, level in levels]
    i = max((k for k, level in enumerate(values) if level >= start), default=0)
    run = levels[i:]
    black = next((k for k, (_, level) in enumerate(run) if level == 0), None)
    falling = run[:black + 1] if black is not None else run
    darkest, steps, bright = None, 0, []
    for at, level in falling:
        if darkest is None or level < darkest:
            darkest, steps = level, steps + 1
        elif level > darkest + start * 3 // 100:
            bright.append("%.2fs" % at)
    seen = ", ".join("%.2fs %.2f%%" % (at, 100.0 * level / max(start, 1)) for at, level in run[:24] + run[24:][-8:])
    if to_black:
        check(black is not None, what + ": reaches black", "brightness seen: " + seen)
    check(not bright and steps >= 5, what + ": darkens step by step",
          "brightness seen: %s; brighter at %s" % (seen, ", ".join(bright) or "none"))


def user_space_console(guest, build, label, pc_font, name, command, term, palette, cells):
    label = "%s, %s" % (label, name)
    geometry = dict(vars(GEO))
    guest.sh("rm -f /run/%s.size" % name)
    guest.on_tty1(command)
    size = ""
    for _ in range(150):
        size, status = guest.sh("cat /run/%s.size 2>/dev/null" % name)
        if status == 0 and size.strip():
            break
        time.sleep(0.2)
    guest.runner = name
    try:
        rows, columns = (int(v) for v in size.split())
        path = os.path.join(guest.folder, "dump.ppm")
        guest.command("screendump " + path)
        GEO.width, GEO.height = (int(v) for v in open(path, "rb").read().split(b"\n", 3)[1].split())
        GEO.columns, GEO.rows = columns, rows
        GEO.cell_width, GEO.cell_height = GEO.width // columns, GEO.height // rows
        print("-- %s: %dx%d cells of %dx%d pixels on %dx%d" % (label, columns, rows, GEO.cell_width,
                                                             GEO.cell_height, GEO.width, GEO.height), flush=True)
        guest.on_tty1("echo $TERM >/run/%s.term" % name)
        guest.wait_tty1()
        check(guest.sh("cat /run/%s.term" % name)[0].strip() == term, "%s: TERM=%s" % (label, term))
        look = Atlas(guest, PALETTE_TOLERANCE if palette else NEAREST_TOLERANCE, cells)
        user_space_zindle(guest, build, label, palette, look)
        user_space_crewapp(guest, build, label, look)
    finally:
        if name == "kmscon":  # it starts its login again when that ends
            guest.sh("for p in /proc/[0-9]*; do case $(tr '\\0' ' ' <$p/cmdline 2>/dev/null) in "
                     "/usr/libexec/kmscon/*) kill ${p#/proc/};; esac; done")
        else:
            guest.on_tty1("kill -KILL $PPID")
        guest.runner = "tty1"
        status = guest.wait_tty1(20)
        check(status is not None, "%s: ended, back on tty1" % label, "status %s" % status)
        guest.sh("chvt 1")
        vars(GEO).update(geometry)
        guest.measure()


def user_space_zindle(guest, build, label, palette, look):
    """A zindle save: the fades in the pixels, the keys through the
    console's keyboard, the file written."""
    show_shell_text(guest)
    lit = guest.screendump()
    start = brightness(lit)
    lit_set = {p for p in range(0, GEO.width * GEO.height, 5) if lit[3 * p:3 * p + 3] != b"\0\0\0"}
    guest.sh("rm -rf /root/run/*")
    _, form = headless_run(build, "zindle", "")
    guest.on_tty1("cd /root/run && /opt/appgen/run zindle")

    def form_shows(dump):
        return sum(1 for p in range(0, GEO.width * GEO.height, 5)
                   if p not in lit_set and dump[3 * p:3 * p + 3] != b"\0\0\0") > 1000
    levels = levels_of(fade_samples(guest, form_shows, 20))
    if palette:
        check_falling(levels, start, "%s: zindle: the start fade over the shell's text" % label, False)
    else:
        # The shell's screen, which the program never had, gives way to black, then the form.
        check(levels and levels[-1][1] == 0, "%s: zindle: the shell's text gone to black before the form" % label,
              ", ".join("%.2fs %d" % level for level in levels[:10]))
    look.wait(form, "%s: zindle: the form after the start fade" % label)
    keys = "Quill<enter>Jorn Vale<down>555-014-2871<up><esc>Qv"
    _, filled = headless_run(build, "zindle", keys)
    guest.keys(keys)
    look.wait(filled, "%s: zindle: the form filled, the abbreviation typed" % label)
    full = brightness(guest.screendump())
    _, end = headless_run(build, "zindle", keys + "<enter>")
    guest.keys("<enter>")

    def upload_shows(dump):
        return not black_rows(dump, 1, 3) and black_rows(dump, 7, ROWS)
    levels = levels_of(fade_samples(guest, upload_shows, 20))
    check_falling(levels, full, "%s: zindle: the end fade" % label, not palette)
    status = guest.wait_tty1()
    check(status == 0, "%s: zindle: exit code 0 after the save" % label, "exit code %s" % status)
    look.wait(end, "%s: zindle: the upload screen at the end" % label, timeout=5)
    output, _ = guest.sh("ls /root/run")
    check(output.split() == ["Qv-velm.app"], "%s: zindle: the application file written" % label, output)


def user_space_crewapp(guest, build, label, look):
    """crewapp through its menu to the closing screen and its end."""
    show_shell_text(guest)
    _, menu = headless_run(build, "crewapp", "")
    guest.on_tty1("cd /root/run && /opt/appgen/run crewapp")
    look.wait(menu, "%s: crewapp: the title art and the menu" % label)
    _, bar = headless_run(build, "crewapp", "<up>")
    guest.keys("<up>")
    look.wait(bar, "%s: crewapp: the bar on exit" % label)
    pauses, end = headless_run(build, "crewapp", "<up><enter>")
    guest.keys("<enter>")
    frames = [p for p in pauses if p.fields[1] == "200"]
    look.wait(frames[0], "%s: crewapp: the closing screen" % label, frames=frames)
    ends = closing_ends(build, "<up><enter>", pauses)
    guest.keys(" ")
    status = guest.wait_tty1(timeout=90)
    check(status == 0, "%s: crewapp: exit code 0 after the closing screen, ended by a space" % label,
          "exit code %s" % status)
    look.wait(ends[0], "%s: crewapp: the last screen at the end" % label, frames=ends[1:], timeout=5)


def user_space_consoles(guest, build, label, pc_font):
    for name, command, term, palette, cells in USER_SPACE_CONSOLES:
        try:
            user_space_console(guest, build, label, pc_font, name, command, term, palette, cells)
        except Exception as fault:
            check(False, "%s, %s: ran to its end" % (label, name), repr(fault))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    CODE_PAGE[:] = code_page(build)
    # Stopped from outside, the suite still stops its QEMU and removes its files.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(143))
    cache = os.path.join(build, "linux-console")
    began = time.time()
    rootfs = root_file_system(cache)
    folder = tempfile.mkdtemp(prefix="linux-console-")
    initramfs = os.path.join(folder, "initramfs.cpio")
    with open(initramfs, "wb") as out:
        with open(rootfs, "rb") as base:
            shutil.copyfileobj(base, out)
        cpio_archive.write_tree(out, suite_files(build))
        cpio_archive.trailer(out)
    # Each boot: its label, the kernel's command line, whether the
    # framebuffer console takes over, the font loaded after the first
    # sessions, and the sessions before and after it.
    vga_first = [check_reading, zindle_save, zindle_esc_then_letter, zindle_abort, crewapp_to_closing_in_time,
                 colours_back]
    vga_then = [check_reading, zindle_save, zindle_abort, zindle_terminated, crewapp_to_closing]
    fb_first = [check_reading, zindle_save, crewapp_to_closing, colours_back]
    fb_then = [check_reading, zindle_save, zindle_abort, zindle_large_font, user_space_consoles]
    # At 640x400: the programs' 80x25 exactly.
    small_first = [check_reading, zindle_save, crewapp_to_closing]
    small_then = [check_reading, zindle_abort]
    boots = [("vgacon", "", False, SETUP_FONT, vga_first, vga_then),
             ("fbcon 1024x768", "video=1024x768", True, WIDE_FONT, fb_first, fb_then),
             ("fbcon 640x400", "video=640x400", True, WIDE_FONT, small_first, small_then)]
    if sys.argv[2:]:
        boots = [boot for boot in boots if boot[0] in sys.argv[2:]]
    try:
        for boot_label, append, framebuffer, font, first, then in boots:
            boot = time.time()
            guest = Guest(initramfs, folder, append)
            print("-- %s: booted in %.1f s" % (boot_label, time.time() - boot), flush=True)
            try:
                # The PC's own font, as the VGA BIOS left it, is the one every glyph is held to.
                pc_font = font_of(guest.state())
                if framebuffer:
                    guest.start_framebuffer_console()
                for label, setup, sessions in [("kernel font" if framebuffer else "BIOS font", None, first),
                                               (font, "setfont " + font, then)]:
                    label = "%s, %s" % (boot_label, label)
                    if setup:
                        guest.on_tty1(setup)
                        check(guest.wait_tty1() == 0, "%s: loaded" % label)
                    print("-- %s: %s" % (label, guest.measure()), flush=True)
                    for session in sessions:
                        try:
                            session(guest, build, label, pc_font)
                        except Exception as fault:  # the next session still runs, in a fresh shell
                            check(False, "%s: %s ran to its end" % (label, session.__name__), repr(fault))
                            guest.keys("<ctrl-c>")
                            guest.wait_tty1(10)
            finally:
                guest.close()
            print("-- %s: %.0f s" % (boot_label, time.time() - boot), flush=True)
    finally:
        shutil.rmtree(folder)
    failed = [what for ok, what in results if not ok]
    print("%d checks, %d failed, in %.0f s" % (len(results), len(failed), time.time() - began))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
