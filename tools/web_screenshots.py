#!/usr/bin/python3
"""Makes the README's pictures of the web pages from real runs in headless
Chromium: each page loaded from a local server, keys pressed, the browser's
view saved. Run by `make pictures`; the PNGs are committed.

    tools/web_screenshots.py SITE_DIR OUT_DIR"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
os.environ["WEB_SITE"] = sys.argv[1]
import web_test  # noqa: E402  (the test's server and browser)

OUT = sys.argv[2]
SHOTS = [
    ("crewapp", "web-crewapp.png", ["", "<enter>", "Vexa<enter>", "Ren<130>e Marlow"]),
    ("zindle", "web-zindle.png", ["", "Quill<enter>", "J<148>rn Vale<down>", "555-014-2871"]),
]

site = web_test.serve(web_test.SiteHandler)
for program, name, steps in SHOTS:
    with tempfile.TemporaryDirectory() as folder:
        session = web_test.reference(program, folder, steps)
        page = web_test.Page(site, program + ".html", width=760, height=720)
        for step in session["steps"]:
            page.press(step["keys"])
            page.wait_for(set(step["hashes"]), what=program)
        page.driver.save_screenshot(os.path.join(OUT, name))
        page.close()
site.shutdown()
