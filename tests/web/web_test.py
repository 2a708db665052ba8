#!/usr/bin/python3
"""Both programs on their web pages in headless Chromium, driven by real key
events and read back from the canvas's pixels: every step of a session
compared with the headless run of the same keys (web_reference), the fades'
frame timing on the program's side and the display's, the downloaded file
and the file POSTed to a test server. On an emulated phone the same
sessions are typed through the touch keyboard's path (input events, a
composition, Enter and Backspace with no physical key) and the key row, and
the accessibility tree holds each screen's text. A page that cannot start
says why; the picture is crisp at 125 % and 150 %.

Run by `make test-web`: WEB_SITE names the page's folder (build-web/site),
WEB_REFERENCE the web_reference tool of the host build."""

import functools
import glob
import base64
import http.server
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

SITE = os.environ.get("WEB_SITE", "build-web/site")
REFERENCE = os.environ.get("WEB_REFERENCE", "build/bin/web_reference")
FRAME_MS = 1000 / 70
# Palette frames further apart than this are two fades: the session's typing
# lies between them; a busy machine may hold a fade up for a good part of it.
FADE_GAP_MS = 500
FILE_URL = "file://" + os.path.abspath(os.path.join(SITE, "zindle.html"))
WAIT_SECONDS = 15

# The key script's named keys as a person presses them on a US keyboard:
# a table of this test's own, apart from the page's key table.
NAMED_KEYS = {
    "enter": Keys.ENTER, "esc": Keys.ESCAPE, "bs": Keys.BACKSPACE, "tab": Keys.TAB,
    "up": Keys.ARROW_UP, "down": Keys.ARROW_DOWN, "left": Keys.ARROW_LEFT, "right": Keys.ARROW_RIGHT,
    "home": Keys.HOME, "end": Keys.END, "pgup": Keys.PAGE_UP, "pgdn": Keys.PAGE_DOWN,
    "ins": Keys.INSERT, "del": Keys.DELETE,
}

# FNV-1a over the canvas's RGBA bytes, as web_reference hashes its pictures.
CANVAS_HASH = """
const data = document.getElementById('appgen-screen').getContext('2d').getImageData(0, 0, 720, 400).data;
let hash = 0x811c9dc5;
for (let i = 0; i < data.length; i++) hash = Math.imul(hash ^ data[i], 16777619) >>> 0;
return hash;
"""
CANVAS_BYTES = """
const data = document.getElementById('appgen-screen').getContext('2d').getImageData(0, 0, 720, 400).data;
let text = '';
for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
return btoa(text);
"""


def serve(handler):
    """A threaded HTTP server on 127.0.0.1 at a port the kernel picks (server_port), so that runs side
    by side never meet."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class DriverService(Service):
    """chromedriver on a port the kernel picked (--port=0), as it names it in its first lines; Selenium
    would pass it a port it found free a moment before, which another run may take meanwhile. The
    port is unknown (-1) until start()."""

    def __init__(self):
        super().__init__("/usr/bin/chromedriver", port=-1)

    def command_line_args(self):
        return ["--port=0"]

    def start(self):
        # Its output goes to an unnamed file, read without moving its offset: a pipe
        # left unread could fill and stop it.
        output = tempfile.TemporaryFile()
        self.process = subprocess.Popen([self.path] + self.command_line_args(), stdin=subprocess.PIPE,
                                        stdout=output, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            said = os.pread(output.fileno(), 65536, 0).decode(errors="replace")
            port = re.search(r"started successfully on port (\d+)", said)
            if port:
                self.port = int(port.group(1))
                output.close()
                return
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.process.kill()
                self.process.wait()
                raise RuntimeError("chromedriver named no port it listens on; it said: " + said)
            time.sleep(0.01)


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=SITE, **kwargs)

    def log_message(self, *args):
        pass


class SiteWithoutWasm(SiteHandler):
    """The site on a server that lacks the programs' .wasm files."""

    def do_GET(self):
        if self.path.split("?")[0].endswith(".wasm"):
            self.send_error(404)
        else:
            super().do_GET()


class Receiver(http.server.BaseHTTPRequestHandler):
    """The test server a page sends its files to: /apply takes them, /refuse answers 403, /quiet takes
    them but gives no Access-Control-Allow-Origin, so the page cannot read its answer."""
    received = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        Receiver.received.append((self.path, body))
        self.send_response(403 if self.path.startswith("/refuse") else 200)
        if not self.path.startswith("/quiet"):
            self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def reference(program, folder, steps):
    subprocess.run([REFERENCE, program, folder] + steps, check=True)
    with open(os.path.join(folder, "session.json")) as session:
        return json.load(session)


def cell_difference(canvas, expected):
    """The first cells (column, row, 1-based) whose pixels differ."""
    cells = []
    for row in range(25):
        for column in range(80):
            differs = any(canvas[((row * 16 + y) * 720 + column * 9) * 4:((row * 16 + y) * 720 + column * 9 + 9) * 4]
                          != expected[((row * 16 + y) * 720 + column * 9) * 4:((row * 16 + y) * 720 + column * 9 + 9) * 4]
                          for y in range(16))
            if differs:
                cells.append((column + 1, row + 1))
    return cells[:8]


