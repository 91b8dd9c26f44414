"""The Linux twin when WebKit's web process dies: the real WebKitWebProcess that serves the
window is killed with SIGKILL. The page comes back with a working bridge; the third death within
a minute shows the host's crash page, which waits for Reload; the crash page's own process is
not counted; the window and the program live on throughout."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Session  # noqa: E402
from harness.display import wait_until  # noqa: E402
from harness.engine import serving_web_process  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crash_pages")
APP_PATH = "/app/chat/"
APP_URL = "http://localhost:8000" + APP_PATH
REFUSAL = "Command greet not allowed by ACL"
HEADING = "The page stopped unexpectedly"
BACKGROUND = (0x11, 0x11, 0x11)
BUTTON = (0xF2, 0xED, 0xE3)
# How long the crash page is watched for a load of its own.
WATCH = 5


def shows_crash_page(xvfb, window):
    """The host's page painted: its background to the corners and the light Reload button."""
    width, height, rows = xvfb.pixels(window)
    corners = {rows[0][0], rows[0][width - 1], rows[height - 1][0], rows[height - 1][width - 1]}
    return corners == {BACKGROUND} and sum(row.count(BUTTON) for row in rows) > 2000


class Run:
    """One session's page loads, kills and what followed them."""

    def __init__(self, session):
        self.s = session
        self.window = session.app.wait_window()

    def bridge_reports(self):
        return [r for r in self.s.standin.reports() if r.get("event") == "bridge"]

    def next_load(self, since, what):
        """The first page load reported after `since` (a time), with the application's request
        that started it."""
        report = self.s.standin.wait_report(
            lambda r: r.get("event") == "bridge" and r["_time"] > since, timeout=60)
        request = next(r for r in self.s.standin.requests()
                       if r["time"] > since and r["method"] == "GET" and r["path"] == APP_PATH)
        return {"report": report, "requested_after": request["time"] - since, "what": what}

    def kill(self, mark):
        """SIGKILLs the web process that holds `mark`; returns (pid, time of the kill)."""
        pid = wait_until(lambda: serving_web_process(self.s.app.process.pid, mark), 30,
                         interval=0.2, what=f"the web process holding {mark!r}")
        killed_at = time.time()
        os.kill(pid, signal.SIGKILL)
        return pid, killed_at

    def app_requests_since(self, since):
        return [r for r in self.s.standin.requests() if r["time"] > since and r["path"] == APP_PATH]

    def page_text(self):
        """The shown page's text, selected and copied with the keyboard as a user would."""
        self.s.xvfb.run("xdotool", "mousemove", "--window", str(self.window), "20", "20")
        self.s.xvfb.run("xdotool", "key", "ctrl+a", "ctrl+c")
        text = wait_until(self.s.xvfb.clipboard, 20, what="the copied page text")
        return [line.strip() for line in text.splitlines() if line.strip()]


