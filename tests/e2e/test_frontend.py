"""The built-in front end on the Linux twin: the loading page hands over to the web application
and leaves no trace in history, its look at the minimum window size, and real fetches from a page
in the asset origin of a build with a test front end. (With nothing listening, see
test_unreachable.py.)"""

import http.server
import json
import os
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Session  # noqa: E402
from harness.display import wait_until  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "frontend_pages")
BACKGROUND = (0x11, 0x11, 0x11)
ASSET_ORIGIN = "zevurir://localhost"


class NoContentServer:
    """Answers every request on 127.0.0.1:8000 with 204 No Content: the navigation ends without
    a new page, so the loading page stays. (A server that never answers would hold it too, but
    WebKitGTK does not paint a page while a navigation away from it is pending.)"""

    def __init__(self, port=8000):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.server.paths.append(self.path)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        deadline = time.monotonic() + 60
        while True:
            try:
                self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.server.paths = []
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def light(pixel):
    return sum(pixel) > 3 * 128


class HandOver(unittest.TestCase):
    """The real program against the stand-in whose /app/chat/ page goes back, then reloads."""

    @classmethod
    def setUpClass(cls):
        with Session(pages=PAGES) as s:
            s.app.wait_window()
            s.standin.wait_report(lambda r: r.get("event") == "load" and r.get("step") == 1, 60)
            time.sleep(1)  # room for any further load that should not happen
            cls.reports = [r for r in s.standin.reports() if r.get("event")]
            cls.paths = [r["path"] for r in s.standin.requests() if r["method"] == "GET"]
            cls.status = s.app.close()
            cls.ending = s.app.ending()

    def test_web_application_replaces_the_loading_page(self):
        first = self.reports[0]
        self.assertEqual((first["event"], first["step"]), ("load", 0))
        self.assertEqual(first["href"], "http://localhost:8000/app/chat/")
        self.assertEqual(self.paths[0], "/app/chat/")

    def test_history_has_one_entry_and_back_never_shows_the_loading_page(self):
        self.assertEqual(self.reports[0]["history"], 1)
        after_back = self.reports[1]
        self.assertEqual(after_back["event"], "after-back")  # the page was still there
        self.assertEqual(after_back["href"], "http://localhost:8000/app/chat/")

    def test_reload_reloads_the_web_application(self):
        events = [(r["event"], r.get("step")) for r in self.reports]
        self.assertEqual(events, [("load", 0), ("after-back", None), ("load", 1)])
        self.assertEqual(self.reports[2]["history"], 1)
        self.assertEqual(self.paths.count("/app/chat/"), 2)

    def test_closes_cleanly(self):
        self.assertEqual(self.status, 0, self.ending)


class LoadingPageLook(unittest.TestCase):
    """The loading page kept on screen, at the minimum window size."""

    def test_text_centred_on_near_black_without_scroll_bars(self):
        server = NoContentServer()
        try:
            with Session(standin=False) as s:
                window = s.app.wait_window()
                wait_until(lambda: "/app/chat/" in server.server.paths, 30,
                           what="the page's navigation")
                s.xvfb.run("xdotool", "windowsize", str(window), "900", "600")
                wait_until(lambda: s.xvfb.geometry(window)[2:] == (900, 600), 10,
                           what="the minimum size")

                def painted():
                    shot = s.xvfb.pixels(window)
                    return shot if shot[:2] == (900, 600) and shot[2][0][0] == BACKGROUND else None

                width, height, rows = wait_until(painted, 30, interval=0.5, what="the page")
                time.sleep(1)  # a last layout at the new size
                width, height, rows = s.xvfb.pixels(window)
                if os.environ.get("ZEV_E2E_KEEP"):
                    s.xvfb.screenshot(os.path.join(s.workdir, "loading-page.png"), window)
                s.app.close()
        finally:
            server.close()

        self.assertEqual((width, height), (900, 600))
        for x, y in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)):
            self.assertEqual(rows[y][x], BACKGROUND, f"corner {x},{y}")
        lit = [(x, y) for y in range(height) for x in range(width) if light(rows[y][x])]
        self.assertGreater(len(lit), 50, "no text drawn")
        xs = [x for x, _ in lit]
        ys = [y for _, y in lit]
        # One line of text in the middle; nothing else (no scroll bar, no margin) is drawn.
        self.assertLess(abs((min(xs) + max(xs)) / 2 - width / 2), 6)
        self.assertLess(abs((min(ys) + max(ys)) / 2 - height / 2), 6)
        self.assertLess(max(ys) - min(ys), 40)
        self.assertLess(max(xs) - min(xs), width // 2)
        for x in (0, 1, 2, width - 3, width - 2, width - 1):
            column = {rows[y][x] for y in range(height)}
            self.assertEqual(column, {BACKGROUND}, f"column {x}")
        for y in (0, 1, 2, height - 3, height - 2, height - 1):
            self.assertEqual(set(rows[y]), {BACKGROUND}, f"row {y}")


class TestFrontEnd(unittest.TestCase):
    """A build whose table holds tests/data/frontend; its start page fetches assets of its own
    origin and navigates to the stand-in with what it saw."""

    EXPECTED = {
        "/": (200, "text/html"),
        "/logo.svg": (200, "image/svg+xml"),
        "/style.css": (200, "text/css"),
        "/pixel.png": (200, "image/png"),
        "/docs/": (200, "text/html"),
        "/docs/index.html": (200, "text/html"),
        "/broken.html": (200, "text/html"),  # damaged, so the root page answers
        "/no/such/page": (200, "text/html"),
        "/pixel.png?v=2#top": (200, "image/png"),
    }

    def test_fetches_get_status_and_content_type(self):
        with Session(start_app=False) as s:
            s.start_app(executable=os.environ["ZEV_FRONTEND_TEST_APP"])
            s.app.wait_window()
            request = wait_until(
                lambda: next((r for r in s.standin.requests()
                              if r["path"].startswith("/report?")), None),
                60, what="the page's report")
            s.app.close()
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(request["path"]).query)
        self.assertEqual(query["origin"], [ASSET_ORIGIN])
        results = {path: (status, ctype, allow)
                   for path, status, ctype, allow in json.loads(query["results"][0])}
        self.assertEqual(set(results), set(self.EXPECTED))
        for path, (status, ctype) in self.EXPECTED.items():
            with self.subTest(path=path):
                self.assertEqual(results[path], (status, ctype, ASSET_ORIGIN))


if __name__ == "__main__":
    unittest.main()