class Page:
    """A program's page in a fresh headless Chromium, its downloads in a folder of their own: at url,
    or the page on the site's server; on an emulated phone (390 x 844, devicePixelRatio 3, touch) when
    phone is set; at a device scale factor; with a script run before the page's own (prelude)."""

    def __init__(self, site, page, width=1000, height=700, phone=False, scale=None, prelude=None, url=None):
        self.profile = tempfile.mkdtemp(prefix="web-test-profile-")
        self.downloads = tempfile.mkdtemp(prefix="web-test-downloads-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless", "--disable-gpu", "--disable-quic", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run",
                         "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)]:
            options.add_argument(argument)
        if scale is not None:
            options.add_argument("--force-device-scale-factor=%s" % scale)
        if phone:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3, "touch": True}})
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=DriverService(), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        if prelude:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": prelude})
        self.driver.get(url or "http://127.0.0.1:%d/%s" % (site.server_port, page))

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def press(self, keys):
        """Presses the keys of a parsed key script on the focused canvas."""
        actions = ActionChains(self.driver)
        for key in keys:
            name = key["name"]
            if name in NAMED_KEYS:
                actions.send_keys(NAMED_KEYS[name])
            elif name.startswith("alt-") or name.startswith("ctrl-"):
                modifier = Keys.ALT if name.startswith("alt-") else Keys.CONTROL
                actions.key_down(modifier).send_keys(name.split("-")[1]).key_up(modifier)
            elif len(key["codes"]) == 1:
                actions.send_keys(bytes(key["codes"]).decode("cp437"))
            else:
                raise ValueError("no key for " + repr(key))
        actions.perform()

    def go(self, url):
        self.driver.get(url)

    def text_of(self, selector):
        return self.script("return document.querySelector(arguments[0]).textContent", selector)

    def accessible_names(self):
        """The names of the accessibility tree's nodes, as a screen reader finds them."""
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        return [node["name"]["value"] for node in nodes if not node.get("ignored") and node.get("name")]

    def wait_for(self, hashes, expected_rgba=None, what=""):
        """Waits until the canvas shows one of the pictures; fails naming the cells that differ."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.script(CANVAS_HASH) in hashes:
                return
            time.sleep(0.03)
        message = "the page never showed " + what
        if expected_rgba is not None:
            canvas = base64.b64decode(self.script(CANVAS_BYTES))
            message += "; cells that differ: %s" % cell_difference(canvas, expected_rgba)
        raise AssertionError(message)

    def wait_for_end(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.script("return AppgenPage.ended"):
                return self.script("return AppgenPage.exitCode")
            time.sleep(0.05)
        raise AssertionError("the program never ended")

    def downloaded(self, name):
        path = os.path.join(self.downloads, name)
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
                with open(path, "rb") as file:
                    return file.read()
            time.sleep(0.05)
        raise AssertionError("%s was not downloaded; the folder holds %s" % (name, os.listdir(self.downloads)))


class VirtualDisplay:
    """An Xvfb for the engines that need a display (WebKitGTK): on the first free display of
    XVFB_DISPLAYS=first-last where that is given, else on any free one Xvfb picks."""

    def __init__(self):
        choices = [None]
        if os.environ.get("XVFB_DISPLAYS"):
            first, last = (int(n) for n in os.environ["XVFB_DISPLAYS"].split("-"))
            choices = [":%d" % n for n in range(first, last + 1)]
        for choice in choices:
            reader, writer = os.pipe()
            self.process = subprocess.Popen(["Xvfb"] + ([choice] if choice else []) +
                                            ["-displayfd", str(writer), "-screen", "0", "1280x1024x24"],
                                            pass_fds=(writer,), stderr=subprocess.DEVNULL)
            os.close(writer)
            with os.fdopen(reader) as named:
                number = named.readline().strip()
            if number:
                self.name = ":" + number
                return
            self.process.wait()
        raise RuntimeError("Xvfb started on no display")

    def close(self):
        self.process.terminate()
        self.process.wait()


class WebKitPage(Page):
    """A program's page in WebKitGTK's MiniBrowser under WebKitWebDriver, on a virtual display. It has
    no downloads folder the test can reach: a downloaded file is read back from the page's own list."""

    display = None

    def __init__(self, site, page, width=1000, height=700):
        if WebKitPage.display is None:
            WebKitPage.display = VirtualDisplay()
        os.environ["DISPLAY"] = WebKitPage.display.name
        options = webdriver.WebKitGTKOptions()
        options.binary_location = glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser")[0]
        options.add_argument("--automation")
        self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
        self.driver.set_window_size(width, height)
        self.downloads = None
        self.driver.get("http://127.0.0.1:%d/%s" % (site.server_port, page))

    def close(self):
        self.driver.quit()

    def downloaded(self, name):
        saved = self.script("const file = AppgenPage.files.find(f => f.name === arguments[0]);"
                            "return file ? btoa(String.fromCharCode.apply(null, file.bytes)) : null", name)
        if saved is None:
            raise AssertionError("%s was not offered" % name)
        return base64.b64decode(saved)


