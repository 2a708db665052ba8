#!/usr/bin/python3
"""The terminal matrix: both programs in real terminal emulators on a virtual
X display, driven by real key events (xdotool) and read back from the
display's pixels and from the terminal's own answers.

    matrix.py --bin BUILD/bin [--display :N] [--only NAME,...] [--out DIR] [--readme README.md]
              [--break keys,glyph,colour]

For each terminal of TERMINALS the shell side (shell_side.py) runs in the
terminal in place of a shell; it asks the terminal for its colours and reads
the bytes of a few keys before and after every run of a program. What the
screen must show comes from the headless machine (terminals_expected), cell
by cell; the display is read straight from Xvfb's frame buffer file.

Writes OUT/results.json and OUT/table.md (and, with --readme, that table
into the README between its markers); saves a PNG of the display at each
failed check. Exits 1 when any check failed.
"""

import argparse
import json
import mmap
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

import numpy as np

from wayland_keyboard import Keyboard

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# The terminals and what each one is expected to give. The expectations are
# what the terminal can do: where it cannot do something, the entry says what
# the programs fall back to, and why.
# ---------------------------------------------------------------------------

FONT = "DejaVu Sans Mono"


class Terminal:
    def __init__(self, name, label, argv, *, env=None, setup=None, colours="exact", fade=True,
                 setting="", reasons=None, tmux_term=None, fade_defaults=True, screen_term=None, ssh=False,
                 esc_apart=12,
                 window=None, wayland=False):
        self.name, self.label, self.argv = name, label, argv
        self.env = env or {}
        self.setup = setup          # Writes the terminal's configuration under HOME.
        self.colours = colours      # "exact", or "nearest" (the nearest colours its depth offers)
        self.fade = fade            # zindle's start fade darkens what the shell showed
        self.fade_defaults = fade_defaults  # ...the text in the default colours too
        self.setting = setting      # a terminal-side setting a person needs
        self.reasons = reasons or {}
        self.tmux_term = tmux_term  # set: tmux in xterm, with this TERM inside
        self.screen_term = screen_term  # set: GNU screen in xterm, with this TERM inside
        self.ssh = ssh              # the shell side over ssh to an sshd of our own on loopback, in xterm
        self.esc_apart = esc_apart  # milliseconds between Esc and a, which must read as two keys
        self.window = window        # set: the window's size in pixels first (more than 80x25 cells)
        self.wayland = wayland      # a Wayland terminal: in sway's headless compositor, not on Xvfb


def xterm_argv(command, title):
    return ["xterm", "-geometry", "80x25", "-fa", FONT, "-fs", "10", "-b", "0", "-bw", "0", "+sb",
            "-title", title, "-e"] + command


def write_config(home, path, text):
    """Writes a terminal's configuration file at path (its parts under HOME)."""
    name = os.path.join(home, *path)
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, "w") as out:
        out.write(text)


def setup_xfce(home):
    # Alt+letter opens xfce4-terminal's menus by default ("Disable all menu
    # access keys" in its preferences, Advanced).
    write_config(home, (".config", "xfce4", "terminal", "terminalrc"),
                 "[Configuration]\nShortcutsNoMnemonics=TRUE\nShortcutsNoMenukey=TRUE\n"
                 "MiscMenubarDefault=FALSE\nMiscToolbarDefault=FALSE\nScrollingBar=TERMINAL_SCROLLBAR_NONE\n"
                 "MiscCursorBlinks=FALSE\n")


def setup_konsole(home):
    write_config(home, (".local", "share", "konsole", "matrix.profile"),
                 f"[Appearance]\nFont={FONT},10,-1,5,50,0,0,0,0,0\n\n[General]\nName=matrix\n"
                 "TerminalColumns=80\nTerminalRows=25\nTerminalMargin=0\nShowTerminalSizeHint=false\n\n[Scrolling]\nScrollBarPosition=2\n")
    write_config(home, (".config", "konsolerc"),
                 "[Desktop Entry]\nDefaultProfile=matrix.profile\n\n[KonsoleWindow]\nShowMenuBarByDefault=false\n"
                 "\n[MainWindow]\nMenuBar=Disabled\nToolBarsMovable=Disabled\n\n[TabBar]\nTabBarVisibility=AlwaysHideTabBar\n")


def setup_terminator(home):
    write_config(home, (".config", "terminator", "config"),
                 "[global_config]\n  dbus = False\n[keybindings]\n[profiles]\n  [[default]]\n"
                 f"    use_system_font = False\n    font = {FONT} 10\n    scrollbar_position = hidden\n"
                 "    show_titlebar = False\n    cursor_blink = False\n[layouts]\n[plugins]\n")


def setup_lxterminal(home):
    # The menu bar hidden, Alt with a digit (tabs) and F10 (the menu) left to the program. Its menus'
    # access keys take Alt+F, E, T and H even with the bar shown; Alt+A and Alt+X reach the program
    # with every default.
    write_config(home, (".config", "lxterminal", "lxterminal.conf"),
                 f"[general]\nfontname={FONT} 10\nhidescrollbar=true\nhidemenubar=true\ndisablealt=true\n"
                 "disablef10=true\ndisableconfirm=true\ncursorblinks=false\n")


def setup_qterminal(home):
    # The menu bar and the tab bar hidden and the menus' access keys off (with its defaults every Alt
    # with a letter reaches the program all the same). The size
    # it shows over the cells for a second after a resize is off: once hidden it leaves pieces of its
    # box behind until the program draws those cells again.
    write_config(home, (".config", "qterminal.org", "qterminal.ini"),
                 f"[General]\nfontFamily={FONT}\nfontSize=10\nMenuVisible=false\nNoMenubarAccel=true\n"
                 "ScrollbarPosition=0\nHideTabBarWithOneTab=true\nAskOnExit=false\nTerminalMargin=0\n"
                 "SavePosOnExit=false\nSaveSizeOnExit=false\nBookmarksVisible=false\n"
                 "showTerminalSizeHint=false\n")


GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}

TMUX_SETTING = ("`set -sg escape-time 0` (else tmux makes Esc and a key within 500 ms Alt with that key); an "
                "outer xterm with `metaSendsEscape: true` (tmux does not pass the request on: Alt+A types á)")

SCREEN_SETTING = ("`maptimeout 0` (else screen holds a lone Esc for 300 ms and Esc then a key within it "
                  "reads as Alt with that key); an outer xterm with `metaSendsEscape: true` (screen does not "
                  "pass the request on: Alt+A types á); an outer TERM that names 256 colours (screen shows no "
                  "more colours than it names)")

