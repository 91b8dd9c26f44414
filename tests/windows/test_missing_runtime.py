#!/usr/bin/env python3
"""The Windows executable on a system without the WebView2 runtime, under Wine.

Usage: test_missing_runtime.py <wine-template-prefix> <program.exe> <record_browser.exe>
                               <artefact-folder> <stand-in WebView2Loader.dll>

The prefix has no runtime registered, so the runtime counts as absent, even with the stand-in
WebView2Loader.dll beside the program, in the current folder and on the search path, and with it
planted under the name of a system DLL that is no KnownDLL: the program loads no DLL from any of
them (the stand-in would log its unload). The missing-runtime dialog must appear, its link must reach the default browser (a recording
stand-in registered for web addresses in the prefix) and leave the dialog open, and closing it
must end the process with status 101 and exactly one report on standard error. Without a display
the dialog cannot appear: one line says so, then the same report and status 101.

Each test runs in a Wine prefix of its own (tests/harness/wine.py).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.display import Xvfb  # noqa: E402
from harness.processes import describe_end  # noqa: E402
from harness.wine import Prefix, program_lines, windows_path  # noqa: E402

TEMPLATE, PROGRAM, RECORD_BROWSER, ARTEFACTS, STAND_IN_LOADER = sys.argv[1:6]
DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
REPORT = ("Failed to setup app: runtime error: "
          "Could not find the webview runtime, make sure it is installed")
NOT_SHOWN = "The missing-runtime dialog could not be shown: "
IDENTIFIER = "com.zevurirod.desktop"


class MissingRuntime(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zev-missing-runtime-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.stderr_path = os.path.join(self.work, "stderr.txt")

    def with_display(self):
        """A private display and a prefix of this test's own on it."""
        self.screen = Xvfb(1280, 1024)
        self.addCleanup(self.screen.close)
        self.prefix = Prefix(TEMPLATE, self.screen)
        self.addCleanup(self.prefix.close)  # runs before the display closes

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, **self.screen.env()),
                              capture_output=True, text=True, timeout=30)

    def start(self, cwd=None, env=None, close_stderr=False, program=PROGRAM):
        """Starts the program; its standard error goes to a file, or is closed as for a program
        started from the desktop."""
        with open(self.stderr_path, "wb") as stderr:
            process = self.prefix.start(program, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                        stderr=stderr, close_stderr=close_stderr)
        self.closed_stderr = close_stderr
        self.addCleanup(self.stop, process)
        return process

    def stderr(self):
        if self.closed_stderr:
            return "(closed, as for a program started from the desktop)"
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def ending(self, process):
        return describe_end(process.poll(), self.stderr())

    @staticmethod
    def stop(process):
        """A failed test leaves no program behind."""
        if process.poll() is None:
            process.kill()
            process.wait(30)

    def find_dialog(self, process):
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            found = self.dialogs()
            if found:
                return found[0]
            if process.poll() is not None:
                self.fail("the program ended before showing a dialog; " + self.ending(process))
            time.sleep(0.3)
        self.fail("no window titled 'Error' appeared; " + self.ending(process))

    def dialogs(self):
        return self.xdotool("search", "--onlyvisible", "--name", "^Error$").stdout.split()

    def shown(self, window):
        return window in self.dialogs()

    def press(self, window, *keys):
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--window", window, "--delay", "150", *keys)

    def wait_exit(self, process, what="after its dialog was closed"):
        try:
            return process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(30)
            self.fail(f"the program did not end {what}; " + self.ending(process)
                      + ("" if self.prefix.display is None else
                         f"; windows titled 'Error' still shown: {self.dialogs()}"))

    def test_dialog_then_status_101_and_one_report(self):
        self.with_display()
        data_folder = os.path.join(self.prefix.local_app_data(), IDENTIFIER)
        self.assertFalse(os.path.exists(data_folder), data_folder)
        # Loaders beside a copy of the program, in the current folder and on the search path,
        # and one named like dwmapi.dll beside it, must not count, nor even load.
        app = os.path.join(self.work, "app")
        elsewhere = os.path.join(self.work, "elsewhere")
        for folder in (app, elsewhere):
            os.makedirs(folder)
            for name in ("WebView2Loader.dll", "dwmapi.dll"):
                shutil.copy(STAND_IN_LOADER, os.path.join(folder, name))
        program = shutil.copy(PROGRAM, app)
        log = os.path.join(self.work, "stand-in-log.jsonl")
        process = self.start(cwd=elsewhere, program=program,
                             env={"WINEPATH": windows_path(elsewhere),
                                  "ZEV_FAKE_WEBVIEW2_LOG": windows_path(log)})
        dialog = self.find_dialog(process)
        os.makedirs(ARTEFACTS, exist_ok=True)
        shot = self.screen.screenshot(os.path.join(ARTEFACTS, "missing-runtime-dialog.png"))
        self.assertGreater(os.path.getsize(shot), 0)
        self.press(dialog, "Return")
        self.assertEqual(self.wait_exit(process), 101, self.ending(process))
        text = self.stderr()
        lines = program_lines(text)
        self.assertEqual(sum(REPORT in line for line in lines), 1, text)
        self.assertEqual(sum("failed at" in line for line in lines), 1, text)
        self.assertEqual(lines[-1], REPORT, text)
        # The data folder is made before the runtime is looked at.
        self.assertTrue(os.path.isdir(data_folder), data_folder)
        self.assertFalse(os.path.exists(log) and os.path.getsize(log) > 0,
                         "a DLL planted beside the program or on the search path was loaded")

    def test_link_opens_the_download_page_and_the_dialog_stays(self):
        self.with_display()
        record = os.path.join(ARTEFACTS, "browser-calls.txt")
        os.makedirs(ARTEFACTS, exist_ok=True)
        if os.path.exists(record):
            os.remove(record)
        command = f'"{windows_path(RECORD_BROWSER)}" "{windows_path(record)}" "%1"'
        for scheme in ("http", "https"):
            self.prefix.run_tool("reg", "add", f"HKCR\\{scheme}\\shell\\open\\command",
                                 "/ve", "/d", command, "/f")
        # Standard error closed, as for a program started from the desktop.
        process = self.start(close_stderr=True)
        dialog = self.find_dialog(process)
        self.press(dialog, "Tab", "Return")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not os.path.exists(record):
            time.sleep(0.3)
        self.assertTrue(os.path.exists(record), "the link did not reach the browser")
        with open(record, encoding="utf-8-sig") as calls:
            self.assertEqual(calls.read().splitlines(), [DOWNLOAD_URL])
        self.assertIsNone(process.poll(), "the dialog closed when its link was clicked")
        self.assertIn(dialog, self.dialogs())
        # OK closes it. After the browser start Wine no longer routes keys to the dialog, so
        # the mouse clicks the button in the dialog's bottom right corner. On a busy machine a
        # click can come before Wine takes input again; it clicks again while the dialog stays.
        geometry = dict(line.split("=", 1) for line in self.xdotool(
            "getwindowgeometry", "--shell", dialog).stdout.split())
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline and self.shown(dialog):
            self.xdotool("mousemove", "--window", dialog, str(int(geometry["WIDTH"]) - 40),
                         str(int(geometry["HEIGHT"]) - 16), "click", "1")
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        self.assertEqual(self.wait_exit(process), 101)
        with open(record, encoding="utf-8-sig") as calls:
            self.assertEqual(len(calls.read().splitlines()), 1, "the link was opened twice")

    def test_no_display_status_101_and_a_line_saying_so(self):
        self.prefix = Prefix(TEMPLATE)
        self.addCleanup(self.prefix.close)
        process = self.start()
        self.assertEqual(self.wait_exit(process, "without a display"), 101, self.ending(process))
        lines = program_lines(self.stderr())
        self.assertEqual(sum(line.startswith(NOT_SHOWN) for line in lines), 1, self.stderr())
        self.assertEqual(sum(REPORT in line for line in lines), 1, self.stderr())
        self.assertEqual(lines[-1], REPORT, self.stderr())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
