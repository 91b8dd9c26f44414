"""The main window on the Linux twin: title, sizes, no second window, a clean start and close,
and the per-user data folder."""

import os
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import App, Session  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_pages")
TITLE = "Zevurir OD"


class WindowSession(unittest.TestCase):
    """One start of the program with a page that renames itself and asks for new windows; what
    was seen is checked test by test."""

    @classmethod
    def setUpClass(cls):
        with Session(pages=PAGES) as s:
            window = s.app.wait_window()
            cls.geometry = s.xvfb.geometry(window)
            cls.hints = s.xvfb.normal_hints(window)
            s.standin.wait_report(lambda r: r.get("event") == "load")

            # A real click (a user gesture) on the new-window link, which also calls
            # window.open from its click handler.
            x, y, width, height = cls.geometry
            s.xvfb.run("xdotool", "mousemove", "--window", str(window), str(width // 2),
                       str(height // 2), "click", "1")
            cls.clicked = s.standin.wait_report(lambda r: r.get("event") == "clicked")

            # Zoom by keyboard and by Ctrl with the wheel; a last plain key reads the scale.
            s.xvfb.run("xdotool", "key", "ctrl+plus", "ctrl+plus", "ctrl+minus")
            s.xvfb.run("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")
            time.sleep(1)  # let any zoom, or any window that was going to open, happen
            s.xvfb.run("xdotool", "key", "a")
            s.standin.wait_report(lambda r: r.get("key") == "a")
            cls.input_reports = [r for r in s.standin.reports() if r["event"] in ("key", "wheel")]
            cls.windows = s.xvfb.toplevel_windows()
            cls.window = window
            cls.title = s.xvfb.title(window)
            cls.paths = [r["path"] for r in s.standin.requests()]

            cls.status = s.app.close()
            cls.stdout = s.app.stdout()
            cls.stderr = s.app.stderr()

    def test_title_is_the_products_whatever_the_page_calls_itself(self):
        self.assertEqual(self.title, TITLE)

    def test_client_area_is_1360_by_860(self):
        self.assertEqual(self.geometry[2:], (1360, 860))

    def test_minimum_size_is_900_by_600_with_no_maximum(self):
        self.assertEqual(self.hints.get("min"), (900, 600))
        self.assertNotIn("max", self.hints)

    def test_new_window_requests_open_nothing(self):
        self.assertFalse(self.clicked["opened"])
        self.assertEqual(self.windows, [self.window])
        self.assertNotIn("/app/linked/", self.paths)
        self.assertNotIn("/app/opened/", self.paths)

    def test_zoom_keys_and_ctrl_wheel_reach_the_page_but_leave_its_scale(self):
        ctrl_keys = [r["key"] for r in self.input_reports if r["event"] == "key" and r["ctrl"]]
        self.assertEqual([k for k in ctrl_keys if k in "+-"], ["+", "+", "-"])
        self.assertEqual(sum(r["event"] == "wheel" and r["ctrl"] for r in self.input_reports), 2)
        for r in self.input_reports:
            self.assertEqual((r["width"], r["ratio"], r["pinch"]), (1360, 1, 1), r)

    def test_closing_the_window_ends_with_status_0_and_prints_nothing(self):
        self.assertEqual(self.status, 0, self.stderr)
        self.assertEqual(self.stdout, "")
        self.assertEqual(self.stderr, "")


class DataFolder(unittest.TestCase):
    def test_created_with_missing_parents_then_reused_unchanged(self):
        with Session(start_app=False) as s:
            data_home = os.path.join(s.workdir, "missing", "parent", "share")
            folder = os.path.join(data_home, "com.zevurirod.desktop")

            def start_and_close():
                app = s.start_app(data_home=data_home)
                app.wait_window()
                s.standin.wait_request("/app/chat/")
                self.assertEqual(app.close(), 0, app.ending())

            start_and_close()
            first = os.stat(folder)
            self.assertTrue(stat.S_ISDIR(first.st_mode))
            self.assertEqual(stat.S_IMODE(first.st_mode), 0o700)
            marker = os.path.join(folder, "left-by-the-test")
            with open(marker, "w", encoding="utf-8") as f:
                f.write("kept")
            first = os.stat(folder)

            start_and_close()
            second = os.stat(folder)
            self.assertEqual(
                (second.st_ino, stat.S_IMODE(second.st_mode), second.st_mtime_ns),
                (first.st_ino, stat.S_IMODE(first.st_mode), first.st_mtime_ns))
            with open(marker, encoding="utf-8") as f:
                self.assertEqual(f.read(), "kept")
            self.assertEqual(os.listdir(data_home), ["com.zevurirod.desktop"])

    def test_a_second_start_runs_alongside_with_its_own_window_and_the_same_folder(self):
        with Session(start_app=False) as s:
            data_home = os.path.join(s.workdir, "share")
            apps = []
            for name in ("first", "second"):
                workdir = os.path.join(s.workdir, name)
                os.makedirs(workdir)
                apps.append(App(s.xvfb, workdir, data_home=data_home))
                apps[-1].wait_window()
            self.assertNotEqual(apps[0].window, apps[1].window)
            self.assertEqual(sorted(s.xvfb.toplevel_windows()),
                             sorted(app.window for app in apps))
            for app in reversed(apps):
                self.assertEqual(app.close(), 0, app.ending())
                self.assertEqual(app.stderr(), "")
            self.assertEqual(os.listdir(data_home), ["com.zevurirod.desktop"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