TERMINALS = [
    Terminal("xterm", "xterm 379", lambda c, t: xterm_argv(c, t)),
    Terminal("urxvt", "rxvt-unicode 9.30",
             lambda c, t: ["urxvt", "-geometry", "80x25", "-fn", f"xft:{FONT}:size=10", "-b", "0", "-bl", "+sb",
                           "-title", t, "-e"] + c, fade_defaults=False,
             reasons={"fade": "rxvt-unicode answers no query of its default colours (OSC 10, 11): text in them "
                              "is not faded"}),
    Terminal("st", "st 0.9 (stterm)", lambda c, t: ["stterm", "-g", "80x25", "-f", f"{FONT}:size=10", "-t", t, "-e"] + c),
    Terminal("mlterm", "mlterm 3.9",
             lambda c, t: ["mlterm", "--geometry=80x25", "--type=xft", "--fontsize=13", f"--deffont={FONT}", "--sb=false",
                           "--title", t, "-e"] + c),
    Terminal("alacritty", "Alacritty 0.11",
             lambda c, t: ["alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25",
                           "-o", f"font.normal.family={FONT}", "-o", "font.size=10", "-t", t, "-e"] + c, env=GL),
    Terminal("kitty", "kitty 0.26",
             lambda c, t: ["kitty", "--config", "NONE", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
                           "-o", "remember_window_size=no", "-o", f"font_family={FONT}", "-o", "font_size=10",
                           "-o", "cursor_blink_interval=0", "-T", t] + c, env=GL),
    Terminal("konsole", "Konsole 22.12",
             lambda c, t: ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "--profile", "matrix", "-e"] + c,
             setup=setup_konsole, fade=False,
             reasons={"fade": "Konsole answers colour queries but ignores colour changes"}),
    Terminal("xfce4-terminal", "xfce4-terminal 1.0 (VTE)",
             lambda c, t: ["xfce4-terminal", "--disable-server", "--geometry=80x25", "--hide-menubar", "--hide-toolbar",
                           "--hide-scrollbar", f"--font={FONT} 10", "-T", t, "-x"] + c,
             setup=setup_xfce, setting="Preferences → Advanced → \"Disable all menu access keys\" (else Alt+A "
                                       "opens its Tabs menu)"),
    Terminal("zutty", "zutty 0.14",
             lambda c, t: ["zutty", "-geometry", "80x25", "-font", "DejaVuSansMono", "-fontsize", "13", "-title", t,
                           "-e"] + c, env=GL, fade=False, colours="nearest",
             reasons={"fade": "zutty ignores colour changes",
                      "colours": "its TERM, xterm-256color, names 256 colours"}),
    Terminal("gnome-terminal", "GNOME Terminal 3.46 (VTE)",
             lambda c, t: ["dbus-run-session", "--", "gnome-terminal", "--wait", "--hide-menubar",
                           "--geometry=80x25", "--title", t, "--"] + c, env=GL),
    Terminal("pterm", "PuTTY's pterm 0.78",
             lambda c, t: ["pterm", "-geometry", "80x25", "-fn", f"client:{FONT} 10", "+sb", "-T", t, "-e"] + c,
             fade=False, colours="nearest",
             reasons={"fade": "pterm answers colour queries but ignores colour changes",
                      "colours": "it answers no query of its pen (DECRQSS) and sets no COLORTERM; it reports "
                                 "colour 255, so 256 colours"}),
    Terminal("terminator", "Terminator 2.1 (VTE)",
             lambda c, t: ["terminator", "--no-dbus", "--geometry=900x600", "-T", t, "-x"] + c,
             setup=setup_terminator),
    Terminal("lxterminal", "LXTerminal 0.4 (VTE)",
             lambda c, t: ["lxterminal", "--no-remote", "--geometry=80x25", "-T", t, "-e"] + c,
             setup=setup_lxterminal),
    Terminal("qterminal", "QTerminal 1.2", lambda c, t: ["qterminal", "-e"] + c, setup=setup_qterminal,
             window=(900, 600), fade=False,
             reasons={"fade": "QTerminal answers no colour query and ignores colour changes; its COLORTERM "
                              "says 24-bit colours"}),
    Terminal("foot", "foot 1.13 (sway 1.7, headless)",
             lambda c, t: ["foot", "-o", f"main.font={FONT}:size=10", "-o", "main.pad=0x0", "-W", "80x25", "-T", t]
             + c, wayland=True),
    Terminal("xtermjs", "xterm.js 6.0 (WebGL renderer) in Chromium 156",
             lambda c, t: ["node", os.path.join(HERE, "xtermjs", "server.js"), "--title", t, "--"] + c),
    Terminal("ssh-xterm", "ssh into xterm 379 (OpenSSH 9.2 on loopback)", None, ssh=True),
    Terminal("screen", "GNU screen 4.9, TERM=screen-256color", None, screen_term="screen-256color", fade=False,
             colours="nearest", setting=SCREEN_SETTING,
             reasons={"fade": "screen answers no colour query and passes no colour change on",
                      "colours": "screen-256color names 256 colours"}),
    Terminal("tmux-256", "tmux 3.3a, TERM=tmux-256color", None, tmux_term="tmux-256color", fade=False,
             colours="nearest", setting=TMUX_SETTING,
             reasons={"fade": "tmux answers no colour query and passes no colour change on",
                      "colours": "tmux-256color names 256 colours"}),
    Terminal("tmux-xterm", "tmux 3.3a, TERM=xterm-256color", None, tmux_term="xterm-256color", fade=False,
             colours="nearest", setting=TMUX_SETTING,
             reasons={"fade": "tmux answers no colour query and passes no colour change on",
                      "colours": "xterm-256color names 256 colours"}),
]

# ---------------------------------------------------------------------------
# The display: Xvfb keeps its screen in an XWD file (-fbdir); read it live.
# ---------------------------------------------------------------------------


def display_choices(given):
    """The displays to try in turn: the one given; else the range XVFB_DISPLAYS names ("35-39") on a
    machine whose displays are shared out; else None, any free one Xvfb picks."""
    if given:
        return [given]
    shared = os.environ.get("XVFB_DISPLAYS", "")
    if not shared:
        return [None]
    first, _, last = shared.partition("-")
    if not (first.isdigit() and last.isdigit() and int(first) <= int(last)):
        raise SystemExit(f"XVFB_DISPLAYS is not a range first-last of display numbers: {shared}")
    return [f":{n}" for n in range(int(first), int(last) + 1)]


