#!/usr/bin/env python3
"""The Windows installer under Wine, each scenario in a private prefix on a private display.

- The installer file: version information, the product icon, no signature (the build names no
  certificate).
- Silent: install, check files (the program alone), shortcuts and the uninstall entry, start the
  installed program (no runtime: the missing-runtime dialog, status 101), install a newer build
  over it and the stand-in runtime in the prefix as the real one is installed (the program then
  runs on it), go back to the older build, uninstall, and check that only the user's data folder
  is left.
- Interactive: the runtime check on the installer's pages for runtimes registered in each place
  the program looks, with and without the client DLL in the registered folder, the download page
  offered only when none is found.
- The program running from the install folder (on the stand-in runtime): silent, the installer
  and the uninstaller stop with status 2 and change nothing, and a copy of the program running
  elsewhere stops neither; with pages, both ask in the product's words (Retry, Cancel), Cancel
  changes nothing, Retry goes on once the program is closed; the welcome page shows the wizard
  picture drawn from the logo, and the finish page's option starts the program. Each page is
  saved as a picture in the artefacts folder.

The pages and message boxes are read and pressed through tests/packaging/window_probe, a Windows
program in the same prefix, by their texts.

Usage: test_installer.py --build-dir DIR --installer FILE --next-installer FILE
    --next-version V --client FILE --record-browser EXE
    --probe EXE --wizard-bitmap BMP --icon ICO --pe-check PY --product-name N --version V
    --identifier ID --publisher P --exe-name N --download-url URL --template WINE-TEMPLATE
    --work DIR --artefacts DIR [unittest arguments, e.g. a class name]
"""

import argparse
import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/
from harness.display import Xvfb  # noqa: E402
from harness.wine import Prefix, wine_program, windows_path  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "windows", "host"))
from wine_host import install_stand_in  # noqa: E402

parser = argparse.ArgumentParser()
for option in ("build-dir", "installer", "next-installer", "next-version", "client",
               "record-browser", "probe", "wizard-bitmap", "icon", "pe-check",
               "product-name", "version", "identifier", "publisher", "exe-name", "download-url",
               "template", "work", "artefacts"):
    parser.add_argument("--" + option, required=True)
ARGS, UNITTEST_ARGS = parser.parse_known_args(sys.argv[1:])

UNINSTALL_KEY = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 + ARGS.identifier)
# The stable runtime's keys below a Software root: "Clients" (its version) or "ClientState".
RUNTIME_KEY = "Microsoft\\EdgeUpdate\\{}\\{{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}}"
# The installer's and the uninstaller's pages and message boxes carry these titles.
SETUP_TITLE = f"{ARGS.product_name} Setup"
UNINSTALL_TITLE = f"{ARGS.product_name} Uninstall"
MISSING_RUNTIME_REPORT = "Could not find the webview runtime"
# How the installer and the uninstaller end when they stop for the running program.
EXIT_CANCELLED, EXIT_PROGRAM_RUNNING = 1, 2


def running_message(going_on):
    """The question both ask while the program runs, in the product's words."""
    name = ARGS.product_name
    return (f"{name} is running. Close {name}, then choose Retry to go on {going_on}.\n\n"
            "Choose Cancel to stop; nothing has been changed.")


def load_pe_check():
    found = importlib.util.spec_from_file_location("pe_check", ARGS.pe_check)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for index in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * index + 8)
        images.append(data[offset:offset + size])
    return images


