"""The host's own page on the Linux twin when the web application cannot be reached: shown for a
start with no server and for a navigation inside the application after its server went away; it
tries again by itself with backoff, at once on Retry from the keyboard and on a reload, and hands
over to the application without a click and without a trace in history."""

import os
import re
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Session, StandIn  # noqa: E402
from harness.display import wait_until  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "unreachable_pages")
APP_URL = "http://localhost:8000/app/chat/"
BACKGROUND = (0x11, 0x11, 0x11)
TEXT_COLOUR = (0xF2, 0xED, 0xE3)
HEADING = "Zevurir OD cannot reach its server"


class ResettingServer:
    """Takes every connection on 127.0.0.1:8000, notes the time and the request line, and resets
    it: a server the page cannot reach, which still shows each attempt."""

    def __init__(self, port=8000):
        deadline = time.monotonic() + 60
        while True:
            self.socket = socket.socket()
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                self.socket.bind(("127.0.0.1", port))
                break
            except OSError:
                self.socket.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.socket.listen()
        self.socket.settimeout(0.2)
        self.requests = []  # (time.time(), request line)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopped.is_set():
            try:
                connection, _ = self.socket.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(5)
                try:
                    line = connection.recv(4096).split(b"\r\n", 1)[0].decode("latin-1")
                except OSError:
                    line = ""
                self.requests.append((time.time(), line))
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def wait(self, predicate, timeout, what):
        """Waits until predicate(requests so far) gives a value, and returns it."""
        return wait_until(lambda: predicate(list(self.requests)), timeout, what=what)

    def close(self):
        self.stopped.set()
        self.thread.join(10)
        self.socket.close()


def probes_since(requests, since, method="HEAD"):
    return [t for t, line in requests if t >= since and line.startswith(method + " /app/chat/")]


def shows_unreachable_page(xvfb, window):
    """The window's pixels once the host's page is painted: the near-black background to the
    corners and the light Retry button."""
    width, height, rows = xvfb.pixels(window)
    corners = {rows[0][0], rows[0][width - 1], rows[height - 1][0], rows[height - 1][width - 1]}
    button = sum(row.count(TEXT_COLOUR) for row in rows)
    return (width, height, rows) if corners == {BACKGROUND} and button > 2000 else None


def copy_page_text(xvfb, window):
    """Selects the whole page and copies it with the keyboard, as a user would; the pointer
    rests in a corner, away from the button."""
    xvfb.run("xdotool", "mousemove", "--window", str(window), "20", "20")
    xvfb.run("xdotool", "key", "ctrl+a", "ctrl+c")
    return wait_until(xvfb.clipboard, 20, what="the copied page text")


def page_lines(text):
    return [line.strip() for line in text.splitlines() if line.strip()]


