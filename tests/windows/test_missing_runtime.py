#!/usr/bin/env python3
"""The Windows executable on a system without the WebView2 runtime, under Wine and Xvfb.

Usage: test_missing_runtime.py <wine-run> <wine-prefix> <program.exe> <record_browser.exe>
                               <artefact-folder> <stand-in WebView2Loader.dll>

Nothing beside the program is named WebView2Loader.dll, so the runtime counts as absent, even
with a loader in the current folder and on the search path (the program loads it from its own
folder only): the missing-runtime dialog must appear, its link must reach the default browser (a recording
stand-in registered for web addresses in the prefix) and leave the dialog open, and closing it
must end the process with status 101 and exactly one report on standard error.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE_RUN, PREFIX, PROGRAM, RECORD_BROWSER, ARTEFACTS, STAND_IN_LOADER = sys.argv[1:7]
DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
REPORT = ("Failed to setup app: runtime error: "
          "Could not find the webview runtime, make sure it is installed")
IDENTIFIER = "com.zevurirod.desktop"


def windows_path(path):
    """Wine maps the Linux root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class VirtualDisplay:
    """An Xvfb of our own, numbered by the server itself, so tests can run side by side."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait(10)


class MissingRuntime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = VirtualDisplay().__enter__()
        cls.env = dict(os.environ, DISPLAY=cls.screen.display)
        cls.env.pop("WAYLAND_DISPLAY", None)
        # The first Wine command makes the prefix; the tests look into it before the program runs.
        subprocess.run([WINE_RUN, PREFIX, "reg", "query", "HKCU\\Environment"], env=cls.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        # No WebView2Loader.dll may sit beside the program in this test.
        assert not os.path.exists(os.path.join(os.path.dirname(PROGRAM), "WebView2Loader.dll"))

    @classmethod
    def tearDownClass(cls):
        cls.screen.__exit__()

    def wine(self, *args, **kwargs):
        return subprocess.run([WINE_RUN, PREFIX, *args], env=self.env, timeout=120, **kwargs)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=30)

    def start(self, stderr, cwd=None, env=None):
        process = subprocess.Popen([WINE_RUN, PREFIX, PROGRAM], env=env or self.env,
                                   stderr=stderr, stdout=subprocess.DEVNULL, cwd=cwd)
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        """A failed test leaves no program behind."""
        if process.poll() is None:
            process.kill()
            process.wait(30)

    def find_dialog(self, process):
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", "^Error$").stdout.split()
            if found:
                return found[0]
            if process.poll() is not None:
                self.fail(f"the program ended with {process.returncode} before showing a dialog")
            time.sleep(0.3)
        self.fail("no window titled 'Error' appeared")

    def press(self, window, *keys):
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--window", window, "--delay", "150", *keys)

    def wait_exit(self, process):
        try:
            return process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            self.fail("the program did not end after its dialog was closed")

    def local_app_data(self):
        folders = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local"))
        folders = [f for f in folders if not f.split(os.sep)[-3] == "Public"]
        self.assertEqual(len(folders), 1, folders)
        return folders[0]

    def test_dialog_then_status_101_and_one_report(self):
        data_folder = os.path.join(self.local_app_data(), IDENTIFIER)
        shutil.rmtree(data_folder, ignore_errors=True)
        # A loader in the current folder and on the search path must not count.
        elsewhere = tempfile.mkdtemp(prefix="zev-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        shutil.copy(STAND_IN_LOADER, os.path.join(elsewhere, "WebView2Loader.dll"))
        env = dict(self.env, WINEPATH=windows_path(elsewhere))
        with tempfile.TemporaryFile() as stderr:
            process = self.start(stderr, cwd=elsewhere, env=env)
            dialog = self.find_dialog(process)
            os.makedirs(ARTEFACTS, exist_ok=True)
            shot = os.path.join(ARTEFACTS, "missing-runtime-dialog.png")
            subprocess.run(["import", "-window", "root", shot], env=self.env, check=True,
                           timeout=30)
            self.assertGreater(os.path.getsize(shot), 0)
            self.press(dialog, "Return")
            self.assertEqual(self.wait_exit(process), 101)
            stderr.seek(0)
            text = stderr.read().decode("utf-8", "replace")
        lines = [line for line in text.splitlines() if not line.startswith(("wine:", "err:"))]
        self.assertEqual(sum(REPORT in line for line in lines), 1, text)
        self.assertEqual(sum("failed at" in line for line in lines), 1, text)
        self.assertEqual(lines[-1], REPORT, text)
        # The data folder is made before the runtime is looked at.
        self.assertTrue(os.path.isdir(data_folder), data_folder)

    def test_link_opens_the_download_page_and_the_dialog_stays(self):
        record = os.path.join(ARTEFACTS, "browser-calls.txt")
        os.makedirs(ARTEFACTS, exist_ok=True)
        if os.path.exists(record):
            os.remove(record)
        command = f'"{windows_path(RECORD_BROWSER)}" "{windows_path(record)}" "%1"'
        for scheme in ("http", "https"):
            self.wine("reg", "add", f"HKCR\\{scheme}\\shell\\open\\command",
                      "/ve", "/d", command, "/f", stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL, check=True)
        # Standard error closed, as for a program started from the desktop.
        process = subprocess.Popen(f'exec "{WINE_RUN}" "{PREFIX}" "{PROGRAM}" 2>&-', shell=True,
                                   env=self.env, stdout=subprocess.DEVNULL)
        self.addCleanup(self.stop, process)
        dialog = self.find_dialog(process)
        self.press(dialog, "Tab", "Return")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not os.path.exists(record):
            time.sleep(0.3)
        self.assertTrue(os.path.exists(record), "the link did not reach the browser")
        with open(record, encoding="utf-8-sig") as calls:
            self.assertEqual(calls.read().splitlines(), [DOWNLOAD_URL])
        self.assertIsNone(process.poll(), "the dialog closed when its link was clicked")
        visible = self.xdotool("search", "--onlyvisible", "--name", "^Error$").stdout.split()
        self.assertIn(dialog, visible)
        # OK closes it. After the browser start Wine no longer routes keys to the dialog, so
        # the mouse clicks the button in the dialog's bottom right corner.
        geometry = dict(line.split("=", 1) for line in self.xdotool(
            "getwindowgeometry", "--shell", dialog).stdout.split())
        self.xdotool("mousemove", "--window", dialog, str(int(geometry["WIDTH"]) - 40),
                     str(int(geometry["HEIGHT"]) - 16), "click", "1")
        self.assertEqual(self.wait_exit(process), 101)
        with open(record, encoding="utf-8-sig") as calls:
            self.assertEqual(len(calls.read().splitlines()), 1, "the link was opened twice")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