def shortcut_target(path):
    """The local path a .lnk file points at (its LinkInfo)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x4c\0\0\0", f"{path} is no shortcut"
    flags = struct.unpack_from("<I", data, 0x14)[0]
    position = 0x4C
    if flags & 0x1:  # a target ID list comes first
        position += 2 + struct.unpack_from("<H", data, position)[0]
    assert flags & 0x2, f"{path} has no LinkInfo"
    header_size, _, _, local_base = struct.unpack_from("<IIII", data, position + 4)
    if header_size >= 0x24:
        start = position + struct.unpack_from("<I", data, position + 28)[0]
        end = start
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[start:end].decode("utf-16-le")
    start = position + local_base
    return data[start:data.index(b"\0", start)].decode("latin-1")


def tree(folder):
    """Every file and folder below `folder`, relative."""
    found = set()
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def local_day():
    return time.strftime("%Y%m%d")


def bmp_pixels(path):
    """(width, height, rows of (r, g, b)) of a 24-bit bottom-up BMP."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, planes, bits = struct.unpack_from("<iiHH", data, 18)
    assert (planes, bits) == (1, 24) and height > 0, f"{path} is no 24-bit bottom-up BMP"
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append([(row[x + 2], row[x + 1], row[x]) for x in range(0, width * 3, 3)])
    return width, height, rows


def visible_texts(window):
    return [c["text"] for c in window["controls"] if c["visible"] and c["text"]]


def is_pages(window):
    """The wizard's own window holds its page as a dialog inside it; a message box holds none."""
    return any(c["class"] == "#32770" for c in window["controls"])


def control(window, label):
    for c in window["controls"]:
        if c["visible"] and c["text"].replace("&", "") == label:
            return c
    return None


class InstallerFile(unittest.TestCase):
    def test_installer_file_carries_version_information_and_the_product_icon(self):
        pe_check = load_pe_check()
        with open(ARGS.installer, "rb") as f:
            pe = pe_check.read_pe(f.read())
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                          fixed.FileVersionLS >> 16),
                         tuple(int(n) for n in ARGS.version.split(".")[:3]))
        strings = {key.decode(): value.decode() for block in pe.FileInfo[0]
                   if block.Key == b"StringFileInfo" for table in block.StringTable
                   for key, value in table.entries.items()}
        for name, value in (("ProductName", ARGS.product_name), ("CompanyName", ARGS.publisher),
                            ("ProductVersion", ARGS.version), ("FileVersion", ARGS.version)):
            self.assertEqual(strings.get(name), value, name)
        carried = sorted(data for (kind, _, _), data in pe_check.resources(pe).items()
                         if kind == pe_check.RT_ICON)
        self.assertEqual(carried, sorted(ico_images(ARGS.icon)))
        # This build names no certificate, so nothing is signed.
        self.assertEqual(pe_check.directory(pe, pe_check.DIRECTORY_SECURITY), (0, 0))