class WebProcessKilled(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        artefacts = os.environ.get("ZEV_ARTEFACTS")
        with Session(pages=PAGES) as s:
            run = Run(s)
            cls.title = s.xvfb.title(run.window)
            cls.geometry = s.xvfb.geometry(run.window)
            first = s.standin.wait_report(lambda r: r.get("event") == "bridge", timeout=60)
            cls.loads = [first]
            cls.killed = []

            # Two deaths: the page comes back each time.
            cls.reloads = []
            for _ in range(2):
                pid, at = run.kill(cls.loads[-1]["load"])
                cls.killed.append((pid, at))
                load = run.next_load(at, "after a kill")
                cls.reloads.append(load)
                cls.loads.append(load["report"])

            # The third within the minute: the host's page, which loads nothing by itself.
            pid, at = run.kill(cls.loads[-1]["load"])
            cls.killed.append((pid, at))
            wait_until(lambda: shows_crash_page(s.xvfb, run.window), 30, interval=0.5,
                       what="the crash page")
            if artefacts:
                os.makedirs(artefacts, exist_ok=True)
                s.xvfb.screenshot(os.path.join(artefacts, "crash-page.png"), run.window)
            cls.crash_text = run.page_text()
            time.sleep(WATCH)
            cls.requests_while_shown = run.app_requests_since(at)

            # The crash page's own process dies: the page is shown again, and it is not counted.
            cls.crash_page_pid, at = run.kill(HEADING)
            wait_until(lambda: serving_web_process(s.app.process.pid, HEADING), 30, interval=0.5,
                       what="the crash page in a new process")
            cls.shown_again = wait_until(lambda: shows_crash_page(s.xvfb, run.window), 30,
                                         interval=0.5, what="the crash page shown again")
            cls.requests_after_its_death = run.app_requests_since(at)

            # Reload from the keyboard: its button has the focus.
            pressed = time.time()
            s.xvfb.run("xdotool", "key", "Return")
            cls.after_reload = run.next_load(pressed, "after Reload")
            cls.loads.append(cls.after_reload["report"])

            # A fresh count: two more deaths each bring the page back.
            cls.after_fresh_count = []
            for _ in range(2):
                pid, at = run.kill(cls.loads[-1]["load"])
                cls.killed.append((pid, at))
                load = run.next_load(at, "after a kill following Reload")
                cls.after_fresh_count.append(load)
                cls.loads.append(load["report"])

            # Back from the application lands on the application, never on the crash page.
            went_back = time.time()
            s.xvfb.run("xdotool", "mousemove", "--window", str(run.window), "20", "20")
            s.xvfb.run("xdotool", "key", "b")
            cls.after_back = run.next_load(went_back, "after Back")["report"]
            cls.crash_page_after_back = shows_crash_page(s.xvfb, run.window)

            cls.running = s.app.process.poll() is None
            cls.title_after = s.xvfb.title(run.window)
            cls.geometry_after = s.xvfb.geometry(run.window)
            cls.status = s.app.close()
            cls.stderr = s.app.stderr()

    def test_each_death_brings_the_application_back_with_its_bridge(self):
        for load in self.reloads + [self.after_reload] + self.after_fresh_count:
            with self.subTest(load["what"]):
                report = load["report"]
                self.assertEqual(report["href"], APP_URL)
                self.assertEqual((report["outcome"], report["value"]), ("reject", REFUSAL))
        marks = [r["load"] for r in self.loads]
        self.assertEqual(len(set(marks)), len(marks), "a page load reported twice")
        pids = [pid for pid, _ in self.killed]
        self.assertEqual(len(set(pids)), len(pids), "the same process killed twice")

    def test_third_death_within_a_minute_shows_the_crash_page_which_waits(self):
        self.assertLess(self.killed[2][1] - self.killed[0][1], 60)
        self.assertEqual(self.crash_text, [
            HEADING,
            "It stopped several times in a row, so Zevurir OD waits for you before it loads "
            "the page again.",
            "Reload"])
        self.assertEqual(self.requests_while_shown, [])

    def test_the_crash_pages_own_death_shows_it_again_uncounted(self):
        self.assertTrue(self.shown_again)
        self.assertEqual(self.requests_after_its_death, [])
        # Counted, it would have made the second death after Reload the third.
        self.assertEqual(len(self.after_fresh_count), 2)

    def test_back_never_returns_to_the_crash_page(self):
        self.assertEqual(self.after_back["href"], APP_URL)
        self.assertFalse(self.crash_page_after_back)

    def test_window_and_program_live_on_unchanged(self):
        self.assertTrue(self.running)
        self.assertEqual(self.title_after, self.title)
        self.assertEqual(self.title, "Zevurir OD")
        self.assertEqual(self.geometry_after, self.geometry)
        self.assertEqual(self.status, 0)
        self.assertEqual(self.stderr, "")


if __name__ == "__main__":
    unittest.main()
