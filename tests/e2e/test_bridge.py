#!/usr/bin/env python3
"""The script bridge from real pages in the real engine: the same test page runs as the web
application (a remote page served by the stand-in) and as the embedded front end of a test build
(a local page). It sends module commands, application commands and the channel-data fetch
command and reports every answer to the stand-in."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Session  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bridge_pages")
MISMATCH_LINE = "bridge: dropped a call whose key does not match this run's bridge key"
CHANNEL_NOT_FOUND = "channel data not found"

MODULE_COMMANDS = ["plugin:window|internal_toggle_maximize", "plugin:window|start_dragging",
                   "plugin:path|resolve_directory", "plugin:nope|nothing", "plugin:window"]
APP_COMMANDS = ["greet", "Plugin:window|close", "short"]


def expected_answers(local):
    answers = {cmd: f"Command {cmd} not allowed by ACL" for cmd in MODULE_COMMANDS}
    for cmd in APP_COMMANDS:
        answers[cmd] = f"Command {cmd} not found" if local else f"Command {cmd} not allowed by ACL"
    answers["plugin:__channel|fetch"] = CHANNEL_NOT_FOUND
    return answers


def bridge_lines(app):
    return [line for line in app.stderr().splitlines() if line.startswith("bridge:")]


class BridgeFromPages(unittest.TestCase):
    def check_page(self, session, local):
        session.app.wait_window()
        answers = session.standin.wait_report(lambda r: r.get("event") == "answers", timeout=60)
        got = {a["cmd"]: a for a in answers["answers"]}
        for cmd, text in expected_answers(local).items():
            with self.subTest(cmd=cmd):
                self.assertEqual(got[cmd]["outcome"], "reject")
                self.assertEqual(got[cmd]["value"], text)
        # No global object for host commands beyond the one internal, frozen, hidden object.
        self.assertEqual(answers["globals"], {"hasIpc": True, "frozen": True, "enumerable": []})

        forged = session.standin.wait_report(lambda r: r.get("event") == "forged", timeout=60)
        self.assertEqual(forged["control"]["outcome"], "reject")
        self.assertEqual(bridge_lines(session.app), [MISMATCH_LINE])
        self.assertEqual(session.app.close(), 0, session.app.ending())
        return answers

    def test_web_application_is_a_remote_page(self):
        with Session(pages=PAGES) as s:
            answers = self.check_page(s, local=False)
            self.assertTrue(answers["page"].startswith("http://localhost:8000/app/chat/"))

    def test_embedded_front_end_is_a_local_page(self):
        with Session(pages=PAGES, start_app=False) as s:
            s.start_app(executable=os.environ["ZEV_BRIDGE_TEST_APP"])
            answers = self.check_page(s, local=True)
            self.assertFalse(answers["page"].startswith("http"))

    def test_drag_region_neither_moves_nor_maximises(self):
        with Session(pages=PAGES) as s:
            window = s.app.wait_window()
            s.standin.wait_report(lambda r: r.get("event") == "forged", timeout=60)
            before = s.xvfb.geometry(window)
            x = str(before[2] // 2)
            s.xvfb.run("xdotool", "mousemove", "--window", str(window), x, "60")
            s.xvfb.run("xdotool", "mousedown", "1")
            s.xvfb.run("xdotool", "mousemove", "--window", str(window), str(int(x) + 150), "260")
            s.xvfb.run("xdotool", "mouseup", "1")
            single = s.standin.wait_report(
                lambda r: r.get("event") == "press" and r["detail"] == 1)
            # The bridge script took the press for a drag region's; its answer is hidden.
            self.assertTrue(single["claimed"])
            time.sleep(1)  # beyond the double-click time, so the next press counts afresh
            s.xvfb.run("xdotool", "mousemove", "--window", str(window), x, "60")
            s.xvfb.run("xdotool", "click", "--repeat", "2", "--delay", "60", "1")
            double = s.standin.wait_report(
                lambda r: r.get("event") == "press" and r["detail"] == 2)
            self.assertTrue(double["claimed"])
            time.sleep(2)
            self.assertEqual(s.xvfb.geometry(window), before)
            state = s.xvfb.run("xprop", "-id", str(window), "_NET_WM_STATE", check=False)
            self.assertNotIn("MAXIMIZED", state)
            # Both calls were refused, not dropped: still only the forged call's line.
            self.assertEqual(bridge_lines(s.app), [MISMATCH_LINE])
            self.assertEqual(s.app.close(), 0, s.app.ending())


if __name__ == "__main__":
    unittest.main(verbosity=2)
