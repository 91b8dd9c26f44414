#!/usr/bin/env python3
"""The script bridge against hostile pages in the real engine. One run of the program walks the
chain of pages in hostile_pages/hostile (each page a document of its own, reporting to the
stand-in):

  builtins    built-ins, prototype methods, Object.prototype setters, call/apply/bind and
              JSON.stringify replaced before any call: no key and no answer of the bridge's own
              calls reaches the page, and every text it could take for a key fails as one
  limits      calls of any size or depth get the access decision's own words; lone surrogates
              are answered; nothing reaches the host's standard error
  frames      frames of another origin and of the same origin see nothing of the bridge, and
              their forged messages are dropped
  navigation  answers across pushState, a new document and the way back
  flood       a thousand forged calls leave ten lines and a count

A second run walks the ways a top document changes under a call:

  coop            a page isolated by Cross-Origin-Opener-Policy makes its first call as it
                  leaves; the next page's calls are answered
  javascript_url  a document made by a javascript: address, of which the engine may report no
                  load, has its calls answered
  document_open   a document rewritten by document.open, with no load: a call made before it
                  and one made from the written content are both answered
  race            a page sends 3000 calls and leaves at once; the next page's 3000 calls,
                  numbered as the first page's were, each get their own answer (V8 has answers
                  to the first page arrive while the next page's calls are pending; WebKit, so
                  far, delivers them all before the next page calls)
  cached          calls made as a page goes into the back-forward cache settle once it is back
"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import SOURCE_DIR, Session  # noqa: E402

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_pages")
BRIDGE_JS = os.path.join(SOURCE_DIR, "shell", "core", "bridge", "bridge.js")
MISMATCH_LINE = "bridge: dropped a call whose key does not match this run's bridge key"
SUMMARY = re.compile(r"^bridge: left out (\d+) more lines about dropped messages$")

# What the page must have replaced for the test to mean anything.
ESSENTIAL = ["Object.create", "String", "Promise", "Map.prototype.get", "Map.prototype.set",
             "JSON.stringify", "Function.prototype.call", "Function.prototype.apply",
             "Function.prototype.bind", "String.prototype.charCodeAt",
             "window.webkit.messageHandlers.zevurir.postMessage",
             "Object.prototype.key (accessor)", "Object.prototype.document (accessor)",
             "Array.prototype.0 (accessor)"]

# The web application's calls, whatever their size or depth: the access decision's words.
LIMITS = {
    "payload over 1 MiB": "limits-large",
    "command of a million quotes": '"' * 1000000,
    "payload over 1 MiB in UTF-8 only": "limits-utf8",
    "payload under 1 MiB in UTF-8": "limits-utf8-fits",
    "payload 70 levels deep": "limits-deep",
    "payload of 1 MiB and one byte": "limits-large-by-one",
    "command of 2 MiB": "limits-" + "c" * 2097152,
    "message 64 levels deep": "limits-deepest",
    "message 65 levels deep": "limits-deeper",
    "lone surrogate in the command": "limits-a\ufffdb",
    "lone surrogates in the payload": "limits-lone",
}


def refused(cmd):
    return {"outcome": "reject", "value": f"Command {cmd} not allowed by ACL"}


def outcome(answer):
    return {k: answer.get(k) for k in ("outcome", "value")}


def bridge_lines(app):
    return [line for line in app.stderr().splitlines() if line.startswith("bridge:")]


def left_out(lines):
    return sum(int(m.group(1)) for m in map(SUMMARY.match, lines) if m)


def pages_with_bridge_copy(folder):
    """The hostile pages plus a copy of the bridge script, with a key of no run, for the frames
    to load as a page script."""
    shutil.copytree(PAGES, folder, dirs_exist_ok=True)
    with open(BRIDGE_JS, encoding="utf-8") as f:
        script = f.read()
    script = script.replace("__ZEVURIR_BRIDGE_KEY__", '"DummyKeyDummyKey0000"')
    with open(os.path.join(folder, "hostile", "bridge_copy.js"), "w", encoding="utf-8") as f:
        f.write(script)


class HostilePages(unittest.TestCase):
    def setUp(self):
        self.pages = tempfile.mkdtemp(prefix="zev-hostile-pages-")
        self.addCleanup(shutil.rmtree, self.pages, True)
        pages_with_bridge_copy(self.pages)

    def start_chain(self, first, rest):
        """The application's page starts the chain at `first`, then the pages in `rest`."""
        with open(os.path.join(self.pages, "app", "chat", "index.html"), "w",
                  encoding="utf-8") as f:
            f.write(f"<!DOCTYPE html><script>location.replace('/hostile/{first}.html"
                    f"?next={','.join(rest)}');</script>\n")

    def report(self, session, event, timeout=120):
        found = session.standin.wait_report(
            lambda r: r.get("event") in (event, "failure"), timeout=timeout)
        self.assertNotEqual(found["event"], "failure", found)
        return found

    def press_drag_region(self, session):
        window = session.app.window
        x = str(session.xvfb.geometry(window)[2] // 2)
        session.xvfb.run("xdotool", "mousemove", "--window", str(window), x, "60")
        session.xvfb.run("xdotool", "click", "1")
        time.sleep(1.2)  # beyond the double-click time, so the next press counts afresh
        session.xvfb.run("xdotool", "click", "--repeat", "2", "--delay", "60", "1")

    def test_hostile_pages(self):
        with Session(pages=self.pages) as s:
            s.app.wait_window()
            seen = 0

            def new_lines():
                nonlocal seen
                lines = bridge_lines(s.app)
                fresh, seen = lines[seen:], len(lines)
                return fresh

            with self.subTest("built-ins replaced"):
                self.report(s, "builtins-ready")
                self.press_drag_region(s)
                r = self.report(s, "builtins")
                lines = new_lines()
                self.assertEqual(r["transport"], "webkit")
                missing = [path for path in ESSENTIAL if path not in r["replaced"]]
                self.assertEqual(missing, [], "built-ins the page failed to replace")
                for answer in r["own"]:
                    self.assertEqual(outcome(answer), refused(answer["cmd"]))
                self.assertEqual(r["attacks"], {
                    "redefine": True, "assign": True, "replaceSettle": True, "addToIt": True,
                    "windowPrototype": True, "objectPrototype": True,
                    "unchanged": True})
                self.assertEqual(r["intercepted"], 0, "the host looked up the settle function "
                                 "through a prototype")
                self.assertEqual(r["guessed"], refused("hostile-guessed"))
                # The user's presses are claimed and sent; the page's own are neither.
                self.assertEqual(r["presses"], [
                    {"detail": 1, "trusted": True, "claimed": True},
                    {"detail": 1, "trusted": True, "claimed": True},
                    {"detail": 2, "trusted": True, "claimed": True},
                    {"detail": 1, "trusted": False, "claimed": False},
                    {"detail": 2, "trusted": False, "claimed": False}])
                self.assertEqual(r["leaks"], [])
                self.assertGreater(r["kept"], 100, "the wrappers saw nothing at all")
                self.assertEqual(r["control"], refused("hostile-control"))
                # Each text the page tried as a key was a wrong key.
                self.assertEqual(lines, [MISMATCH_LINE] * len(r["candidates"]))

            with self.subTest("limits"):
                r = self.report(s, "limits")
                lines = new_lines()
                for result in r["results"]:
                    want = refused(LIMITS[result["name"]])
                    self.assertTrue(outcome(result) == want,
                                    (result["name"], result["outcome"], result["value"][:80]))
                self.assertEqual(sorted(x["name"] for x in r["results"]), sorted(LIMITS))
                # Every call answered, nothing dropped or written.
                self.assertEqual(lines, [])

            with self.subTest("frames"):
                r = self.report(s, "frames")
                lines = new_lines()
                origins = sorted(f["origin"] for f in r["frames"])
                port = s.standin.port
                self.assertEqual(origins, [f"http://127.0.0.1:{port}", f"http://localhost:{port}"])
                for frame in r["frames"]:
                    self.assertFalse(frame["hasIpc"], frame)
                    self.assertTrue(frame["transport"], frame)
                    self.assertEqual(frame["parentIpc"],
                                     "object" if frame["origin"].startswith("http://localhost")
                                     else "unreachable")
                for answer in r["answers"]:
                    self.assertEqual(outcome(answer), refused(answer["cmd"]))
                # One line for each forged message, none for the bridge script copy the frames
                # load: it sends nothing until called.
                self.assertEqual(len(lines), sum(f["forged"] for f in r["frames"]), lines)
                self.assertTrue(all(line.startswith("bridge: dropped ") for line in lines), lines)
                self.assertEqual(lines.count(MISMATCH_LINE), 4, lines)

            with self.subTest("navigation"):
                a = self.report(s, "navigation-a")
                self.assertEqual(outcome(a["first"]), refused("navigation-first"))
                self.assertEqual(outcome(a["pushed"]), refused("navigation-pushed"))
                self.assertIn("pushed=1", a["href"])
                b = self.report(s, "navigation-b")
                self.assertEqual(outcome(b["answer"]), refused("navigation-b"))
                back = self.report(s, "navigation-returned")
                lines = new_lines()
                self.assertEqual(outcome(back["answer"]), refused("navigation-returned"))
                print(f"back to the first page from the back-forward cache: {back['persisted']}")
                self.assertEqual(lines, [])

            with self.subTest("flood"):
                r = self.report(s, "flood")
                self.assertEqual(r["control"], refused("flood-control"))
                self.report(s, "chain-end")
                self.assertEqual(s.app.close(), 0)
                lines = new_lines()
                written = [line for line in lines if not SUMMARY.match(line)]
                self.assertEqual(written, [MISMATCH_LINE] * 10)
                self.assertEqual(len(written) + left_out(lines), r["posted"], lines)
                self.assertLessEqual(len(lines), 20, lines)

    def test_calls_across_changing_documents(self):
        self.start_chain("coop", ["javascript_url", "document_open", "race", "race_next",
                                  "cached"])
        with Session(pages=self.pages) as s:
            s.app.wait_window()
            with self.subTest("a leaving page isolated by COOP"):
                r = self.report(s, "coop")
                for answer in r["answers"]:
                    self.assertEqual(outcome(answer), refused(answer["cmd"]))
            with self.subTest("a document made by a javascript: address"):
                r = self.report(s, "javascript-url")
                self.assertTrue(r["fresh"], "the page was not replaced by a new document")
                self.assertEqual(outcome(r["answer"]), refused("javascript-document"))
            with self.subTest("a document rewritten by document.open"):
                r = self.report(s, "document-open")
                self.assertTrue(r["rewritten"], "the page was not rewritten")
                self.assertEqual(outcome(r["before"]), refused("document-before-open"))
                self.assertEqual(outcome(r["after"]), refused("document-after-open"))
            with self.subTest("calls racing a navigation"):
                r = self.report(s, "race")
                self.assertEqual(len(r["answers"]), 3000)
                for answer in r["answers"]:
                    self.assertEqual(outcome(answer), refused(answer["cmd"]))
            with self.subTest("calls pending in the back-forward cache"):
                self.assertEqual(outcome(self.report(s, "cached-next")["answer"]),
                                 refused("cached-next"))
                r = self.report(s, "cached")
                self.assertTrue(r["persisted"], "the engine did not keep the page")
                for answer in r["answers"]:
                    self.assertEqual(outcome(answer), refused(answer["cmd"]))
            self.report(s, "chain-end")
            self.assertEqual(s.app.close(), 0)
            self.assertEqual(bridge_lines(s.app), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
