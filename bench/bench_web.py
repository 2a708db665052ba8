#!/usr/bin/python3
"""The web page's benchmark (`make bench` once `make web` has built it): the
bytes a browser fetches for each program (.wasm and .js, gzipped), the time
from the start of loading to the first picture on the canvas in headless
Chromium, and the processor time of all Chromium's processes while the
program waits for a key and while zindle fades."""

import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
SITE = sys.argv[1] if len(sys.argv) > 1 else "build-web/site"
os.environ["WEB_SITE"] = SITE
import web_test  # noqa: E402  (the test's server and browser)

LOADS = 5
IDLE_SECONDS = 3
# zindle's pauses after a save and its end fade take less than this.
FADE_WAIT_SECONDS = 6
TICKS = os.sysconf("SC_CLK_TCK")


def gzipped(names):
    return sum(len(gzip.compress(open(os.path.join(SITE, name), "rb").read(), 9)) for name in names)


def descendants(root):
    """root and every process under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(root):
    total = 0
    for pid in descendants(root):
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICKS


def cpu_share(page, seconds):
    root = page.driver.service.process.pid
    start_cpu, start = cpu_seconds(root), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(root) - start_cpu) / (time.monotonic() - start)


def main():
    for program in ("crewapp", "zindle"):
        size = gzipped([program + ".wasm", program + ".js", "page.js"])
        print("web %-8s %7d bytes gzipped (.wasm, .js and page.js)" % (program, size))

    site = web_test.serve(web_test.SiteHandler)
    firsts = []
    for _ in range(LOADS):
        page = web_test.Page(site, "crewapp.html")
        deadline = time.monotonic() + 10
        while page.script("return AppgenPage.firstFrameAt") is None and time.monotonic() < deadline:
            time.sleep(0.01)
        firsts.append(page.script("return AppgenPage.firstFrameAt"))
        page.close()
    print("web load to first frame: median %.0f ms of %d loads (min %.0f, max %.0f)"
          % (statistics.median(firsts), LOADS, min(firsts), max(firsts)))

    page = web_test.Page(site, "index.html")
    empty = cpu_share(page, IDLE_SECONDS)
    page.close()
    page = web_test.Page(site, "zindle.html")
    folder = os.path.join(page.downloads, "reference")
    session = web_test.reference("zindle", folder, ["", "Quill<esc>", "Qv"])
    for step in session["steps"]:
        page.press(step["keys"])
        page.wait_for(set(step["hashes"]), what="zindle's abbreviation prompt")
    print("web CPU while zindle waits for a key: %.1f %% of one core (all Chromium's processes over %d s;"
          " a page without a program: %.1f %%)" % (100 * cpu_share(page, IDLE_SECONDS), IDLE_SECONDS, 100 * empty))

    # The end fade, measured without looking at the page meanwhile: processor
    # time sampled from /proc, the fade's span read from the page afterwards.
    root = page.driver.service.process.pid
    frames = page.script("return AppgenPage.paletteFrames.length")
    before = time.monotonic()
    page_now = page.script("return performance.now()") / 1000
    offset = (before + time.monotonic()) / 2 - page_now
    samples = []
    page.press([{"name": "enter", "codes": [13]}])
    end = time.monotonic() + FADE_WAIT_SECONDS
    while time.monotonic() < end:
        samples.append((time.monotonic(), cpu_seconds(root)))
        time.sleep(0.02)
    fade = page.script("return AppgenPage.paletteFrames")[frames:]
    start, stop = fade[0] / 1000 + offset, fade[-1] / 1000 + offset
    inside = [(t, cpu) for t, cpu in samples if start <= t <= stop]
    fade_cpu = (inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0])
    print("web CPU during zindle's end fade: %.1f %% of one core (%d frames in %.2f s)"
          % (100 * fade_cpu, len(fade), stop - start))
    page.close()
    site.shutdown()


if __name__ == "__main__":
    main()