class FirefoxPage(Page):
    """A program's page in headless Firefox (Debian's firefox-esr), driven over WebDriver BiDi: the
    browser's own protocol, spoken here over its WebSocket. Downloads are read back from the page's
    own list, as in WebKit."""

    def __init__(self, site, page, width=1000, height=700):
        import websocket
        self.profile = tempfile.mkdtemp(prefix="web-test-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for name, value in (("browser.shell.checkDefaultBrowser", "false"), ("app.update.enabled", "false"),
                                ("browser.download.folderList", "2"),
                                ("browser.download.dir", json.dumps(self.profile)),
                                ("datareporting.policy.dataSubmissionEnabled", "false")):
                prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), value))
        output = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["firefox-esr", "--headless", "--no-remote", "--remote-debugging-port=0",
                                         "--profile", self.profile, "--width=%d" % width, "--height=%d" % height],
                                        stdout=output, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT_SECONDS * 2
        while True:
            said = os.pread(output.fileno(), 65536, 0).decode(errors="replace")
            found = re.search(r"WebDriver BiDi listening on (ws://[0-9.:]+)", said)
            if found:
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.process.kill()
                raise RuntimeError("Firefox named no BiDi address; it said: " + said)
            time.sleep(0.05)
        output.close()
        try:
            # The remote agent refuses a handshake that names an origin.
            self.socket = websocket.create_connection(found.group(1) + "/session", suppress_origin=True)
        except Exception:
            self.process.kill()
            self.process.wait()
            raise
        self.next_id = 0
        self.send("session.new", {"capabilities": {}})
        self.context = self.send("browsingContext.getTree", {})["contexts"][0]["context"]
        self.send("browsingContext.setViewport", {"context": self.context,
                                                  "viewport": {"width": width, "height": height}})
        self.downloads = None
        self.send("browsingContext.navigate", {"context": self.context, "wait": "complete",
                                               "url": "http://127.0.0.1:%d/%s" % (site.server_port, page)})

    def go(self, url):
        self.send("browsingContext.navigate", {"context": self.context, "wait": "complete", "url": url})

    def send(self, method, params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise RuntimeError("%s: %s %s" % (method, message.get("error"), message.get("message")))
                return message["result"]

    def close(self):
        try:
            self.send("browser.close", {})
        except Exception:
            pass
        self.socket.close()
        try:
            self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def script(self, code, *arguments):
        function = "function () { return JSON.stringify((function () {" + code + "\n}).apply(null, arguments)); }"
        result = self.send("script.callFunction", {
            "functionDeclaration": function, "awaitPromise": False, "target": {"context": self.context},
            "arguments": [{"type": "string", "value": a} if isinstance(a, str) else {"type": "number", "value": a}
                          for a in arguments]})
        if result["type"] == "exception":
            raise RuntimeError(result["exceptionDetails"]["text"])
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def press(self, keys):
        """The keys of a parsed key script as one keyboard's actions, as a person presses them."""
        actions = []

        def tap(value):
            actions.extend([{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}])

        for key in keys:
            name = key["name"]
            if name in NAMED_KEYS:
                tap(NAMED_KEYS[name])
            elif name.startswith("alt-") or name.startswith("ctrl-"):
                modifier = Keys.ALT if name.startswith("alt-") else Keys.CONTROL
                actions.append({"type": "keyDown", "value": modifier})
                tap(name.split("-")[1])
                actions.append({"type": "keyUp", "value": modifier})
            elif len(key["codes"]) == 1:
                for character in bytes(key["codes"]).decode("cp437"):
                    tap(character)
            else:
                raise ValueError("no key for " + repr(key))
        if actions:
            self.send("input.performActions", {"context": self.context,
                                               "actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    downloaded = WebKitPage.downloaded


class PhoneKeys:
    """A phone's touch keyboard on a page: characters as the text of input events (every other run of
    them as a composition that grows, as word suggestions type), Enter and Backspace as keys with no
    physical key, and the rest from the page's key row, tapped."""

    ROW = {"esc": "Escape", "up": "ArrowUp", "down": "ArrowDown", "left": "ArrowLeft", "right": "ArrowRight",
           "pgup": "PageUp", "pgdn": "PageDown", "home": "Home", "end": "End", "alt-a": "KeyA", "ctrl-c": "KeyC"}
    UNNAMED = {"enter": ("Enter", 13), "bs": ("Backspace", 8)}

    def __init__(self, page):
        self.page = page
        self.runs = 0

    def cdp(self, command, arguments):
        self.page.driver.execute_cdp_cmd(command, arguments)

    def tap(self, selector):
        x, y = self.page.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                "return [r.left + r.width / 2, r.top + r.height / 2]", selector)
        for kind, points in (("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])):
            self.cdp("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def type(self, text):
        if self.runs % 2:
            for end in range(1, len(text) + 1):
                self.cdp("Input.imeSetComposition", {"text": text[:end], "selectionStart": end, "selectionEnd": end})
        self.cdp("Input.insertText", {"text": text})
        self.runs += 1

    def press(self, keys):
        text = ""
        for key in keys + [None]:
            if key is not None and key["name"] not in self.ROW and key["name"] not in self.UNNAMED \
                    and len(key["codes"]) == 1:
                text += bytes(key["codes"]).decode("cp437")
                continue
            if text:
                self.type(text)
                text = ""
            if key is None:
                break
            name = key["name"]
            if name in self.UNNAMED:
                named, key_code = self.UNNAMED[name]
                for kind in ("rawKeyDown", "keyUp"):
                    self.cdp("Input.dispatchKeyEvent", {"type": kind, "key": named, "code": "",
                                                        "windowsVirtualKeyCode": key_code})
            elif name in self.ROW:
                self.tap("#appgen-touch-keys button[data-code='%s']" % self.ROW[name])
            else:
                raise ValueError("no touch key for " + repr(key))


def screen_lines(step):
    """The non-empty rows of a step's screen text (web_reference writes each of its UTF-8 bytes as a character of its own)."""
    text = step["text"].encode("latin-1").decode("utf-8")
    return [line for line in text.split("\n") if line]


def run_steps(test, page, folder, session, labels, keys=None, reader=False):
    """Presses every step's keys (on the page's keyboard unless keys says otherwise) and, where the step
    waits, holds the canvas against the headless run; with reader set, the accessibility tree too."""
    keys = keys or page
    for index, (step, label) in enumerate(zip(session["steps"], labels)):
        keys.press(step["keys"])
        if step["wait"]:
            with open(os.path.join(folder, "step-%d.rgba" % index), "rb") as picture:
                page.wait_for(set(step["hashes"]), picture.read(), "step %d: %s" % (index, label))
            if reader:
                names = page.accessible_names()
                missing = [line for line in screen_lines(step) if line not in names]
                test.assertEqual(missing, [], "step %d: %s: rows of the screen a screen reader cannot find" % (index, label))


def fade_intervals(times):
    return [later - earlier for earlier, later in zip(times, times[1:])]


def fade_runs(times):
    """The palette frames split where the program did something else between two (a pause)."""
    runs = [[times[0]]]
    for earlier, later in zip(times, times[1:]):
        if later - earlier > FADE_GAP_MS:
            runs.append([])
        runs[-1].append(later)
    return runs


# Whole sessions: each step's keys and what the page then shows.
CREWAPP_SESSION = [
    ("", "the title art and the menu, bar on artist"),
    ("<down>", "the bar on distro"),
    ("<up>", "the bar back on artist"),
    ("<enter>", "the first artist question"),
    ("Vexa", "the handle in its field"),
    ("<enter>", "the name question"),
    ("Ren<130>e Marlow", "the name, an accented letter in it"),
    ("<enter>", "the phone question"),
    ("555-0142<bs>3", "the phone number, its last digit typed again"),
    ("<enter>", "the years question"),
    ("six years<esc>", "the work-rate question, after Esc"),
    ("8<enter>", "the mod-group question"),
    ("<enter>", "the internet question, the mod-group answer left empty"),
    ("yes<enter>", "the e-mail question"),
    ("vexa@example.org<enter>", "the get-work question"),
    ("upload to the board<enter>", "the comment question"),
    ("long time lurker, first app<enter>", "the abbreviation question"),
    ("vx<enter>", "the menu again, bar on artist"),
    ("<up>", "the bar on exit"),
    ("!<enter>", "exit chosen"),
]
ZINDLE_SESSION = [
    ("", "the form after the start fades, field 1 current"),
    ("Quill", "the handle in field 1"),
    ("<enter>", "field 2 current"),
    ("J<148>rn Vale", "the name in field 2"),
    ("<down>", "field 3 current"),
    ("555-014-2871", "field 4 current: field 3 finished when full"),
    ("<up>", "field 3 current again"),
    ("<end>", "field 4 current: End at the end of the full field 3"),
    ("<pgdn>", "a field further down"),
    ("Port Alder, OR", "an answer there"),
    ("<esc>", "the abbreviation prompt after Esc"),
    ("Qv", "the abbreviation in its brackets"),
    ("!<enter>", "saved"),
]


def unshown_fade_frames(times, drawn, refreshes):
    """For each fade (a run of palette frames), how many frames it had and how many of them no display
    refresh showed: a refresh shows the newest frame made by then, and a frame that changed no pixel
    (drawn false) looks as the one before it."""
    picture = [0] * (len(times) + 1)  # the frame whose pixels frame k shows
    for count in range(1, len(times) + 1):
        picture[count] = count if drawn[count - 1] else picture[count - 1]
    shown = {picture[refresh["paletteFrames"]] for refresh in refreshes if refresh["paletteFrames"] <= len(times)}
    runs = [[1]]
    for count in range(2, len(times) + 1):
        if times[count - 1] - times[count - 2] > FADE_GAP_MS:
            runs.append([])
        runs[-1].append(count)
    return [(len(run), sum(1 for count in run if picture[count] not in shown)) for run in runs]


def refresh_interval(refreshes):
    return statistics.median(fade_intervals([refresh["time"] for refresh in refreshes]))


def closed_port():
    """A port on 127.0.0.1 where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PageTest(unittest.TestCase):
    """The servers, a folder for the headless run, and a page of the engine the class names."""
    engine = Page

    @classmethod
    def setUpClass(cls):
        cls.site = serve(SiteHandler)
        cls.receiver = serve(Receiver)

    @classmethod
    def tearDownClass(cls):
        cls.site.shutdown()
        cls.receiver.shutdown()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="web-test-reference-")
        Receiver.received = []

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def open(self, program, **size):
        page = self.engine(self.site, program + ".html", **size)
        self.addCleanup(page.close)
        return page

    def post_url(self, page, path):
        page.script("document.getElementById('appgen-screen').dataset.postUrl = arguments[0]",
                    "http://127.0.0.1:%d%s" % (self.receiver.server_port, path))



class WholeSessions(PageTest):
    """Whole sessions of both programs, in Chromium; the classes below run them in the other engines."""
    holds_fade_timing = True

    def test_crewapp_session_shows_every_step_and_offers_the_file(self):
        steps = CREWAPP_SESSION
        session = reference("crewapp", self.folder, [keys for keys, _ in steps])
        self.assertEqual(session["exitCode"], 0)
        page = self.open("crewapp")
        # The server refuses the file: the page says so, and the program goes on.
        self.post_url(page, "/refuse")
        run_steps(self, page, self.folder, session, [label for _, label in steps])

        # The closing screen's key prompt, then a key ends the program on its last screen.
        prompt = set()
        for pause in session["pauses"][-20:]:
            prompt.update(pause["hashes"])
        page.wait_for(prompt, what="the closing screen's key prompt")
        page.press([{"name": "", "codes": [32]}])
        self.assertEqual(page.wait_for_end(), 0)
        self.assertIn(page.script(CANVAS_HASH), prompt | set(session["final"]), "the last screen left standing")

        with open(os.path.join(self.folder, "files", "vx-art.app"), "rb") as file:
            expected = file.read()
        self.assertIn(b"         name:Ren\x82e Marlow\r\n", expected)
        self.assertEqual(page.downloaded("vx-art.app"), expected)
        self.assertEqual(Receiver.received, [("/refuse?name=vx-art.app", expected)])
        status = page.script("return document.getElementById('appgen-status').textContent")
        self.assertIn("vx-art.app was sent to 127.0.0.1:%d, which refused it (it answered 403)"
                      % self.receiver.server_port, status)
        self.assertIn("crewapp has ended.", status)

    def test_zindle_session_fades_at_70_hz_and_sends_the_file(self):
        steps = ZINDLE_SESSION
        session = reference("zindle", self.folder, [keys for keys, _ in steps])
        self.assertEqual(session["exitCode"], 0)
        page = self.open("zindle")
        self.post_url(page, "/apply")
        run_steps(self, page, self.folder, session, [label for _, label in steps])

        # From Enter on, every look at the canvas finds the prompt, a pause's
        # screen, a frame of the end fade exactly as the palette held it, or
        # the last screen.
        fade = [set(frame) for frame in session["frames"]]
        known = set(session["steps"][-2]["hashes"]) | set(session["final"])
        for pause in session["pauses"]:
            known.update(pause["hashes"])
        seen_frames, strangers = set(), 0
        while not page.script("return AppgenPage.ended"):
            shown = page.script(CANVAS_HASH)
            frame = next((k for k, hashes in enumerate(fade) if shown in hashes), None)
            if frame is not None:
                seen_frames.add(frame)
            elif shown not in known:
                strangers += 1
            # Each look takes the page's thread a while (slowest in Firefox):
            # the program's frames need it between looks.
            time.sleep(0.03)
        self.assertEqual(strangers, 0, "looks at the page that found none of the screens")
        self.assertGreaterEqual(len(seen_frames), 3, "the page never showed the end fade")
        self.assertEqual(page.wait_for_end(), 0)
        page.wait_for(set(session["final"]), what="the upload screen at the end")

        # The start fade and the end fade: each frame a tick of 70 a second.
        # A busy browser may miss a tick now and then (the next frame waits
        # for the tick after), so the typical interval is what must be 1/70 s.
        times = page.script("return AppgenPage.paletteFrames")
        self.assertEqual(len(times), session["paletteFrames"])
        if not self.holds_fade_timing:
            intervals = fade_intervals(times)
            print("%s: fade frames every %.2f ms (median), not held" % (type(self).__name__,
                                                                       statistics.median(intervals)))
        else:
            self.hold_fade_timing(page, times)

        with open(os.path.join(self.folder, "files", "Qv-velm.app"), "rb") as file:
            expected = file.read()
        self.assertIn(b"        name:J\x94rn Vale\r\n", expected)
        self.assertEqual(page.downloaded("Qv-velm.app"), expected)
        deadline = time.monotonic() + WAIT_SECONDS
        while not Receiver.received and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(Receiver.received, [("/apply?name=Qv-velm.app", expected)])

    def hold_fade_timing(self, page, times):
        """The start and the end fade: each frame a tick of 70 a second, on the program's side and the
        display's."""
        fades = fade_runs(times)
        self.assertEqual(len(fades), 2, "the start and the end fade, apart")
        for fade, name in zip(fades, ("start", "end")):
            typical = statistics.median(fade_intervals(fade))
            self.assertLess(abs(typical - FRAME_MS) / FRAME_MS, 0.05,
                            "the %s fade's frames came every %.2f ms" % (name, typical))
        # The display's side: 70 frames a second on a display of fewer refreshes
        # must drop some, the newest always shown: at 60 Hz one in seven. Held
        # on the start fade, which runs with nobody reading the canvas; during
        # the end fade this test's own read-backs take the page's thread.
        refreshes = page.script("return AppgenPage.refreshes")
        drawn = page.script("return AppgenPage.paletteFrameDrawn")
        refresh_hz = 1000 / refresh_interval(refreshes)
        made, unshown = unshown_fade_frames(times, drawn, refreshes)[0]
        self.assertLessEqual(unshown, made * max(0.0, 1 - refresh_hz / 70) + 1,
                             "the start fade's frames that never reached the display (of %d, at %.0f Hz)"
                             % (made, refresh_hz))


class WholeSessionsInWebKit(WholeSessions):
    engine = WebKitPage
    # WebKitGTK draws in software on the virtual display: on two processors its
    # fades fall behind 70 frames a second (frames every 16 to 19 ms). Its pixels,
    # files and POST are held; the fades' timing is said, not held.
    holds_fade_timing = False

    def test_from_a_file_it_says_why_it_cannot_start(self):
        page = self.open("zindle")
        page.go(FILE_URL)
        deadline = time.monotonic() + WAIT_SECONDS
        while page.script("return document.getElementById('appgen-problem').hidden") and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn("the page was opened from a file (file://)", page.text_of("#appgen-problem"))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if WebKitPage.display is not None:
            WebKitPage.display.close()
            WebKitPage.display = None


class WholeSessionsInFirefox(WholeSessions):
    engine = FirefoxPage

    def test_from_a_file_it_runs(self):
        session = reference("zindle", self.folder, [""])
        page = self.open("zindle")
        page.go(FILE_URL)
        with open(os.path.join(self.folder, "step-0.rgba"), "rb") as picture:
            page.wait_for(set(session["steps"][0]["hashes"]), picture.read(), "the form, from file://")
        self.assertTrue(page.script("return document.getElementById('appgen-problem').hidden"))

    def test_a_lone_alt_stays_with_the_page(self):
        # Alt pressed and let go alone would open Firefox's menu bar, and the
        # next letter would go to the menu instead of the field.
        session = reference("zindle", self.folder, ["", "Quill"])
        page = self.open("zindle")
        page.script("window.altEvents = [];"
                    "for (const type of ['keydown', 'keyup']) window.addEventListener(type, e => {"
                    " if (e.key === 'Alt') window.altEvents.push(type + (e.defaultPrevented ? ' kept' : ' left')); });")
        run_steps(self, page, self.folder, session, ["the form", "the handle typed after a lone Alt"],
                  keys=LoneAltFirst(page))
        self.assertEqual(page.script("return window.altEvents"), ["keydown kept", "keyup kept"])


class LoneAltFirst:
    """A keyboard that presses and lets go Alt alone before the second step's keys."""

    def __init__(self, page):
        self.page, self.steps = page, 0

    def press(self, keys):
        self.steps += 1
        if self.steps == 2:
            self.page.send("input.performActions", {"context": self.page.context, "actions": [
                {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": Keys.ALT},
                                                              {"type": "keyUp", "value": Keys.ALT}]}]})
        self.page.press(keys)


class WebPage(PageTest):
    """The rest, in Chromium: what its DevTools protocol can emulate and read back."""

    def test_crewapp_all_three_questionnaires_give_three_downloads(self):
        steps = [
            ("", "the menu"),
            ("<enter>" + "a<enter>" * 10 + "ab<enter>", "the menu after the artist questionnaire"),
            ("<down><enter>" + "d<enter>" * 11, "the menu after the distro questionnaire"),
            ("<down><enter>" + "m<enter>" * 12, "the menu after the modder questionnaire"),
        ]
        session = reference("crewapp", self.folder, [keys for keys, _ in steps])
        page = self.open("crewapp")
        run_steps(self, page, self.folder, session, [label for _, label in steps])
        names = ["ab-art.app", "ab-dist.app", "ab-modd.app"]
        self.assertEqual(sorted(os.listdir(os.path.join(self.folder, "files"))), sorted(names))
        for name in names:
            with open(os.path.join(self.folder, "files", name), "rb") as file:
                self.assertEqual(page.downloaded(name), file.read(), name)
        self.assertEqual(page.script("return AppgenPage.files.map(f => f.name)"), names)

    def test_zindle_alt_a_aborts(self):
        session = reference("zindle", self.folder, ["", "Quill", "!<alt-a>"])
        self.assertEqual(session["exitCode"], 0)
        page = self.open("zindle")
        run_steps(self, page, self.folder, session, ["the form", "the handle in field 1", "aborted"])
        self.assertEqual(page.wait_for_end(), 0)
        page.wait_for(set(session["final"]), what="the abort message at the end")
        self.assertEqual(os.listdir(page.downloads), [], "an aborted form saves nothing")

    def test_a_failed_file_ends_crewapp_with_its_run_time_error(self):
        # A "/" in the abbreviation leaves the current folder: path not found.
        session = reference("crewapp", self.folder, ["", "<enter>" + "a<enter>" * 10, "!a/<enter>"])
        self.assertEqual(session["exitCode"], 3)
        page = self.open("crewapp")
        run_steps(self, page, self.folder, session, ["the menu", "the abbreviation question", "the error"])
        self.assertEqual(page.wait_for_end(), 3)
        page.wait_for(set(session["final"]), what="the run-time error report")
        self.assertIn("crewapp has ended (exit code 3)",
                      page.script("return document.getElementById('appgen-status').textContent"))
        self.assertEqual(os.listdir(page.downloads), [])

    def test_ctrl_c_stops_the_program_with_255(self):
        session = reference("zindle", self.folder, ["", "Quill"])
        page = self.open("zindle")
        run_steps(self, page, self.folder, session, ["the form", "the handle in field 1"])
        ActionChains(page.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        self.assertEqual(page.wait_for_end(), 255)
        self.assertIn("zindle has ended (stopped by Ctrl+C)",
                      page.script("return document.getElementById('appgen-status').textContent"))
        self.assertEqual(os.listdir(page.downloads), [])

    def test_phone_sessions_through_the_touch_keyboard_and_key_row(self):
        for program, steps in (("crewapp", CREWAPP_SESSION), ("zindle", ZINDLE_SESSION)):
            with self.subTest(program=program):
                folder = tempfile.mkdtemp(prefix="web-test-reference-")
                self.addCleanup(shutil.rmtree, folder, True)
                session = reference(program, folder, [keys for keys, _ in steps])
                page = self.open(program, phone=True)
                keys = PhoneKeys(page)
                keys.tap("#appgen-screen")
                shown = page.script(
                    "const c = document.getElementById('appgen-screen'), f = c.parentElement;"
                    "return [document.activeElement.id, getComputedStyle(document.getElementById('appgen-touch-keys')).display,"
                    " c.clientWidth, f.scrollWidth > f.clientWidth,"
                    " document.documentElement.scrollWidth <= document.documentElement.clientWidth]")
                self.assertEqual(shown, ["appgen-input", "flex", 720, True, True],
                                 "a tap gives the touch keyboard's element the focus; the key row shows; upright, "
                                 "the screen is readable in a frame that scrolls, the page does not")
                run_steps(self, page, folder, session, [label for _, label in steps], keys=keys, reader=True)
                if program == "crewapp":
                    keys.type(" ")  # the closing screen's key prompt
                self.assertEqual(page.wait_for_end(), 0)
                names = page.accessible_names()
                self.assertTrue(any(program in name and "text screen" in name for name in names), "the canvas's label")
                self.assertFalse(any("WebAssembly" in name for name in names), "the fallback read as content")
                for name in os.listdir(os.path.join(folder, "files")):
                    with open(os.path.join(folder, "files", name), "rb") as file:
                        self.assertEqual(page.downloaded(name), file.read(), name)
                # Turned sideways, the screen fills the width.
                page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True})
                # The page scales the screen when it next lays out after the turn.
                widths = "const c = document.getElementById('appgen-screen');" \
                         "return [c.clientWidth, c.parentElement.clientWidth]"
                deadline = time.monotonic() + WAIT_SECONDS
                while (page.script("return window.innerWidth") != 844 or len(set(page.script(widths))) != 1) \
                        and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(*page.script(widths))

    def test_a_page_that_cannot_start_says_why(self):
        without_wasm = serve(SiteWithoutWasm)
        self.addCleanup(without_wasm.server_close)
        self.addCleanup(without_wasm.shutdown)
        cases = [
            ("opened from a file", {"url": FILE_URL},
             "the page was opened from a file (file://)"),
            ("a server without the .wasm", {"url": "http://127.0.0.1:%d/zindle.html" % without_wasm.server_port},
             "a web server that has zindle.js and zindle.wasm beside it"),
            ("a browser without WebAssembly", {"prelude": "delete window.WebAssembly"},
             "this browser does not run WebAssembly"),
        ]
        for what, how, words in cases:
            with self.subTest(what):
                page = self.open("zindle", **how)
                deadline = time.monotonic() + WAIT_SECONDS
                while page.script("return document.getElementById('appgen-problem').hidden") and \
                        time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn(words, page.text_of("#appgen-problem"))
                self.assertTrue(page.script("return document.getElementById('appgen-screen').hidden"),
                                "the black screen left standing")

    def test_post_says_sent_where_it_left_and_not_sent_where_it_never_did(self):
        session = reference("zindle", self.folder, ["", "Quill<esc>", "Qv", "!<enter>"])
        cases = [
            ("a server whose answer cannot be read", "http://127.0.0.1:%d/quiet" % self.receiver.server_port,
             "Qv-velm.app was sent to 127.0.0.1:%d; its answer cannot be read here" % self.receiver.server_port, 1),
            ("a closed port", "http://127.0.0.1:%d/apply" % closed_port(),
             "Qv-velm.app was not sent: 127.0.0.1:", 0),
        ]
        for what, target, words, arrived in cases:
            with self.subTest(what):
                Receiver.received = []
                page = self.open("zindle")
                page.script("document.getElementById('appgen-screen').dataset.postUrl = arguments[0]", target)
                run_steps(self, page, self.folder, session, ["the form", "the abbreviation prompt", "Qv", "saved"])
                self.assertEqual(page.wait_for_end(), 0)
                deadline = time.monotonic() + WAIT_SECONDS
                while words not in page.text_of("#appgen-status") and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn(words, page.text_of("#appgen-status"))
                self.assertEqual(len([path for path, _ in Receiver.received if path.startswith("/quiet")]), arrived)

    def test_crisp_at_fractional_device_pixel_ratios(self):
        for scale in (1.25, 1.5):
            with self.subTest(scale=scale):
                page = self.open("zindle", width=1000, height=800, scale=scale)
                width, height, ratio, rendering = page.driver.execute_async_script(
                    "const done = arguments[arguments.length - 1], c = document.getElementById('appgen-screen');"
                    "new ResizeObserver((entries, observer) => { observer.disconnect();"
                    " const box = entries[0].devicePixelContentBoxSize[0];"
                    " done([box.inlineSize, box.blockSize, devicePixelRatio, getComputedStyle(c).imageRendering]); })"
                    ".observe(c, { box: 'device-pixel-content-box' });")
                self.assertEqual(ratio, scale)
                self.assertEqual(rendering, "pixelated")
                self.assertTrue(width % 720 == 0 and height % 400 == 0 and width // 720 == height // 400,
                                "%d x %d device pixels is no whole multiple of 720 x 400" % (width, height))

    def test_page_is_reachable_and_scales(self):
        for width, height, scale in ((640, 800, None), (1000, 800, 1), (1600, 1200, 2)):
            with self.subTest(width=width):
                page = self.open("zindle", width=width, height=height)
                shown = page.script("const c = document.getElementById('appgen-screen');"
                                    "return [c.clientWidth, c.clientHeight, getComputedStyle(c).imageRendering,"
                                    " document.activeElement === c, c.getAttribute('aria-label'), c.tabIndex,"
                                    " document.documentElement.scrollWidth <= document.documentElement.clientWidth,"
                                    " document.getElementById('appgen-keys').textContent]")
                canvas_width, canvas_height, rendering, focused, label, tab_index, fits, keys = shown
                self.assertEqual(rendering, "pixelated" if scale else "auto")
                self.assertTrue(focused, "the screen has the focus at the start")
                self.assertEqual(tab_index, 0)
                self.assertIn("zindle", label)
                self.assertTrue(fits, "the page scrolls sideways")
                for key in ("Esc", "Alt+A", "Ctrl+C"):
                    self.assertIn(key, keys)
                self.assertFalse(page.script("return AppgenPage.soundStarted"), "sound before a key")
                page.press([{"name": "right", "codes": [0, 77]}])
                self.assertTrue(page.script("return AppgenPage.soundStarted"), "no sound after a key")
                page.press([{"name": "tab", "codes": [9]}])
                self.assertFalse(page.script("return document.activeElement === document.getElementById('appgen-screen')"),
                                 "Tab does not leave the screen")
                if scale is None:
                    self.assertLess(canvas_width, 640)
                    self.assertAlmostEqual(canvas_height, canvas_width * 400 / 720, delta=1)
                else:
                    self.assertEqual((canvas_width, canvas_height), (720 * scale, 400 * scale))


if __name__ == "__main__":
    unittest.main(verbosity=2)
