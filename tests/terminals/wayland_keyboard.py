"""A virtual keyboard of the terminal matrix's own on a Wayland compositor: one
zwp_virtual_keyboard_v1 for the whole run, spoken over the Wayland socket
(the wire protocol: an object, a size and an opcode, then the arguments; the
keymap handed over as a file descriptor).

wtype makes a new virtual keyboard, with a keymap of its own, for every call,
and foot loses the first key of a keyboard it has not had keys from before
(18 of 40 "Up then Return" calls lost their Up in sway 1.7): one keyboard
that stays is what a person's keyboard is.

    keyboard = Keyboard(socket_path)
    keyboard.press(["Up", "alt+a", "ctrl+Return"], delay_ms)
"""

import array
import os
import socket
import struct
import time


def string(text):
    """A Wayland string argument: its length with the closing NUL, the bytes, padding to 4."""
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


# The keys the matrix presses, in keycode order (evdev code = index + 1, XKB keycode = index + 9).
KEYS = ["Escape", "Return", "BackSpace", "Delete", "Home", "End", "Up", "Down", "Left", "Right", "space",
        "Shift_L", "Control_L", "Alt_L", "Tab"] + [chr(c) for c in range(ord("a"), ord("z") + 1)]
MODIFIERS = {"shift": ("Shift_L", "Shift", 1), "ctrl": ("Control_L", "Control", 4), "alt": ("Alt_L", "Mod1", 8)}


def keymap():
    """An XKB keymap of KEYS alone, its types and interpretations the system's complete ones."""
    codes = "".join(f"<K{i}> = {i + 9};\n" for i in range(len(KEYS)))
    symbols = ""
    for i, name in enumerate(KEYS):
        levels = "Tab, ISO_Left_Tab" if name == "Tab" else f"{name}, {name.upper()}" if len(name) == 1 else name
        symbols += f"key <K{i}> {{ [ {levels} ] }};\n"
    for key, modifier, _ in MODIFIERS.values():
        symbols += f"modifier_map {modifier} {{ <K{KEYS.index(key)}> }};\n"
    return (f'xkb_keymap {{\nxkb_keycodes "matrix" {{ minimum = 8; maximum = 255;\n{codes}}};\n'
            'xkb_types "matrix" { include "complete" };\nxkb_compatibility "matrix" { include "complete" };\n'
            f'xkb_symbols "matrix" {{\n{symbols}}};\n}};\n')


class Keyboard:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is the display
        self.buffer = b""
        registry = self.new_id()
        self.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        offered = {}
        for obj, opcode, body in self.until_sync():
            if obj == registry and opcode == 0:  # wl_registry.global: name, interface, version
                name, length = struct.unpack_from("<II", body)
                offered[body[8:8 + length - 1].decode()] = name
        seat = self.bind(registry, offered, "wl_seat")
        manager = self.bind(registry, offered, "zwp_virtual_keyboard_manager_v1")
        self.keyboard = self.new_id()
        self.send(manager, 0, struct.pack("<II", seat, self.keyboard))  # create_virtual_keyboard
        data = keymap().encode() + b"\0"
        fd = os.memfd_create("matrix-keymap")
        try:
            os.write(fd, data)
            self.send(self.keyboard, 0, struct.pack("<II", 1, len(data)), fds=[fd])  # keymap, XKB v1
        finally:
            os.close(fd)
        for _ in self.until_sync():
            pass
        self.start = time.monotonic()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def bind(self, registry, offered, interface):
        if interface not in offered:
            raise OSError(f"the compositor offers no {interface}")
        new = self.new_id()
        # wl_registry.bind: name, then the new object untyped (interface, version, id).
        self.send(registry, 0, struct.pack("<I", offered[interface]) + string(interface) + struct.pack("<II", 1, new))
        return new

    def send(self, obj, opcode, body, fds=()):
        data = struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body
        if fds:
            self.sock.sendmsg([data], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))])
        else:
            self.sock.sendall(data)

    def until_sync(self):
        """The events that come before the compositor answers a wl_display.sync: all it had to say
        about the requests sent so far."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < struct.unpack_from("<I", self.buffer, 4)[0] >> 16:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise OSError("the compositor closed the connection")
                self.buffer += chunk
            obj, word = struct.unpack_from("<II", self.buffer)
            size = word >> 16
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and word & 0xFFFF == 0:  # wl_display.error
                raise OSError(f"Wayland error: {body!r}")
            if obj == callback:
                return
            yield obj, word & 0xFFFF, body

    def key(self, name, pressed):
        millis = int((time.monotonic() - self.start) * 1000) & 0xFFFFFFFF
        self.send(self.keyboard, 1, struct.pack("<III", millis, KEYS.index(name) + 1, 1 if pressed else 0))

    def modifiers(self, depressed):
        # The compositor takes the modifiers from this event, not from the modifier keys' presses.
        self.send(self.keyboard, 2, struct.pack("<IIII", depressed, 0, 0, 0))

    def press(self, names, delay):
        """Key presses by xdotool's names ("alt+a", "Return"), delay milliseconds apart; each sent
        whole (the compositor has taken it) before the next."""
        for index, name in enumerate(names):
            *held, key = name.split("+")
            for modifier in held:
                self.key(MODIFIERS[modifier][0], True)
            if held:
                self.modifiers(sum(MODIFIERS[modifier][2] for modifier in held))
            self.key(key, True)
            self.key(key, False)
            for modifier in reversed(held):
                self.key(MODIFIERS[modifier][0], False)
            if held:
                self.modifiers(0)
            for _ in self.until_sync():
                pass
            if index + 1 < len(names):
                time.sleep(delay / 1000)

    def close(self):
        self.sock.close()