class WineCase(unittest.TestCase):
    """A private prefix on a private display, the install's paths in it, and the helpers that
    drive the installer."""

    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.prefix = Prefix(ARGS.template, self.xvfb)
        self.addCleanup(self.prefix.close)
        os.makedirs(ARGS.work, exist_ok=True)
        self.files = tempfile.mkdtemp(prefix="files-", dir=ARGS.work)
        self.addCleanup(shutil.rmtree, self.files, True)
        local = self.prefix.local_app_data()
        self.profile = os.path.dirname(os.path.dirname(local))
        self.install_dir = os.path.join(local, "Programs", ARGS.product_name)
        self.data_folder = os.path.join(local, ARGS.identifier)
        self.start_menu_shortcut = os.path.join(
            self.profile, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
            ARGS.product_name + ".lnk")
        self.desktop_shortcut = os.path.join(self.profile, "Desktop", ARGS.product_name + ".lnk")
        self.program = os.path.join(self.install_dir, ARGS.exe_name + ".exe")
        self.install_started = local_day()

    # Helpers ------------------------------------------------------------------------------

    def c_drive_path(self, path):
        relative = os.path.relpath(path, os.path.join(self.prefix.path, "drive_c"))
        return "C:\\" + relative.replace(os.sep, "\\")

    def wine_tool(self, *args, check=True):
        """Runs one of Wine's programs; the result has `stdout`. Its output goes to files, as
        Wine's server, which outlives it, would keep a pipe open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([wine_program(), *args], env=self.prefix.env(),
                                    stdout=out, stderr=err, timeout=120,
                                    stdin=subprocess.DEVNULL)
            out.seek(0)
            err.seek(0)
            result.stdout = out.read().decode("utf-8", "replace").replace("\r\n", "\n")
            stderr = err.read().decode("utf-8", "replace")
        if check and result.returncode != 0:
            self.fail(f"wine {' '.join(args)} ended with {result.returncode}: {stderr}")
        return result

    def uninstall_entry(self):
        """The uninstall entry's values as `reg query` shows them, or None without the key."""
        result = self.wine_tool("reg", "query", UNINSTALL_KEY, check=False)
        if result.returncode != 0:
            return None
        return {name: (kind, value) for name, kind, value in
                re.findall(r"^ {4}(\S.*?) {4}(REG_\w+) {4}(.*)$", result.stdout, re.M)}

    def start(self, program, *args, env=None, **popen):
        return self.prefix.start(program, *args, env=env, **popen)

    def run_to_end(self, program, *args):
        """Runs a program and waits for every process it started (the uninstaller goes on
        from a copy of itself)."""
        self.install_started = local_day()
        status = self.start(program, *args, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL).wait(180)
        self.prefix.wait_server()
        self.assertEqual(status, 0, f"{program} {' '.join(args)}")

    def windows(self, title):
        return self.xvfb.find_windows(title)

    def wait_windows(self, title, count=1, process=None, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(title)
            if len(found) >= count:
                return found
            if process is not None and process.poll() is not None:
                self.fail(f"the process ended with {process.returncode} before {title} showed")
            time.sleep(0.3)
        self.fail(f"no {count} windows titled {title}")

    def key(self, window, *keys):
        self.xvfb.run("xdotool", "key", "--window", str(window), "--delay", "150", *keys,
                      check=False)

    # The pages and message boxes, through window_probe --------------------------------------

    def probe(self, *args):
        """Runs window_probe in the prefix; (status, standard output)."""
        result = self.wine_tool(ARGS.probe, *args, check=False)
        return result.returncode, result.stdout

    def dialogs(self, title):
        status, out = self.probe("show", title)
        self.assertEqual(status, 0, out)
        return [json.loads(line) for line in out.splitlines() if line.strip()]

    def wait_dialog(self, title, wanted, process=None, what="", timeout=90):
        """The first window titled `title` for which `wanted(window)` holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.dialogs(title):
                if wanted(window):
                    return window
            if process is not None and process.poll() is not None:
                self.fail(f"ended with {process.returncode} before showing {what or title}")
            time.sleep(0.3)
        self.screenshot("failure-" + self.id().rsplit(".", 1)[-1])
        self.fail(f"no {what or title} within {timeout} s; windows: {self.dialogs(title)}")

    def wait_page(self, title, text, process=None):
        """The pages once they show a page with `text` among their visible texts."""
        return self.wait_dialog(title, lambda w: is_pages(w) and any(
            text in t for t in visible_texts(w)), process, f"the page with {text!r}")

    def wait_message(self, title, process=None, other_than=None):
        """A message box (not the one whose handle is `other_than`)."""
        return self.wait_dialog(title, lambda w: not is_pages(w) and w["window"] != other_than,
                                process, "a message box")

    def press(self, window, label):
        """Presses a button by its text, once it is there and enabled."""
        deadline = time.monotonic() + 30
        while self.probe("click", str(window["window"]), label)[0] != 0:
            self.assertLess(time.monotonic(), deadline, f"no button {label!r} to press")
            time.sleep(0.3)

    def screenshot(self, name, window=None):
        """The screen, or the part of it that `window`'s client area (a probe's window) covers,
        with any message box over it, saved to the artefacts folder as installer-<name>.png;
        returns its path."""
        os.makedirs(ARGS.artefacts, exist_ok=True)
        path = os.path.join(ARGS.artefacts, f"installer-{name}.png")
        command = ["import", "-window", "root"]
        if window:
            left, top, right, bottom = window["client"]
            command += ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        self.xvfb.run(*command, path)
        return path

    def screen_pixels(self, rect):
        """Rows of (r, g, b) of the screen inside `rect` (left, top, right, bottom)."""
        left, top, right, bottom = rect
        width, height = right - left, bottom - top
        data = subprocess.run(["import", "-window", "root", "-crop",
                               f"{width}x{height}+{left}+{top}", "-depth", "8", "ppm:-"],
                              env={**os.environ, **self.xvfb.env()}, capture_output=True,
                              check=True, timeout=60).stdout
        pixels = data[len(data) - width * height * 3:]
        return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]

    # The install ----------------------------------------------------------------------------

    def installed_files(self):
        return set(os.listdir(self.install_dir))

    @staticmethod
    def expected_files():
        """The program alone and its uninstaller: nothing beside it is ever loaded."""
        return {ARGS.exe_name + ".exe", "uninstall.exe"}

    def check_install(self, version):
        """Files, shortcut and every value of the uninstall entry of one installed version."""
        self.assertEqual(self.installed_files(), self.expected_files())
        with open(self.program, "rb") as installed, \
                open(os.path.join(ARGS.build_dir, "src", ARGS.exe_name + ".exe"), "rb") as built:
            self.assertEqual(installed.read(), built.read())
        self.assertEqual(shortcut_target(self.start_menu_shortcut), self.c_drive_path(self.program))

        folder = self.c_drive_path(self.install_dir)
        uninstaller = f'"{folder}\\uninstall.exe"'
        size_kib = sum(os.path.getsize(os.path.join(self.install_dir, f))
                       for f in self.installed_files()) // 1024
        entry = self.uninstall_entry()
        self.assertIsNotNone(entry, "no uninstall entry")
        estimated = entry.pop("EstimatedSize", ("", "0"))
        self.assertEqual(estimated[0], "REG_DWORD")
        self.assertAlmostEqual(int(estimated[1], 16), size_kib, delta=3)
        # The day of the install, which may have begun just before midnight.
        self.assertIn(entry.pop("InstallDate", None),
                      {("REG_SZ", self.install_started), ("REG_SZ", local_day())})
        self.assertEqual(entry, {
            "DisplayName": ("REG_SZ", ARGS.product_name),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", ARGS.publisher),
            "DisplayIcon": ("REG_SZ", self.c_drive_path(self.program) + ",0"),
            "InstallLocation": ("REG_SZ", folder),
            "UninstallString": ("REG_SZ", uninstaller),
            "QuietUninstallString": ("REG_SZ", uninstaller + " /S"),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        })

    def start_without_runtime(self):
        """The installed program with no runtime: its dialog, then status 101 and the report."""
        with tempfile.TemporaryFile() as stderr:
            process = self.start(self.program, stdout=subprocess.DEVNULL, stderr=stderr)
            self.addCleanup(lambda: process.poll() is None and process.kill())
            dialog = self.wait_windows("^Error$", process=process)[0]
            deadline = time.monotonic() + 60
            while process.poll() is None:  # OK, until the dialog takes it
                self.assertLess(time.monotonic(), deadline, "the dialog did not close")
                self.key(dialog, "Return")
                time.sleep(1)
            self.assertEqual(process.returncode, 101)
            stderr.seek(0)
            report = stderr.read().decode("utf-8", "replace")
        self.assertIn(MISSING_RUNTIME_REPORT, report)

    def stand_in(self, name):
        """Log and control files for one run of the program on the stand-in runtime."""
        return StandInRuntime(os.path.join(self.files, name), self)

    def start_on_stand_in_runtime(self, runtime):
        """Installs the stand-in runtime in the prefix (as the real one is installed), starts the
        installed program and waits until it has made its web view, in the user's data folder."""
        install_stand_in(self.prefix, ARGS.client)
        process = self.start(self.program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=runtime.env())
        self.addCleanup(lambda: process.poll() is None and process.kill())
        runtime.wait_web_view(process)
        return process

    def state(self):
        """What an install writes: every file of the install folder with its bytes and time,
        the shortcuts, and the uninstall entry."""
        files = {}
        for name in sorted(self.installed_files()):
            path = os.path.join(self.install_dir, name)
            with open(path, "rb") as f:
                files[name] = (f.read(), os.stat(path).st_mtime_ns)
        return {"files": files,
                "shortcuts": [os.path.exists(p) for p in (self.start_menu_shortcut,
                                                          self.desktop_shortcut)],
                "entry": self.uninstall_entry()}

    def uninstall_in_place(self, *args):
        """The uninstaller, run where it is, as its temporary copy of itself runs (`_?=`, which
        must not be quoted): the copy's exit status, which the started uninstaller does not
        wait for, is this run's."""
        folder = self.c_drive_path(self.install_dir)
        line = " ".join([f'"{folder}\\uninstall.exe"', *args, f"_?={folder}"])
        return self.prefix.start(ARGS.probe, "run", line, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)