class Display:
    def __init__(self, given, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        choices = display_choices(given)
        for choice in choices:
            number = self.start(choice)
            if number is not None:
                break
        else:
            raise SystemExit("Xvfb did not start on " + (", ".join(choices) if choices != [None] else "any display"))
        self.name = f":{number}"
        path = os.path.join(folder, "Xvfb_screen0")
        self.file = open(path, "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        header = struct.unpack(">25I", self.map[:100])
        header_size, self.width, self.height = header[0], header[4], header[5]
        bytes_per_line, colours = header[12], header[19]
        assert header[8] == 32 and header[7] == 0, "Xvfb frame buffer is not 32-bit little-endian"
        self.offset = header_size + colours * 12
        self.pixels = np.ndarray((self.height, bytes_per_line // 4, 4), np.uint8, self.map, self.offset)

    def start(self, choice):
        """Starts Xvfb on the display choice (":N"), or on one it picks when None: the number it runs
        on, which it writes once it takes connections; None when it did not start there."""
        ready, told = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb"] + ([choice] if choice else []) + ["-displayfd", str(told), "-screen", "0", "1024x768x24",
                                                       "-nolisten", "tcp", "-fbdir", self.folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(told,))
        os.close(told)
        with os.fdopen(ready) as said:
            number = said.readline().strip() if select.select([said], [], [], 30)[0] else ""
        if number.isdigit():
            return int(number)
        self.process.kill()
        self.process.wait()
        return None

    def frame(self, box=None):
        """The screen (or a box of it: x, y, w, h) as RGB, int16."""
        if box:
            x, y, w, h = box
            part = self.pixels[y:y + h, x:x + w]
        else:
            part = self.pixels[:, :self.width]
        return part[..., 2::-1].astype(np.int16)

    def png(self, path):
        subprocess.run(["convert", f"xwd:{os.path.join(self.folder, 'Xvfb_screen0')}", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def environment(self):
        """What a terminal started on this display is given."""
        return {"DISPLAY": self.name}

    def window(self):
        """The terminal's window, once it shows: an id and its size in pixels; None before."""
        windows = top_windows()
        if not windows:
            return None
        _, window, fields = windows[0]
        return window, (int(fields["Width"]), int(fields["Height"]))

    def focus(self, window):
        run_quiet(["xdotool", "windowfocus", "--sync", window], timeout=10)
        # Xvfb draws the pointer into the frame buffer: out of the way.
        run_quiet(["xdotool", "mousemove", str(self.width - 1), str(self.height - 1)], timeout=10)

    def press(self, names, delay):
        """Key presses, xdotool's names ("alt+a", "Return"), delay milliseconds apart."""
        run_quiet(["xdotool", "key", "--delay", str(delay), *names], timeout=20)

    def resize(self, window, width, height):
        run_quiet(["xdotool", "windowsize", window, str(width), str(height)], timeout=10)

    def close(self):
        self.process.terminate()
        self.process.wait()


class Compositor:
    """A Wayland display: sway on its headless back end (no screen, no input device, software
    drawing), keys through a virtual keyboard of our own (wayland_keyboard), the screen read
    through the screencopy protocol (grim). The same calls as Display."""

    width, height = 1024, 768

    def __init__(self, folder):
        self.folder = folder
        run = os.path.join(folder, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        config = os.path.join(folder, "sway.conf")
        with open(config, "w") as out:
            out.write(f"output HEADLESS-1 resolution {self.width}x{self.height} position 0 0 bg #000000 solid_color\n"
                      "default_border none\ndefault_floating_border none\nxwayland disable\n"
                      "focus_follows_mouse no\nfor_window [app_id=\".*\"] floating enable, move position 0 0\n")
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=run, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        argv = ["sway", "-c", config]
        if os.geteuid() == 0:
            # sway will not run as root (it refuses where it could take root back): it runs as an
            # ordinary user of a user namespace of its own, the same user outside.
            argv = ["unshare", "--user", "--map-user=1000", "--map-group=1000"] + argv
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(folder, "sway.log"), "w"), start_new_session=True)
        self.env = {"XDG_RUNTIME_DIR": run}
        end = time.monotonic() + 10
        while time.monotonic() < end:
            sockets = [name for name in os.listdir(run) if name.startswith("sway-ipc.")]
            if sockets and os.path.exists(os.path.join(run, "wayland-1")):
                self.env["SWAYSOCK"] = os.path.join(run, sockets[0])
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        else:
            self.close()
            raise SystemExit("sway did not start; see " + os.path.join(folder, "sway.log"))
        if "SWAYSOCK" not in self.env:
            raise SystemExit("sway ended at start; see " + os.path.join(folder, "sway.log"))
        self.name = os.path.join(run, "wayland-1")
        self.env["WAYLAND_DISPLAY"] = self.name
        self.keyboard = Keyboard(self.name)

    def tool(self, argv, **kwargs):
        return subprocess.run(argv, env=dict(os.environ, **self.env), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=20, **kwargs)

    def frame(self, box=None):
        x, y, w, h = box or (0, 0, self.width, self.height)
        data = self.tool(["grim", "-t", "ppm", "-g", f"{x},{y} {w}x{h}", "-"]).stdout
        # P6, width, height, 255, one white space, then the pixels.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not header:
            raise Failure(f"grim gave no picture of {w}x{h} at {x},{y}")
        width, height = int(header[1]), int(header[2])
        pixels = np.frombuffer(data, np.uint8, width * height * 3, header.end()).reshape(height, width, 3)
        return pixels.astype(np.int16)

    def png(self, path):
        self.tool(["grim", path])

    def environment(self):
        # A Wayland client finds the display by this path; DISPLAY left empty, no X.
        return {"WAYLAND_DISPLAY": self.name, "DISPLAY": ""}

    def window(self):
        tree = json.loads(self.tool(["swaymsg", "-t", "get_tree"]).stdout or "{}")
        found = []

        def walk(node):
            if node.get("pid") and node.get("visible"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        if not found:
            return None
        rect = found[0]["rect"]
        return str(found[0]["id"]), (rect["width"], rect["height"])

    def focus(self, window):
        self.tool(["swaymsg", f"[con_id={window}]", "focus"])

    def press(self, names, delay):
        """Key presses by xdotool's names ("alt+a", "Return"), delay milliseconds apart."""
        self.keyboard.press(names, delay)

    def resize(self, window, width, height):
        # sway keeps a floating window's middle where it was: its corner is put back at the origin.
        self.tool(["swaymsg", f"[con_id={window}] resize set width {width} px height {height} px, move position 0 0"])

    def close(self):
        self.keyboard.close()
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()


# ---------------------------------------------------------------------------
# What the screen must show, from the headless machine.
# ---------------------------------------------------------------------------


class Expected:
    def __init__(self, text):
        lines = text.splitlines()
        self.end = int(lines[0].split()[1])
        _, column, row, shown = lines[1].split()
        self.cursor = (int(column) - 1, int(row) - 1) if shown == "1" else None
        self.palette = np.array([[int(v[i:i + 2], 16) for i in (0, 2, 4)] for v in lines[2].split()[1:]], np.int16)
        cells = [[int(c, 16) for c in line.split()] for line in lines[3:28]]
        self.chars = np.array([[c >> 8 for c in row] for row in cells], np.int16)
        self.attrs = np.array([[c & 0xFF for c in row] for row in cells], np.int16)


def notice_screen(columns, rows):
    """The notice of a terminal too small, as text only (its colours are the terminal's own)."""
    text = f"Enlarge the terminal to 80x25 (now {columns}x{rows})"[:columns]
    chars = np.full((rows, columns), 0x20, np.int16)
    chars[0, :len(text)] = [ord(c) for c in text]
    return chars


# The screens a session compares, by program and key script.
TYPED = "x y"
SCREENS = [("crewapp", ""), ("crewapp", "<down>"), ("zindle", ""), ("zindle", "<down>"), ("zindle", TYPED),
           ("zindle", "<esc>a")]


class Screens:
    def __init__(self, bin_dir, breaks=()):
        self.tool = os.path.join(bin_dir, "terminals_expected")
        self.cache = {}
        self.breaks = breaks

    def glyphs(self):
        """Each code page 437 code's UTF-8 bytes, as the programs write it."""
        if "glyphs" not in self.cache:
            out = subprocess.run([self.tool, "glyphs"], capture_output=True, text=True, check=True).stdout
            self.cache["glyphs"] = [bytes.fromhex(code) for code in out.split()]
        return self.cache["glyphs"]

    def get(self, program, keys=""):
        if (program, keys) not in self.cache:
            out = subprocess.run([self.tool, program, keys], capture_output=True, text=True, check=True).stdout
            expected = Expected(out)
            # --break glyph or colour: the screen's first letter expected as another letter, or its
            # last letter on another background, to show that the matrix sees one wrong cell.
            letters = np.argwhere((expected.chars >= ord("a")) & (expected.chars <= ord("z")))
            if len(letters) and "glyph" in self.breaks:
                expected.chars[tuple(letters[0])] ^= 1
            if len(letters) and "colour" in self.breaks:
                expected.attrs[tuple(letters[-1])] ^= 0x10
            self.cache[(program, keys)] = expected
        return self.cache[(program, keys)]


# ---------------------------------------------------------------------------
# Reading cells back from pixels.
# ---------------------------------------------------------------------------

BLANKS = (0x00, 0x20, 0xFF)
NEAR = 40  # Largest channel difference within one flat colour (anti-aliasing, dithering of none).
# A cell's glyph is its ink as a share of each pixel (0 background, 1 text colour); it matches the
# reference when at most this share of its pixels are more than half a colour apart from it.
GLYPH_APART = 0.04
# Pixels of the reference that are pure background or pure ink: where a cell's colours are read.
PURE_BG, PURE_INK = 0.001, 0.999
# Of those, the share that must show the expected colour exactly (the rest may be a font's
# anti-aliasing at other colours, a pixel of the next cell's glyph).
COLOUR_SHARE = 0.5
# A thin glyph (a dot) may have no pixel of pure ink: its pixels of at least this ink are held to
# the blend of the text colour into the background that the reference's share gives, within BLEND_NEAR.
THIN_INK, BLEND_NEAR = 0.5, 8


class Grid:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.w, self.h = x, y, width, height

    def cells(self, display, columns=80, rows=25):
        """The pixels of each cell: (rows, columns, h, w, 3)."""
        region = display.frame((self.x, self.y, columns * self.w, rows * self.h))
        return region.reshape(rows, self.h, columns, self.w, 3).transpose(0, 2, 1, 3, 4)

    def __repr__(self):
        return f"{self.w}x{self.h} cells at {self.x},{self.y}"


def channel_distance(a, b):
    return np.abs(a - b).max(axis=-1)


def ink_share(cells, ink, background):
    """Each pixel's place between background (0) and ink (1), per cell colours
    ink and background ((rows, columns, 3) each); 0 where the two are one."""
    apart = (ink - background).astype(np.float32)
    norm = (apart * apart).sum(axis=-1)
    along = ((cells - background[:, :, None, None]).astype(np.float32) * apart[:, :, None, None]).sum(axis=-1)
    share = along / np.where(norm > 0, norm, 1)[:, :, None, None]
    return np.clip(np.where(norm[:, :, None, None] > 0, share, 0), 0, 1)


def reference_ink(cells):
    """The ink of a reference screen drawn bright white on black: each pixel's
    share between the screen's background (its commonest colour) and its
    brightest colour."""
    pixels = cells.reshape(-1, 3)
    values, counts = np.unique(pixels, axis=0, return_counts=True)
    black = values[counts.argmax()]
    white = pixels[pixels.sum(axis=-1).argmax()]
    shape = cells.shape[:2] + (3,)
    return ink_share(cells, np.broadcast_to(white, shape), np.broadcast_to(black, shape))


def commonest(pixels):
    values, counts = np.unique(pixels, axis=0, return_counts=True)
    return values[counts.argmax()]


def judge(display, grid, chars, attrs=None, palette=None, skip=None, origin=(0, 0), reference=None,
          learn=False):
    """The faults of a screen ((column, row, what) each) and each colour's
    cells and wrong cells. Each cell's glyph is held against the reference
    (the same screen drawn plainly in this terminal, as ink shares), its text
    and background colours against the palette, or with learn against the
    colour this terminal shows most for that colour on this screen (a
    terminal of fewer colours shows its nearest). Without attrs only ink is
    judged: a blank cell must be one colour, any other must not."""
    rows, columns = chars.shape
    cells = grid.cells(display, columns, rows)
    if attrs is None:
        h, w = grid.h, grid.w
        inner = np.zeros((h, w), bool)
        inner[1:h - 1, 1:w - 1] = True
        ys, xs = np.nonzero(inner)
        centre = cells[:, :, ys[len(ys) // 2], xs[len(xs) // 2]]
        near = channel_distance(cells, centre[:, :, None, None]) <= NEAR
        uniform = (near & inner).sum(axis=(2, 3)) / inner.sum() >= 0.98
        faults = []
        for row in range(rows):
            for column in range(columns):
                blank = chars[row, column] in BLANKS
                if blank and not uniform[row, column]:
                    faults.append((column, row, "stray ink in a blank cell"))
                elif not blank and uniform[row, column]:
                    faults.append((column, row, "glyph missing"))
        return faults, {}
    fg_index, bg_index = attrs & 15, (attrs >> 4) & 7
    # A glyph's anti-aliased edge may reach a pixel into the next cell, in that cell's colours: each
    # cell is judged within its outer pixels.
    inner = np.zeros((grid.h, grid.w), bool)
    inner[1:grid.h - 1, 1:grid.w - 1] = True
    pure_bg, pure_ink = (reference <= PURE_BG) & inner, (reference >= PURE_INK) & inner
    same = fg_index == bg_index
    thin = (((pure_ink & ~same[:, :, None, None]).sum(axis=(2, 3)) == 0) & ~same)[:, :, None, None] & \
        (reference >= THIN_INK) & inner
    shown = palette.copy()
    if learn:
        for index in range(16):
            for where, pure in ((bg_index == index, pure_bg), ((fg_index == index) & ~same, pure_ink)):
                pixels = cells[where[:, :, None, None] & pure]
                if len(pixels):
                    shown[index] = commonest(pixels)
                    break
        # A text colour only thin glyphs show: from their most inked pixel, unblended.
        for index in range(16):
            where = (fg_index == index)[:, :, None, None] & thin
            if index in bg_index or ((fg_index == index) & ~same & (pure_ink.sum(axis=(2, 3)) > 0)).any() \
                    or not where.any():
                continue
            row, column, y, x = np.argwhere(where & (reference == reference[where].max()))[0]
            share, back = reference[row, column, y, x], shown[bg_index[row, column]]
            shown[index] = np.clip(np.round(back + (cells[row, column, y, x] - back) / share), 0, 255)
    fg, bg = shown[fg_index], shown[bg_index]
    ink = ink_share(cells, fg, bg)
    apart = ((np.abs(ink - np.where(same[:, :, None, None], 0, reference)) > 0.5) & inner).sum(axis=(2, 3)) / inner.sum()
    bg_pixels = np.where(same[:, :, None, None], inner, pure_bg)
    fg_pixels = pure_ink & ~same[:, :, None, None]
    bg_count, fg_count = bg_pixels.sum(axis=(2, 3)), (fg_pixels | thin).sum(axis=(2, 3))

    def right(colour, pixels, count):
        exact = (channel_distance(cells, colour[:, :, None, None]) == 0) & pixels
        return exact.sum(axis=(2, 3)) >= COLOUR_SHARE * np.maximum(count, 1)

    def right_text(colour, background):
        exact = (channel_distance(cells, colour[:, :, None, None]) == 0) & fg_pixels
        blend = background[:, :, None, None] + reference[..., None] * (colour - background)[:, :, None, None]
        near = (channel_distance(cells, blend) <= BLEND_NEAR) & thin
        return (exact | near).sum(axis=(2, 3)) >= COLOUR_SHARE * np.maximum(fg_count, 1)

    checks = [("background", bg_index, bg_pixels, bg_count, right(bg, bg_pixels, bg_count),
               right(palette[bg_index], bg_pixels, bg_count)),
              ("text", fg_index, fg_pixels | thin, fg_count, right_text(fg, bg),
               right_text(palette[fg_index], palette[bg_index]))]
    faults = []
    colours = {}
    for row in range(rows):
        for column in range(columns):
            if skip and (column, row) == skip:
                continue
            at = (column + origin[0], row + origin[1])
            char, attr = int(chars[row, column]), int(attrs[row, column])
            blink = bool(attr & 0x80) and not same[row, column]
            if not blink and apart[row, column] > GLYPH_APART:
                faults.append(at + (f"glyph {char:02X} not as this terminal draws it "
                                    f"({apart[row, column]:.0%} of its pixels apart)",))
                continue
            for kind, indices, pixels, count, as_shown, as_palette in checks:
                if not count[row, column] or (kind == "text" and blink):
                    continue
                index = int(indices[row, column])
                entry = colours.setdefault(index, {"cells": 0, "wrong": 0, "got": None})
                entry["cells"] += 1
                got = None
                if not as_palette[row, column]:
                    entry["wrong"] += 1
                    if entry["got"] is None:
                        got = commonest(cells[row, column][pixels[row, column]])
                        entry["got"], entry["at"] = "%02x%02x%02x" % tuple(int(v) for v in got), at
                if not as_shown[row, column]:
                    got = commonest(cells[row, column][pixels[row, column]]) if got is None else got
                    faults.append(at + (f"{kind} colour {index} shown as "
                                        "%02x%02x%02x, not %02x%02x%02x" % (tuple(int(v) for v in got) +
                                                                            tuple(int(v) for v in shown[index])),))
    return faults, colours


# ---------------------------------------------------------------------------
# One terminal's session.
# ---------------------------------------------------------------------------


def run_quiet(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **kwargs)


def top_windows():
    out = run_quiet(["xwininfo", "-root", "-children"]).stdout
    ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
    windows = []
    for window in ids:
        info = run_quiet(["xwininfo", "-id", window]).stdout
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key] = value.strip()
        if fields.get("Map State") == "IsViewable":
            windows.append((int(fields["Width"]) * int(fields["Height"]), window, fields))
    return sorted(windows, reverse=True)


class Failure(Exception):
    pass


class Session:
    def __init__(self, terminal, display, screens, bin_dir, out_dir, breaks=()):
        self.t = terminal
        self.breaks = breaks
        self.display = display
        self.screens = screens
        self.bin = bin_dir
        self.out = out_dir
        self.checks = []  # (program, check, ok, detail)
        self.facts = {}
        self.work = os.path.join(out_dir, "work", terminal.name)
        shutil.rmtree(self.work, ignore_errors=True)
        self.files = os.path.join(self.work, "files")
        self.home = os.path.join(self.work, "home")
        for folder in (self.files, self.home, os.path.join(self.home, "run")):
            os.makedirs(folder)
        os.chmod(os.path.join(self.home, "run"), 0o700)
        os.mkfifo(os.path.join(self.work, "commands"))
        self.seq = 0
        self.process = None
        self.shots = 0
        self.references = {}

    # -- talking to the shell side -------------------------------------------------
    def answer(self, name, timeout):
        path = os.path.join(self.work, f"answer-{name}.json")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(path):
                with open(path) as data:
                    return json.load(data)
            if self.process.poll() is not None:
                raise Failure(f"the terminal ended (exit {self.process.returncode})")
            time.sleep(0.01)
        raise Failure(f"no answer {name} from the shell side within {timeout} s")

    def send(self, what, **fields):
        self.seq += 1
        fields.update(seq=self.seq, what=what)
        self.commands.write(json.dumps(fields) + "\n")
        self.commands.flush()
        return str(self.seq)

    def ask(self, what, timeout=5, **fields):
        return self.answer(self.send(what, **fields), timeout)

    # -- the terminal --------------------------------------------------------------
    def start(self):
        shell = ["/usr/bin/python3", os.path.join(HERE, "shell_side.py"), self.work]
        env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=os.path.join(self.home, "run"),
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), LANG="C.UTF-8", TERM="dumb",
                   **self.display.environment())
        for name in ("COLORTERM", "TMUX", "LC_ALL", "LC_CTYPE", "VTE_VERSION", "KITTY_WINDOW_ID", "WINDOWID",
                     "DBUS_SESSION_BUS_ADDRESS", "TERM_PROGRAM", "ALACRITTY_SOCKET"):
            env.pop(name, None)
        env.update(self.t.env)
        if self.t.setup:
            self.t.setup(self.home)
        if self.t.ssh:
            argv = xterm_argv(self.start_sshd(shell), "matrix")
        elif self.t.screen_term:
            conf = os.path.join(self.work, "screenrc")
            with open(conf, "w") as out:
                out.write(f"startup_message off\nmaptimeout 0\nterm {self.t.screen_term}\ndefutf8 on\n"
                          "hardstatus off\nvbell off\n")
            argv = xterm_argv(["screen", "-c", conf, "-S", f"matrix-{os.getpid()}"] + shell, "matrix")
            # screen passes on only the colours the outer terminal's TERM names.
            argv[1:1] = ["-xrm", "XTerm*metaSendsEscape: true", "-tn", "xterm-256color"]
        elif self.t.tmux_term:
            conf = os.path.join(self.work, "tmux.conf")
            with open(conf, "w") as out:
                out.write(f"set -g status off\nset -g default-terminal {self.t.tmux_term}\nset -sg escape-time 0\n")
            # tmux cannot hand on the question that makes xterm send Alt as an Esc
            # prefix: the outer xterm is set to do so.
            argv = xterm_argv(["tmux", "-S", os.path.join(self.work, "tmux.sock"), "-f", conf, "new-session",
                               " ".join(shell)], "matrix")
            argv[1:1] = ["-xrm", "XTerm*metaSendsEscape: true"]
        else:
            argv = self.t.argv(shell, "matrix")
        self.process = subprocess.Popen(argv, env=env, cwd=self.work, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "terminal.log"), "w"),
                                        start_new_session=True)
        # Opened for reading too, so that the open does not wait for the shell side.
        self.commands = os.fdopen(os.open(os.path.join(self.work, "commands"), os.O_RDWR), "w")
        self.answer("ready", 30)
        for _ in range(100):
            shown = self.display.window()
            if shown:
                break
            time.sleep(0.05)
        else:
            raise Failure("no window of the terminal showed")
        self.window, self.window_size = shown
        if self.t.window:
            self.display.resize(self.window, *self.t.window)
            self.window_size = self.t.window
        self.display.focus(self.window)
        self.keyboard_ready()
        self.calibrate()
        self.fit()
        # The reference glyphs of every screen compared, drawn while no program runs.
        for program, keys in SCREENS:
            self.reference(self.screens.get(program, keys))

    def start_sshd(self, shell):
        """An sshd of the session's own on a free loopback port, its keys made here; the ssh command
        line that runs the shell side through it."""
        folder = os.path.join(self.work, "ssh")
        os.makedirs(folder)
        for name in ("host", "user"):
            run_quiet(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(folder, name)], check=True)
        shutil.copy(os.path.join(folder, "user.pub"), os.path.join(folder, "authorized_keys"))
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        config = os.path.join(folder, "sshd_config")
        with open(config, "w") as out:
            out.write(f"ListenAddress 127.0.0.1\nPort {port}\nHostKey {folder}/host\nPidFile {folder}/sshd.pid\n"
                      f"AuthorizedKeysFile {folder}/authorized_keys\nStrictModes no\nUsePAM no\n"
                      "PermitRootLogin yes\nPasswordAuthentication no\nPrintMotd no\nPrintLastLog no\n")
        os.makedirs("/run/sshd", exist_ok=True)
        self.sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(folder, "sshd.log"), "w"))
        end = time.monotonic() + 10
        while time.monotonic() < end:
            with socket.socket() as tried:
                if tried.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.05)
        remote = ["env", f"HOME={self.home}", "LANG=C.UTF-8"] + shell
        return ["ssh", "-t", "-q", "-p", str(port), "-i", os.path.join(folder, "user"), "-o", "StrictHostKeyChecking=no",
                "-o", f"UserKnownHostsFile={folder}/known_hosts", "-o", "LogLevel=ERROR", "127.0.0.1",
                " ".join(remote)]

    def stop(self):
        if self.process and self.process.poll() is None:
            try:
                self.send("quit")
            except (OSError, ValueError):
                pass
            try:
                self.process.wait(2)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGTERM)
                try:
                    self.process.wait(3)
                except subprocess.TimeoutExpired:
                    os.killpg(self.process.pid, signal.SIGKILL)
                    self.process.wait()
        if getattr(self, "sshd", None):
            self.sshd.terminate()
            self.sshd.wait()
        if self.t.screen_term:
            run_quiet(["screen", "-S", f"matrix-{os.getpid()}", "-X", "quit"])
        if self.t.tmux_term:
            run_quiet(["tmux", "-S", os.path.join(self.work, "tmux.sock"), "kill-server"])

    def stable_frame(self, timeout=3.0):
        last = self.display.frame()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            time.sleep(0.05)
            now = self.display.frame()
            if np.array_equal(now, last):
                return now
            last = now
        return last

    def calibrate(self):
        """Where the cells are: two reverse-video blanks, the first and the last
        cell. A terminal still drawing its first frame spoils a look: tried again."""
        for attempt in range(4):
            try:
                return self.calibrate_once()
            except Failure:
                if attempt == 3:
                    raise
                time.sleep(0.5)

    def calibrate_once(self):
        self.ask("marks")
        before = self.stable_frame()
        self.ask("marks", cells=[[0, 0], [79, 24]])
        end = time.monotonic() + 3
        while time.monotonic() < end:
            after = self.display.frame()
            changed = np.abs(after - before).max(axis=-1) > 0
            ys, xs = np.nonzero(changed)
            if len(xs) and xs.max() - xs.min() > 200:
                break
            time.sleep(0.03)
        else:
            raise Failure("the calibration marks did not show")
        after = self.stable_frame()
        changed = np.abs(after - before).max(axis=-1) > 0
        ys, xs = np.nonzero(changed)
        middle_x, middle_y = (xs.min() + xs.max()) / 2, (ys.min() + ys.max()) / 2
        first = (xs < middle_x) & (ys < middle_y)
        x0, y0 = xs[first].min(), ys[first].min()
        width, height = xs[first].max() - x0 + 1, ys[first].max() - y0 + 1
        # The last mark where a regular grid puts it, whatever else changed (a scroll bar).
        x1, y1 = x0 + 79 * width, y0 + 24 * height
        last = changed[y1:y1 + height, x1:x1 + width]
        beside = changed[y1:y1 + height, x1 - width:x1]
        if last.shape != (height, width) or not last.all() or beside.any() or width > 40 or height > 80:
            raise Failure(f"cells not a regular grid: first {x0},{y0} {width}x{height}, no last cell at {x1},{y1}")
        self.grid = Grid(int(x0), int(y0), int(width), int(height))
        self.facts["grid"] = repr(self.grid)
        self.ask("marks")

    def keyboard_ready(self):
        """A space pressed until the shell side reads it (a window may take its keyboard a moment
        after it shows); no check starts before keys arrive."""
        for _ in range(5):
            seq = self.send("keys")
            self.answer(f"{seq}-raw", 5)
            # The shell side reads until the plain "z" pressed last (at most 5 s).
            self.display.press(["space", "z"], 0)
            self.commands.write("end\n")
            self.commands.flush()
            if bytes.fromhex(self.answer(seq, 10)["bytes"]) == b" ":
                return
        raise Failure("a space pressed five times never reached the terminal")

    def fit(self):
        """A terminal that cannot be started at 80x25 cells (its size given in pixels) is made so:
        its window grown or shrunk by the cells missing, the grid found again."""
        columns, rows = self.ask("size")["size"]
        if (columns, rows) == (80, 25):
            return
        width = self.window_size[0] + (80 - columns) * self.grid.w
        height = self.window_size[1] + (25 - rows) * self.grid.h
        self.display.resize(self.window, width, height)
        end = time.monotonic() + 5
        while tuple(self.ask("size")["size"]) != (80, 25):
            if time.monotonic() > end:
                raise Failure(f"the terminal stays at {columns}x{rows} cells, not 80x25")
            time.sleep(0.05)
        self.window_size = (width, height)
        self.calibrate()

    # -- checks ---------------------------------------------------------------------
    def record(self, program, check, ok, detail=""):
        self.checks.append({"program": program, "check": check, "ok": bool(ok), "detail": detail})
        mark = "ok  " if ok else "FAIL"
        print(f"  {mark} {program:8} {check}{': ' + detail if detail else ''}", flush=True)
        if not ok:
            self.shots += 1
            path = os.path.join(self.out, f"{self.t.name}-{self.shots:02d}-{program}-{check.split()[0]}.png")
            self.display.png(path)

    def reference(self, expected):
        """The expected screen's glyphs as this terminal draws them: written
        plainly (each cell's UTF-8 in turn, a row from its start, no repeat,
        no erase) bright white on black while no program runs, read back as
        ink shares; kept for each screen."""
        key = expected.chars.tobytes()
        if key not in self.references:
            glyphs = self.screens.glyphs()
            data = b"\x1b[0;97;40m"
            for row in range(expected.chars.shape[0]):
                data += b"\x1b[%d;1H" % (row + 1) + b"".join(glyphs[c] for c in expected.chars[row])
            self.ask("marks")
            blank = self.stable_frame(0.5)
            self.ask("text", bytes=(data + b"\x1b[0m").hex())
            # A terminal that draws a frame or more after the write (xterm.js's page, under load) would
            # look settled before it drew: first the change, then a settled screen.
            end = time.monotonic() + 3
            while time.monotonic() < end and np.array_equal(self.display.frame(), blank):
                time.sleep(0.02)
            self.stable_frame(1.0)
            self.references[key] = reference_ink(self.grid.cells(self.display))
            self.ask("marks")
        return self.references[key]

    def judge(self, expected, skip=None):
        return judge(self.display, self.grid, expected.chars, expected.attrs, expected.palette, skip,
                     reference=self.reference(expected), learn=self.t.colours != "exact")

    def wait_screen(self, expected, timeout=8.0, skip_cursor=True):
        """Polls the display until it shows the expected cells; the faults of
        the last look when it never does."""
        end = time.monotonic() + timeout
        skip = expected.cursor if skip_cursor else None
        last, still_since = None, time.monotonic()
        while True:
            faults, colours = self.judge(expected, skip)
            now = time.monotonic()
            if not faults or now > end:
                break
            # A wrong screen that has stood still for two seconds stays wrong.
            frame = self.display.frame()
            if last is None or not np.array_equal(frame, last):
                last, still_since = frame, now
            elif now - still_since > 2.0:
                break
            time.sleep(0.05)
        if not faults:
            # Once the glyphs are right, the colours of a settled screen.
            self.stable_frame(1.0)
            faults, colours = self.judge(expected, skip)
        return faults, colours

    def check_screen(self, program, what, expected, timeout=8.0):
        faults, colours = self.wait_screen(expected, timeout)
        detail = "; ".join(f"{f[2]} at {f[0] + 1},{f[1] + 1}" for f in faults[:4])
        if len(faults) > 4:
            detail += f"; {len(faults)} cells in all"
        self.record(program, what, not faults, detail)
        return not faults, colours

    def check_colours(self, program, colours):
        wrong = {index: entry for index, entry in colours.items() if entry["wrong"]}
        names = ", ".join(str(index) for index in sorted(colours))
        if self.t.colours == "exact":
            detail = "; ".join(f"colour {i}: {e['wrong']} of {e['cells']} cells, e.g. {e['got']} at "
                               f"{e['at'][0] + 1},{e['at'][1] + 1}" for i, e in sorted(wrong.items()))
            self.record(program, f"VGA colours exact ({names})", not wrong, detail)
        else:
            # The nearest of 256: the terminal's own 16 colours are no such choice.
            own = {i: e for i, e in wrong.items() if not in_256_colours(e["got"])}
            detail = "; ".join(f"colour {i}: {e['got']} at {e['at'][0] + 1},{e['at'][1] + 1}"
                               for i, e in sorted(own.items()))
            self.record(program, f"colours the nearest of 256 ({names})", not own,
                        detail or f"{len(wrong)} of {len(colours)} colours not exact, as expected")
        self.facts.setdefault("colours_exact", {})[program] = not wrong
        got = [entry["got"] for entry in wrong.values()]
        if not wrong:
            shown = "exact"
        elif all(in_256_colours(value) for value in got):
            shown = "256"
        else:
            shown = "own"
        self.facts.setdefault("colours_shown", {})[program] = shown

    def state(self):
        colours = bytes.fromhex(self.ask("colours")["bytes"])
        seq = self.send("keys")
        self.answer(f"{seq}-raw", 5)
        # A plain "z" last: the shell side reads until it has come.
        self.display.press(["alt+x", "Up", "Escape", "ctrl+Return", "Home", "BackSpace", "Delete", "shift+Tab", "z"],
                           15)
        self.commands.write("end\n")
        self.commands.flush()
        keys = bytes.fromhex(self.answer(seq, 10)["bytes"])
        return {"colours": colours, "keys": keys}

    def compare_state(self, program, way, before):
        after = self.state()
        problems = []
        if after["colours"] != before["colours"]:
            problems.append("colours " + describe_change(before["colours"], after["colours"]))
        if after["keys"] != before["keys"]:
            problems.append(f"keys {before['keys']!r} -> {after['keys']!r}")
        self.record(program, f"terminal as before after {way}", not problems, "; ".join(problems))
        return after

    def run(self, program, env=None, args=()):
        argv = [os.path.join(self.bin, program), "--sound=off", *args]
        seq = self.send("run", argv=argv, env=dict({"MATRIX_CWD": self.files}, **(env or {})))
        self.pid = self.answer(f"{seq}-pid", 5)["pid"]
        return seq

    def ended(self, seq, timeout):
        try:
            return self.answer(seq, timeout)
        except Failure:
            return None

    def finish(self, program, seq, way, code, timeout=4.0):
        result = self.ended(seq, timeout)
        if result is None:
            self.record(program, f"ends after {way}", False, "still running")
            os.kill(self.pid, signal.SIGKILL)
            self.answer(seq, 5)
            return False
        got = result.get("code", 128 + result.get("signal", 0))
        ok = got == code and result.get("termios_kept", True)
        self.record(program, f"ends after {way} with {code}", ok,
                    "" if ok else f"exit {got}, line modes {'kept' if result.get('termios_kept') else 'changed'}")
        return ok

    def keys(self, *names, delay=60, checked=False):
        """Presses keys; those a screen check follows (checked) are left unsent with --break keys."""
        if checked and "keys" in self.breaks:
            return
        self.display.press(names, delay)

    def resize(self, columns, rows):
        margin_w = self.window_size[0] - 80 * self.grid.w
        margin_h = self.window_size[1] - 25 * self.grid.h
        self.display.resize(self.window, margin_w + columns * self.grid.w, margin_h + rows * self.grid.h)

    # -- the sessions -----------------------------------------------------------------
    def crewapp(self):
        before = self.state()
        self.ask("marks")
        seq = self.run("crewapp", env={"LANG": "C", "LC_ALL": None, "LC_CTYPE": None})
        menu = self.screens.get("crewapp")
        shown, colours = self.check_screen("crewapp", "title art and menu, LANG=C", menu, timeout=12)
        if shown:
            self.check_colours("crewapp", colours)
        self.keys("Down", checked=True)
        self.check_screen("crewapp", "light bar moves down", self.screens.get("crewapp", "<down>"), timeout=4)
        self.keys("Up", checked=True)
        self.check_screen("crewapp", "light bar moves up", menu, timeout=4)
        self.keys("Up", "Return")
        end = time.monotonic() + 30
        result = None
        while time.monotonic() < end and result is None:
            time.sleep(0.5)
            self.keys("Return")
            result = self.ended(seq, 0.5)
        if result is None:
            self.finish("crewapp", seq, "exit and a key", 0, 1)
        else:
            self.record("crewapp", "ends after exit and a key with 0", result.get("code") == 0, str(result))
        before = self.compare_state("crewapp", "the normal end", before)

        self.ask("marks")
        seq = self.run("crewapp")
        self.check_screen("crewapp", "title art and menu", menu, timeout=12)
        self.keys("ctrl+c")
        self.finish("crewapp", seq, "Ctrl+C", 255)
        self.compare_state("crewapp", "Ctrl+C", before)

    def shell_text(self):
        """Lines the start fade must darken: blocks in the default colours, in
        colour 1 (red) and colour 15 (bright white)."""
        block = "\u2588" * 30
        text = (f"\x1b[H\x1b[2J shell text before zindle\r\n {block}\r\n \x1b[31m{block}\x1b[0m\r\n"
                f" \x1b[97m{block}\x1b[0m\r\n").encode()
        self.ask("text", bytes=text.hex())
        self.stable_frame(1.0)

    def fade_samples(self, seq, form, timeout=10.0):
        """How many darker colours the shell's three blocks and its background
        went through while zindle started, until its form showed; None for
        one that was black to begin with."""
        places = [(10, 1), (10, 2), (10, 3), (50, 2)]
        points = [(self.grid.x + column * self.grid.w + self.grid.w // 2,
                   self.grid.y + row * self.grid.h + self.grid.h // 2) for column, row in places]
        # One look a poll at the box that holds the four points.
        left, top = min(x for x, _ in points), min(y for _, y in points)
        box = (left, top, max(x for x, _ in points) - left + 1, max(y for _, y in points) - top + 1)

        def look():
            frame = self.display.frame(box)
            return [tuple(int(v) for v in frame[y - top, x - left]) for x, y in points]
        first = look()
        seen = [set() for _ in points]
        end = time.monotonic() + timeout
        polls = 0
        while time.monotonic() < end:
            for index, colour in enumerate(look()):
                seen[index].add(colour)
            polls += 1
            if polls % 10 == 0:
                faults, _ = self.judge(form, form.cursor)
                if not faults:
                    break
            time.sleep(0.005)
        steps = []
        for start, colours in zip(first, seen):
            if sum(start) < 60:
                steps.append(None)
                continue
            steps.append(len([c for c in colours if 0 < sum(c) < sum(start) and
                              all(c[k] <= start[k] + 2 for k in range(3))]))
        return steps

    def zindle(self):
        before = self.state()
        form = self.screens.get("zindle")
        self.shell_text()
        seq = self.run("zindle")
        steps = self.fade_samples(seq, form)
        judged = steps if self.t.fade_defaults else steps[1:3]
        faded = all(n is None or n >= 3 for n in judged)
        detail = "darker steps seen: " + ", ".join(
            f"{name} {'black' if n is None else n}" for name, n in
            zip(("default colour", "red", "bright white", "default background"), steps))
        if self.t.fade:
            reason = "" if self.t.fade_defaults else f" ({self.t.reasons['fade']})"
            self.record("zindle", "start fade darkens the shell's text", faded, detail + reason)
        else:
            self.record("zindle", "start fade: none expected", True, detail + f" ({self.t.reasons['fade']})")
        self.facts["fade"] = faded
        shown, colours = self.check_screen("zindle", "form", form)
        if shown:
            self.check_colours("zindle", colours)
        self.keys("Down", checked=True)
        self.check_screen("zindle", "light bar on the next field", self.screens.get("zindle", "<down>"), timeout=4)
        self.keys("Up", checked=True)
        self.check_screen("zindle", "light bar back", form, timeout=4)
        self.keys(*["space" if c == " " else c for c in TYPED], checked=True)
        self.check_screen("zindle", f"a field typed ({TYPED!r})", self.screens.get("zindle", TYPED), timeout=4)
        self.keys(*["BackSpace"] * len(TYPED), checked=True)
        self.check_screen("zindle", "the typed text erased", form, timeout=4)
        apart = self.t.esc_apart
        self.keys("Escape", "a", delay=apart)
        prompt = self.screens.get("zindle", "<esc>a")
        self.check_screen("zindle", f"Esc then a {apart} ms apart: the abbreviation prompt with a", prompt, timeout=4)
        self.keys("b", "Return")
        finished = self.finish("zindle", seq, "Esc, a, b, Enter", 0, timeout=15)
        saved = os.path.exists(os.path.join(self.files, "ab-velm.app"))
        self.record("zindle", f"Esc then a {apart} ms apart saves ab-velm.app", saved and finished,
                    "" if saved else "no file: " + ", ".join(os.listdir(self.files)))
        before = self.compare_state("zindle", "the normal end", before)

        for name in os.listdir(self.files):
            os.remove(os.path.join(self.files, name))
        self.ask("marks")
        seq = self.run("zindle")
        self.check_screen("zindle", "form", form)
        self.keys("alt+a")
        self.finish("zindle", seq, "Alt+A", 0)
        self.record("zindle", "Alt+A aborts without a file", not os.listdir(self.files), ", ".join(os.listdir(self.files)))
        before = self.compare_state("zindle", "Alt+A", before)

        # The resizes in a run of their own, ended by SIGTERM: a terminal still drawing the screens
        # they bring (a browser's, on a busy machine) hands keys pressed meanwhile over together.
        self.ask("marks")
        seq = self.run("zindle")
        self.check_screen("zindle", "form", form)
        self.resize_checks(form)
        os.kill(self.pid, signal.SIGTERM)
        self.finish("zindle", seq, "SIGTERM", 143)
        self.compare_state("zindle", "SIGTERM", before)

    def resize_checks(self, form):
        self.resize(60, 20)
        notice = notice_screen(60, 20)
        end = time.monotonic() + 5
        while True:
            faults, _ = judge(self.display, self.grid, notice)
            if not faults or time.monotonic() > end:
                break
            time.sleep(0.05)
        self.record("zindle", "resize notice at 60x20", not faults,
                    "; ".join(f"{f[2]} at {f[0] + 1},{f[1] + 1}" for f in faults[:4]))
        self.resize(84, 27)
        shown, _ = self.check_screen("zindle", "form again at 84x27", form, timeout=5)
        cells = self.grid.cells(self.display, 84, 27)
        centres = cells[:, :, self.grid.h // 2, self.grid.w // 2]
        margin = np.concatenate([centres[:, 80:].reshape(-1, 3), centres[25:, :80].reshape(-1, 3)])
        colours = {tuple(int(v) for v in c) for c in margin}
        self.record("zindle", "margin beyond 80x25 one colour", len(colours) == 1,
                    "" if len(colours) == 1 else f"{len(colours)} colours: " + ", ".join(
                        "%02x%02x%02x" % c for c in sorted(colours)[:4]))
        self.resize(80, 25)
        self.check_screen("zindle", "form again at 80x25", form, timeout=5)


def parse_answers(data):
    """The terminal's answers by what they answer ("4;1", "10", "11", "DA"):
    OSC answers end with BEL, ESC \\ or (rxvt-unicode) a lone ESC."""
    answers = {}
    text = data.decode("latin-1")
    for part in text.split("\x1b]")[1:]:
        end = min([i for i in (part.find("\x07"), part.find("\x1b")) if i >= 0], default=len(part))
        body = part[:end]
        if body.startswith("4;"):
            _, index, value = body.split(";", 2)
            answers[f"4;{index}"] = value
        else:
            key, _, value = body.partition(";")
            answers[key] = value
    if "\x1b[?" in text:
        answers["DA"] = text[text.rfind("\x1b[?") + 1:]
    return answers


def describe_change(before, after):
    old, new = parse_answers(before), parse_answers(after)
    changed = [f"{key} {old.get(key)} -> {new.get(key)}" for key in sorted(set(old) | set(new), key=answer_order)
               if old.get(key) != new.get(key)]
    return ", ".join(changed) if changed else f"same values, other bytes: {before[:40]!r} -> {after[:40]!r}"


def answer_order(key):
    return (0, int(key[2:])) if key.startswith("4;") else (1, key)


def run_terminal(terminal, display, screens, bin_dir, out_dir, breaks):
    print(f"{terminal.name}: {terminal.label}", flush=True)
    session = Session(terminal, display, screens, bin_dir, out_dir, breaks)
    started = time.monotonic()
    try:
        session.start()
        for part in (session.crewapp, session.zindle):
            try:
                part()
            except Failure as fault:
                session.record(part.__name__, "session", False, str(fault))
    except Failure as fault:
        session.record("both", "terminal starts", False, str(fault))
    finally:
        session.stop()
    session.facts["seconds"] = round(time.monotonic() - started, 1)
    print(f"  {session.facts['seconds']} s", flush=True)
    return {"name": terminal.name, "label": terminal.label, "checks": session.checks, "facts": session.facts,
            "expect": {"colours": terminal.colours, "fade": terminal.fade, "fade_defaults": terminal.fade_defaults,
                       "setting": terminal.setting, "reasons": terminal.reasons}}


def in_256_colours(value):
    """Whether an rrggbb value is one of the 240 colours above the 16 of a 256-colour terminal."""
    red, green, blue = (int(value[i:i + 2], 16) for i in (0, 2, 4))
    cube = (0, 95, 135, 175, 215, 255)
    return all(c in cube for c in (red, green, blue)) or (red == green == blue and (red - 8) % 10 == 0)


def category(check):
    """A failed check in a word or two, for the table."""
    name = check["check"]
    for words, what in (("terminal as before after", None), ("VGA colours", "colours"), ("start fade", "start fade"),
                        ("Esc", "Esc then a"), ("Alt+A", "Alt+A"), ("margin", "margin"), ("resize", "resize notice"),
                        ("ends after", "ending"), ("terminal starts", "start"), ("session", "session")):
        if words in name:
            return what or "restored after " + name.split("after ", 1)[1]
    return "glyphs"


def shown_colours(facts):
    shown = set(facts.get("colours_shown", {}).values())
    if not shown:
        return "not seen"
    if shown == {"exact"}:
        return "exact VGA colours; fades of the terminal's palette" if facts.get("fade") else \
            "exact VGA colours, 24-bit in the cells"
    if "own" in shown:
        return "the terminal's own 16 colours"
    return "the nearest of 256 colours"


def table(results):
    lines = ["| Terminal | Colours shown | Where it cannot, the programs fall back to (why) | Failing now | "
             "Setting a person needs |", "|---|---|---|---|---|"]
    for result in results:
        facts, expect = result["facts"], result["expect"]
        reasons = dict(expect["reasons"])
        keys_note = reasons.pop("esc", "")
        if expect["fade"] and expect["colours"] == "exact":
            fallback = "none: it changes its palette" if not reasons else "its palette changed"
        elif expect["colours"] == "exact":
            fallback = "24-bit colours in the cells, no fade of the shell's screen"
        else:
            fallback = "the nearest 256 colours in the cells, no fade of the shell's screen"
        reasons = "; ".join(dict.fromkeys(reasons.values()))
        if reasons:
            fallback += f" ({reasons})"
        if keys_note:
            fallback += f"; {keys_note}"
        failed = {}
        for check in result["checks"]:
            if not check["ok"]:
                failed.setdefault(category(check), set()).add(check["program"])
        failing = "; ".join(f"{what} ({', '.join(sorted(programs))})" for what, programs in failed.items()) or "none"
        lines.append(f"| {result['label']} | {shown_colours(facts)} | {fallback} | {failing} | {expect['setting']} |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--display", help="the X display to start Xvfb on (default: XVFB_DISPLAYS's or any free one)")
    parser.add_argument("--only", default="")
    parser.add_argument("--out", default="build/terminals")
    parser.add_argument("--readme")
    parser.add_argument("--break", dest="breaks", default="",
                        help="keys,glyph,colour: leave the keys of the screen checks unsent, or expect one "
                             "letter of each screen as another letter or on another background (the "
                             "checks must fail)")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)
    out_dir = os.path.abspath(options.out)
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    chosen = [t for t in TERMINALS if not options.only or t.name in options.only.split(",")]
    display = Display(options.display, os.path.join(out_dir, "fb"))
    os.environ["DISPLAY"] = display.name
    # xterm.js's npm packages, as make test-terminals installs them beside the programs.
    os.environ.setdefault("XTERMJS_MODULES", os.path.join(os.path.dirname(bin_dir), "xtermjs", "node_modules"))
    started = time.monotonic()
    results = []
    compositor = None
    try:
        breaks = tuple(b for b in options.breaks.split(",") if b)
        screens = Screens(bin_dir, breaks)
        for terminal in chosen:
            if terminal.wayland and compositor is None:
                compositor = Compositor(os.path.join(out_dir, "sway"))
            results.append(run_terminal(terminal, compositor if terminal.wayland else display, screens, bin_dir,
                                        out_dir, breaks))
    finally:
        display.close()
        if compositor:
            compositor.close()
    seconds = round(time.monotonic() - started, 1)
    with open(os.path.join(out_dir, "results.json"), "w") as out:
        json.dump({"seconds": seconds, "terminals": results}, out, indent=1)
    markdown = table(results)
    with open(os.path.join(out_dir, "table.md"), "w") as out:
        out.write(markdown)
    if options.readme and not options.only and not breaks:
        write_readme(options.readme, markdown)
    failed = sum(not c["ok"] for r in results for c in r["checks"])
    print(f"{len(results)} terminals, {sum(len(r['checks']) for r in results)} checks, {failed} failed, {seconds} s")
    return 1 if failed else 0


BEGIN, END = "<!-- terminal matrix: begin -->", "<!-- terminal matrix: end -->"


def write_readme(path, markdown):
    with open(path) as data:
        text = data.read()
    if BEGIN not in text:
        return
    head, _, rest = text.partition(BEGIN)
    _, _, tail = rest.partition(END)
    with open(path, "w") as out:
        out.write(head + BEGIN + "\n" + markdown + END + tail)


if __name__ == "__main__":
    sys.exit(main())