class NoServerAtStart(unittest.TestCase):
    """A start with nothing on port 8000; then a server that resets every connection, for the
    attempts the page makes; then the stand-in, which the page finds by itself."""

    @classmethod
    def setUpClass(cls):
        with Session(standin=False) as s:
            window = s.app.wait_window()
            started = time.time()
            width, height, rows = wait_until(lambda: shows_unreachable_page(s.xvfb, window), 30,
                                             interval=1, what="the host's page")
            cls.shown_after = time.time() - started
            cls.size = (width, height)
            cls.corners = {rows[0][0], rows[0][width - 1], rows[height - 1][0],
                           rows[height - 1][width - 1]}
            cls.edges = ({rows[y][x] for y in range(height) for x in (0, 1, width - 2, width - 1)}
                         | set(rows[0]) | set(rows[height - 1]))
            cls.lit = [(x, y) for y in range(height) for x in range(width) if sum(rows[y][x]) > 384]
            del rows
            s.xvfb.screenshot(os.path.join(s.workdir, "unreachable-page.png"), window)
            cls.text = copy_page_text(s.xvfb, window)

            server = ResettingServer()
            try:
                # Retry from the keyboard (the button has the focus) right after an attempt of
                # the page's own, then the attempts that follow it.
                server.wait(lambda r: probes_since(r, 0), 60, "an attempt of the page")
                pressed = time.time()
                s.xvfb.run("xdotool", "key", "Return")
                probes = server.wait(lambda r: (p := probes_since(r, pressed))[3:] and p, 60,
                                     "four attempts after Retry")
                cls.retried_after = probes[0] - pressed
                cls.intervals = [b - a for a, b in zip(probes, probes[1:4])]

                # Reload from the context menu: the address is loaded again, fails again, and a
                # fresh page starts its attempts over.
                s.xvfb.run("xdotool", "mousemove", "--window", str(window), "20", "20", "click", "3")
                time.sleep(1)  # the menu opens
                reloaded = time.time()
                s.xvfb.run("xdotool", "key", "r")
                cls.reload_get = server.wait(lambda r: probes_since(r, reloaded, "GET"), 60,
                                             "the reload")[0]
                cls.after_reload = server.wait(lambda r: probes_since(r, cls.reload_get), 60,
                                               "an attempt of the reloaded page")[0]
                cls.gets_before_reload = [t for t in probes_since(server.requests, 0, "GET")
                                          if t < cls.reload_get]
                cls.reloaded_after = cls.reload_get - reloaded
            finally:
                server.close()

            s.standin = StandIn(s.workdir, pages=PAGES)
            cls.ready = time.time()
            s.standin.wait_report(lambda r: r.get("event") == "after-back", 90)
            cls.reports = s.standin.reports()
            cls.requests = s.standin.requests()
            cls.status = s.app.close()

    def test_shown_at_once_in_the_loading_pages_look(self):
        self.assertLess(self.shown_after, 15)
        self.assertEqual(self.size, (1360, 860))
        self.assertEqual(self.corners, {BACKGROUND})
        self.assertEqual(self.edges, {BACKGROUND}, "a scroll bar or margin")
        xs = [x for x, _ in self.lit]
        ys = [y for _, y in self.lit]
        self.assertLess(abs((min(xs) + max(xs)) / 2 - self.size[0] / 2), 6)
        self.assertLess(abs((min(ys) + max(ys)) / 2 - self.size[1] / 2), 20)

    def test_says_it_cannot_reach_its_server_and_names_the_address(self):
        lines = page_lines(self.text)
        self.assertEqual(lines[:2], [HEADING, "No answer from " + APP_URL])
        self.assertRegex(lines[2], r"^Trying again (in \d+ seconds?\.|now\u2026)$")
        self.assertEqual(lines[3:], ["Retry"])

    def test_retry_from_the_keyboard_tries_at_once_and_starts_the_backoff_over(self):
        self.assertLess(self.retried_after, 3)
        for interval, expected in zip(self.intervals, (1, 2, 4)):
            self.assertGreater(interval, expected - 0.2, self.intervals)
            self.assertLess(interval, expected + 1.5, self.intervals)

    def test_reload_loads_the_address_again(self):
        self.assertEqual(self.gets_before_reload, [], "the page navigated without an answer")
        self.assertLess(self.reloaded_after, 5)
        # A fresh page: its first attempt one second after it was shown.
        self.assertGreater(self.after_reload - self.reload_get, 0.8)
        self.assertLess(self.after_reload - self.reload_get, 3)

    def test_application_loads_without_a_click_within_the_backoff(self):
        lines = [(r["method"], r["path"]) for r in self.requests]
        self.assertEqual(lines[:2], [("HEAD", "/app/chat/"), ("GET", "/app/chat/")])
        # The page was shown at the reload; an attempt that finds the server waiting comes at
        # most twice that long after it, plus the first second.
        waited = self.ready - self.reload_get
        self.assertLess(self.requests[1]["time"] - self.reload_get, 2 * waited + 1 + 2)

    def test_back_never_returns_to_the_page(self):
        shows = [r for r in self.reports if r.get("event") == "show"]
        self.assertEqual([(r["page"], r["href"], r["history"]) for r in shows],
                         [("chat", APP_URL, 1)])
        after_back = next(r for r in self.reports if r.get("event") == "after-back")
        self.assertEqual((after_back["href"], after_back["history"]), (APP_URL, 1))

    def test_closes_cleanly(self):
        self.assertEqual(self.status, 0)


class ServerGoesAway(unittest.TestCase):
    """The application is shown, its server stops, and a link inside it is followed; the server
    comes back."""

    @classmethod
    def setUpClass(cls):
        with Session(standin=False, start_app=False) as s:
            first = os.path.join(s.workdir, "first")
            os.makedirs(first)
            s.standin = StandIn(first, pages=PAGES)
            window = s.start_app().wait_window()
            s.standin.wait_report(lambda r: r.get("event") == "after-back", 60)
            s.standin.close()
            s.standin = None

            s.xvfb.run("xdotool", "mousemove", "--window", str(window), "20", "20")
            s.xvfb.run("xdotool", "key", "n")
            wait_until(lambda: shows_unreachable_page(s.xvfb, window), 30, interval=1,
                       what="the host's page")
            cls.text = copy_page_text(s.xvfb, window)

            second = os.path.join(s.workdir, "second")
            os.makedirs(second)
            s.standin = StandIn(second, pages=PAGES)
            s.standin.wait_report(lambda r: r.get("page") == "chat", 90)
            cls.reports = s.standin.reports()
            cls.requests = s.standin.requests()
            cls.status = s.app.close()

    def test_page_names_the_address_that_failed(self):
        lines = page_lines(self.text)
        self.assertEqual(lines[:2], [HEADING, "No answer from " + APP_URL + "next.html"])

    def test_application_comes_back_where_the_user_was_going(self):
        requests = [(r["method"], r["path"]) for r in self.requests]
        self.assertEqual(requests[:2], [("HEAD", "/app/chat/next.html"),
                                        ("GET", "/app/chat/next.html")])
        shows = [(r["page"], r["history"]) for r in self.reports if r.get("event") == "show"]
        # next.html in place of the page, then back to the application's first page.
        self.assertEqual(shows, [("next", 2), ("chat", 2)])

    def test_closes_cleanly(self):
        self.assertEqual(self.status, 0)


if __name__ == "__main__":
    unittest.main()