class StandInRuntime:
    """The stand-in runtime's log and control files for a program started with `env()`."""

    def __init__(self, folder, test):
        os.makedirs(folder)
        self.log = os.path.join(folder, "runtime-log.jsonl")
        self.control = os.path.join(folder, "control.jsonl")
        open(self.control, "w").close()
        self.test = test

    def env(self):
        return {"ZEV_FAKE_WEBVIEW2_LOG": windows_path(self.log),
                "ZEV_FAKE_WEBVIEW2_CONTROL": windows_path(self.control)}

    def events(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait_web_view(self, process=None, timeout=90):
        """Waits until the program has asked for its web view; checks its data folder."""
        deadline = time.monotonic() + timeout
        while not any(e.get("event") == "create_controller" for e in self.events()):
            if process is not None:
                self.test.assertIsNone(process.poll(), "the program ended before its web view")
            self.test.assertLess(time.monotonic(), deadline, "the stand-in runtime was never asked")
            time.sleep(0.3)
        environment = next(e for e in self.events() if e.get("event") == "create_environment")
        self.test.assertEqual(environment["user_data_folder"],
                              self.test.c_drive_path(self.test.data_folder))

    def close(self):
        """Closes the program's window, as its close button does."""
        with open(self.control, "a", encoding="utf-8") as f:
            f.write(json.dumps({"op": "close", "id": 1}) + "\n")

    def wait_unloaded(self, timeout=60):
        """Waits until the program has ended on its own (the runtime reports its unload)."""
        deadline = time.monotonic() + timeout
        while not any(e.get("event") == "unload" for e in self.events()):
            self.test.assertLess(time.monotonic(), deadline, "the program did not end")
            time.sleep(0.3)


class InstallerUnderWine(WineCase):
    def test_silent_install_upgrade_and_uninstall_leave_only_the_data_folder(self):
        before = tree(self.profile)
        self.run_to_end(ARGS.installer, "/S")
        self.check_install(ARGS.version)
        self.assertFalse(os.path.exists(self.desktop_shortcut), "desktop shortcut without asking")
        self.start_without_runtime()
        self.assertTrue(os.path.isdir(self.data_folder))

        # A desktop shortcut that the user chose earlier survives installs over it.
        shutil.copy(self.start_menu_shortcut, self.desktop_shortcut)
        self.run_to_end(ARGS.next_installer, "/S")
        self.check_install(ARGS.next_version)
        self.assertEqual(shortcut_target(self.desktop_shortcut), self.c_drive_path(self.program))
        runtime = self.stand_in("after-upgrade")
        program = self.start_on_stand_in_runtime(runtime)
        runtime.close()
        self.assertEqual(program.wait(60), 0)

        # Back to the older build: it replaces the newer one where it is.
        self.run_to_end(ARGS.installer, "/S")
        self.check_install(ARGS.version)
        self.assertTrue(os.path.exists(self.desktop_shortcut))

        # Uninstall as Windows does it: with the entry's quiet command.
        command = re.fullmatch(r'"([^"]+)" (.*)', self.uninstall_entry()["QuietUninstallString"][1])
        self.run_to_end(command[1], *command[2].split())
        self.assertIsNone(self.uninstall_entry())
        left = tree(self.profile) - before
        self.assertIn(os.path.relpath(self.data_folder, self.profile), left)
        # Besides the data folder: the per-user programs folder, which Windows keeps, and the
        # uninstaller's copy of itself in the temporary folder, which it cannot delete itself.
        unexpected = {path for path in left
                      if not path.startswith(os.path.relpath(self.data_folder, self.profile))
                      and path != os.path.join("AppData", "Local", "Programs")
                      and not re.match(r"Temp/~nsu\w*\.tmp(/Un\w*\.exe)?$", path)}
        self.assertEqual(unexpected, set())

    def test_interactive_install_offers_the_download_page_only_without_a_runtime(self):
        record = os.path.join(self.files, "browser-calls.txt")
        browser = f'"{windows_path(ARGS.record_browser)}" "{windows_path(record)}" "%1"'
        user, machine_32, machine_64 = ("HKEY_CURRENT_USER\\Software\\",
                                        "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\",
                                        "HKEY_LOCAL_MACHINE\\Software\\")
        # A runtime folder with the client DLL, one without it, and one on the network, which
        # Wine resolves to a folder of the prefix, the DLL in it.
        with_dll = "C:\\Runtime\\138.0.3351.55"
        without_dll = "C:\\Runtime\\Empty"
        network = "\\\\server\\share\\Runtime"
        for folder in (os.path.join(self.prefix.path, "drive_c", "Runtime", "138.0.3351.55"),
                       os.path.join(self.prefix.path, "dosdevices", "unc", "server", "share",
                                    "Runtime")):
            dll = os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll")
            os.makedirs(os.path.dirname(dll))
            shutil.copy(ARGS.client, dll)
        os.makedirs(os.path.join(self.prefix.path, "drive_c", "Runtime", "Empty"))
        # (what is registered: {software root: (version, folder)}, the answer to the offer or
        # None when none may come)
        cases = [
            ("nothing", {}, "yes"),
            ("per user, version 0.0.0.0; per machine, empty",
             {user: ("0.0.0.0", with_dll), machine_32: ("", with_dll)}, "no"),
            ("per user", {user: ("138.0.3351.55", with_dll)}, None),
            ("per user 0.0.0.0, per machine in the 32-bit view",
             {user: ("0.0.0.0", with_dll), machine_32: ("138.0.3351.55", with_dll)}, None),
            ("per machine, 64-bit view only", {machine_64: ("138.0.3351.55", with_dll)}, "no"),
            ("per user, a folder without the client DLL",
             {user: ("138.0.3351.55", without_dll)}, "no"),
            ("per user, a network folder", {user: ("138.0.3351.55", network)}, "no"),
        ]
        keys = [root + RUNTIME_KEY.format(kind) for root in (user, machine_32, machine_64)
                for kind in ("Clients", "ClientState")]
        for index, (what, registered, answer) in enumerate(cases):
            # The browser that records what it is asked to open, no runtime anywhere, then the
            # case's runtimes.
            values = {f"HKEY_CLASSES_ROOT\\{scheme}\\shell\\open\\command": {"@": browser}
                      for scheme in ("http", "https")}
            for root, (version, folder) in registered.items():
                values[root + RUNTIME_KEY.format("Clients")] = {"pv": version}
                values[root + RUNTIME_KEY.format("ClientState")] = {"EBWebView": folder}
            self.prefix.write_registry(values, remove=keys)
            if os.path.exists(record):
                os.remove(record)
            try:
                # The first install ticks the desktop shortcut; the ones over it keep it.
                self.install_interactively(tick_desktop=index == 0, answer=answer)
                self.assertEqual(self.installed_files(), self.expected_files())
                self.assertTrue(os.path.exists(self.desktop_shortcut), "no desktop shortcut")
                calls = []
                if os.path.exists(record):
                    with open(record, encoding="utf-8-sig") as f:
                        calls = f.read().splitlines()
                self.assertEqual(calls, [ARGS.download_url] if answer == "yes" else [])
            except AssertionError as e:
                raise AssertionError(f"runtime registered: {what}: {e}") from None

    def install_interactively(self, tick_desktop, answer):
        """Goes through the installer's pages; `answer` ("yes", "no") is given to the runtime
        offer, which must come when there is an answer and must not otherwise. The finish page's
        option to start the program is cleared: there is no runtime to start it on."""
        process = self.start(ARGS.installer, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            pages = self.wait_page(SETUP_TITLE, "Welcome to", process)
            self.press(pages, "Next >")
            pages = self.wait_page(SETUP_TITLE, "Choose Components", process)
            if tick_desktop:
                time.sleep(1)  # a page just shown may not take keys yet
                x_window = self.xvfb.find_windows(f"^{re.escape(SETUP_TITLE)} $")[0]
                self.key(x_window, "space")  # the components list has the focus
            self.press(pages, "Install")
            if answer:
                offer = self.wait_message(SETUP_TITLE, process)
                self.assertIn("Could not find the WebView2 Runtime", " ".join(visible_texts(offer)))
                self.press(offer, answer.capitalize())
            finish = self.wait_page(SETUP_TITLE, "Completing", process)
            self.assertEqual([w for w in self.dialogs(SETUP_TITLE) if not is_pages(w)], [],
                             "a message box besides the pages")
            run_option = control(finish, f"Run {ARGS.product_name}")
            self.assertTrue(run_option and run_option["checked"], "no ticked option to run")
            self.assertEqual(self.probe("check", str(finish["window"]),
                                        f"Run {ARGS.product_name}", "0")[0], 0)
            self.press(finish, "Finish")
            self.assertEqual(process.wait(60), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            self.prefix.wait_server()


class RunningProgram(WineCase):
    """The program runs from the install folder, on the stand-in runtime, while the installer or
    the uninstaller starts."""

    def install_running(self):
        """The newer build installed, and its program started on the stand-in runtime; returns
        the stand-in runtime's files and the program's process."""
        self.run_to_end(ARGS.next_installer, "/S")
        runtime = self.stand_in("program")
        return runtime, self.start_on_stand_in_runtime(runtime)

    def test_silent_install_and_uninstall_stop_and_change_nothing(self):
        runtime, program = self.install_running()
        before = self.state()
        installer = self.start(ARGS.installer, "/S", stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.assertEqual(installer.wait(120), EXIT_PROGRAM_RUNNING)
        self.assertEqual(self.state(), before)
        self.assertEqual(self.uninstall_in_place("/S").wait(120), EXIT_PROGRAM_RUNNING)
        self.assertEqual(self.state(), before)

        # Closed, it no longer stops them.
        runtime.close()
        self.assertEqual(program.wait(60), 0)
        self.run_to_end(ARGS.installer, "/S")
        self.check_install(ARGS.version)

        # A copy of the program running from another folder is not this install's.
        copy = os.path.join(self.files, "elsewhere", ARGS.exe_name + ".exe")
        os.makedirs(os.path.dirname(copy))
        shutil.copy(self.program, copy)
        elsewhere = self.stand_in("elsewhere-runtime")
        process = self.start(copy, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=elsewhere.env())
        self.addCleanup(lambda: process.poll() is None and process.kill())
        elsewhere.wait_web_view(process)
        installer = self.start(ARGS.next_installer, "/S", stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.assertEqual(installer.wait(120), 0)
        self.check_install(ARGS.next_version)
        self.assertEqual(self.uninstall_in_place("/S").wait(120), 0)
        self.assertIsNone(self.uninstall_entry())
        self.assertFalse(os.path.exists(self.program))
        elsewhere.close()
        self.assertEqual(process.wait(60), 0)

    def test_pages_ask_to_close_the_program_and_change_nothing_on_cancel(self):
        runtime, program = self.install_running()
        before = self.state()
        # The program the finish page starts runs on the stand-in runtime too.
        started = self.stand_in("started-by-finish-page")

        # Cancel: nothing changes. Pictures of the pages on the way.
        installer = self.start(ARGS.next_installer, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=started.env())
        self.addCleanup(lambda: installer.poll() is None and installer.kill())
        welcome = self.wait_page(SETUP_TITLE, "Welcome to", installer)
        self.check_wizard_picture(welcome)
        self.screenshot("1-welcome", welcome)
        self.press(welcome, "Next >")
        self.screenshot("2-components", self.wait_page(SETUP_TITLE, "Choose Components"))
        self.press(welcome, "Install")
        question = self.wait_message(SETUP_TITLE, installer)
        self.check_question(question, "installing")
        self.screenshot("3-install-program-running", self.wait_page(SETUP_TITLE, "Installing"))
        self.press(question, "Retry")  # still running: asked again
        question = self.wait_message(SETUP_TITLE, installer, other_than=question["window"])
        self.press(question, "Cancel")
        self.assertEqual(installer.wait(60), EXIT_CANCELLED)
        self.assertEqual(self.state(), before)

        # Retry once the program is closed: the install goes on, and the finish page starts it.
        installer = self.start(ARGS.next_installer, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=started.env())
        self.press(self.wait_page(SETUP_TITLE, "Welcome to", installer), "Next >")
        self.press(self.wait_page(SETUP_TITLE, "Choose Components", installer), "Install")
        question = self.wait_message(SETUP_TITLE, installer)
        runtime.close()
        self.assertEqual(program.wait(60), 0)
        self.press(question, "Retry")
        # The runtime is installed in the prefix: no offer to download it comes.
        finish = self.wait_page(SETUP_TITLE, "Completing", installer)
        self.assertEqual([w for w in self.dialogs(SETUP_TITLE) if not is_pages(w)], [],
                         "a message box besides the pages")
        self.screenshot("4-finish", finish)
        run_option = control(finish, f"Run {ARGS.product_name}")
        self.assertTrue(run_option and run_option["checked"], "no ticked option to run")
        self.press(finish, "Finish")
        self.assertEqual(installer.wait(60), 0)
        self.check_install(ARGS.next_version)
        started.wait_web_view()

        # The uninstaller asks the same, for the program the finish page started.
        before = self.state()
        uninstaller = self.uninstall_in_place()
        self.addCleanup(lambda: uninstaller.poll() is None and uninstaller.kill())
        confirm = self.wait_page(UNINSTALL_TITLE, "Uninstall", uninstaller)
        self.screenshot("5-uninstall-confirm", confirm)
        self.press(confirm, "Uninstall")
        question = self.wait_message(UNINSTALL_TITLE, uninstaller)
        self.check_question(question, "removing it")
        self.screenshot("6-uninstall-program-running", confirm)
        self.press(question, "Cancel")
        self.assertEqual(uninstaller.wait(60), EXIT_CANCELLED)
        self.assertEqual(self.state(), before)

        uninstaller = self.uninstall_in_place()
        self.press(self.wait_page(UNINSTALL_TITLE, "Uninstall", uninstaller), "Uninstall")
        question = self.wait_message(UNINSTALL_TITLE, uninstaller)
        started.close()
        started.wait_unloaded()
        self.press(question, "Retry")
        done = self.wait_page(UNINSTALL_TITLE, "Uninstallation Complete", uninstaller)
        self.press(done, "Close")
        self.assertEqual(uninstaller.wait(60), 0)
        self.assertIsNone(self.uninstall_entry())
        self.assertFalse(os.path.exists(self.program))

    def check_question(self, question, going_on):
        self.assertEqual(question["text"], SETUP_TITLE if going_on == "installing"
                         else UNINSTALL_TITLE)
        texts = visible_texts(question)
        self.assertIn(running_message(going_on), texts)
        self.assertEqual([t.replace("&", "") for t in texts if t != running_message(going_on)],
                         ["Retry", "Cancel"])

    def check_wizard_picture(self, welcome):
        """The welcome page shows the picture the build drew from the logo, pixel for pixel, at
        the left of its place, which is as high as the picture (it is scaled by the height
        alone; Wine's font makes the place wider)."""
        width, height, rows = bmp_pixels(ARGS.wizard_bitmap)
        places = [c["rect"] for c in welcome["controls"] if c["visible"]
                  and c["class"] == "Static" and c["rect"][3] - c["rect"][1] == height
                  and c["rect"][2] - c["rect"][0] >= width]
        self.assertEqual(len(places), 1, f"no place for a {width} x {height} picture: {welcome}")
        left, top = places[0][:2]
        self.assertEqual(self.screen_pixels((left, top, left + width, top + height)), rows)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + UNITTEST_ARGS, verbosity=2)
