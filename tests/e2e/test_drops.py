"""Drops on the Linux twin's window, with the page's own drags as the sources: a drag that
carries files is taken with the copy action, a link is refused, and the page receives no drop
either way."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Session  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drop_pages")


def drag(xvfb, window, start, end):
    """Presses the first button at `start`, moves in small steps to `end` and lets go, all in
    the window's coordinates."""
    xvfb.run("xdotool", "mousemove", "--window", str(window), str(start[0]), str(start[1]),
             "mousedown", "1")
    steps = 12
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xvfb.run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        time.sleep(0.1)
    time.sleep(0.5)  # let the window answer the last position before the drop
    xvfb.run("xdotool", "mouseup", "1")


class Drops(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with Session(pages=PAGES) as s:
            window = s.app.wait_window()
            s.standin.wait_report(lambda r: r.get("event") == "load")
            _, _, width, height = s.xvfb.geometry(window)
            cls.ends = {}
            for element, y in (("link", height // 4), ("files", height * 3 // 4)):
                drag(s.xvfb, window, (width // 4, y), (width * 3 // 4, height // 2))
                cls.ends[element] = s.standin.wait_report(
                    lambda r, element=element: r.get("event") == "dragend"
                    and r.get("id") == element)
            cls.drops = [r for r in s.standin.reports() if r["event"] == "drop"]
            cls.status = s.app.close()
            cls.stderr = s.app.stderr()

    def test_a_file_drag_is_taken_with_the_copy_action(self):
        self.assertEqual(self.ends["files"]["effect"], "copy")

    def test_a_link_is_refused(self):
        self.assertEqual(self.ends["link"]["effect"], "none")

    def test_the_page_receives_no_drop(self):
        self.assertEqual(self.drops, [])

    def test_the_program_ends_cleanly(self):
        self.assertEqual((self.status, self.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
