#!/usr/bin/env python3
"""The Windows installer under Wine, each scenario in a private prefix on a private display.

- The installer file: version information and the product icon.
- Silent: install, check files, shortcuts and the uninstall entry, start the installed program
  (no runtime: the missing-runtime dialog, status 101), install a newer build over it (which
  carries the stand-in WebView2Loader.dll, so the program then runs on the stand-in runtime),
  go back to the older build, uninstall, and check that only the user's data folder is left.
- Interactive: the runtime check on the installer's pages for runtimes registered in each place
  the program looks, with and without the client DLL in the registered folder, the download page
  offered only when none is found.

Usage: test_installer.py --build-dir DIR --installer FILE --next-installer FILE
    --next-version V --loader-dll FILE-OR-EMPTY --next-loader FILE --record-browser EXE
    --icon ICO --pe-check PY --product-name N --version V --identifier ID --publisher P
    --exe-name N --download-url URL --template WINE-TEMPLATE --work DIR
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

parser = argparse.ArgumentParser()
for option in ("build-dir", "installer", "next-installer", "next-version", "loader-dll",
               "next-loader", "record-browser", "icon", "pe-check", "product-name", "version",
               "identifier", "publisher", "exe-name", "download-url", "template", "work"):
    parser.add_argument("--" + option, required=True)
ARGS, UNITTEST_ARGS = parser.parse_known_args(sys.argv[1:])

UNINSTALL_KEY = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 + ARGS.identifier)
# The stable runtime's keys below a Software root: "Clients" (its version) or "ClientState".
RUNTIME_KEY = "Microsoft\\EdgeUpdate\\{}\\{{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}}"
# The installer's pages and its message boxes carry this title; the pages end it with a space.
SETUP_TITLE = f"^{re.escape(ARGS.product_name)} Setup ?$"
MISSING_RUNTIME_REPORT = "Could not find the webview runtime"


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


def setUpModule():
    """Builds both installers, as a user would, with the build's one command."""
    result = subprocess.run(["cmake", "--build", ARGS.build_dir, "--target", "installer",
                             "test_installer_next"], capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0:
        raise AssertionError("building the installers failed:\n" + result.stdout
                             + result.stderr)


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


class InstallerUnderWine(unittest.TestCase):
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

    def click_finish(self, window, size):
        """Clicks where the pages of a window of `size` have their Next, Install or Finish
        button; the window may be gone by then."""
        width, height = size
        self.xvfb.run("xdotool", "mousemove", "--window", str(window), str(width - 158),
                      str(height - 23), "click", "1", check=False)

    def installed_files(self):
        return set(os.listdir(self.install_dir))

    def expected_files(self, loader):
        loader_files = {"WebView2Loader.dll"} if loader else set()
        return {ARGS.exe_name + ".exe", "uninstall.exe"} | loader_files

    def check_install(self, version, loader):
        """Files, shortcut and every value of the uninstall entry of one installed version."""
        self.assertEqual(self.installed_files(), self.expected_files(loader))
        with open(self.program, "rb") as installed, \
                open(os.path.join(ARGS.build_dir, "src", ARGS.exe_name + ".exe"), "rb") as built:
            self.assertEqual(installed.read(), built.read())
        if loader:
            with open(os.path.join(self.install_dir, "WebView2Loader.dll"), "rb") as installed, \
                    open(loader, "rb") as carried:
                self.assertEqual(installed.read(), carried.read())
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

    def start_on_stand_in_runtime(self):
        """The installed program with the stand-in loader beside it: the runtime is asked for
        an environment in the user's data folder, and the program closes with status 0."""
        log = os.path.join(self.files, "runtime-log.jsonl")
        control = os.path.join(self.files, "control.jsonl")
        open(control, "w").close()
        process = self.start(self.program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env={"ZEV_FAKE_WEBVIEW2_LOG": windows_path(log),
                                  "ZEV_FAKE_WEBVIEW2_CONTROL": windows_path(control)})
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def events():
            if not os.path.exists(log):
                return []
            with open(log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        deadline = time.monotonic() + 90
        while not any(e.get("event") == "create_controller" for e in events()):
            self.assertIsNone(process.poll(), "the program ended before making its web view")
            self.assertLess(time.monotonic(), deadline, "the stand-in runtime was never asked")
            time.sleep(0.3)
        environment = next(e for e in events() if e.get("event") == "create_environment")
        self.assertEqual(environment["user_data_folder"], self.c_drive_path(self.data_folder))
        with open(control, "a", encoding="utf-8") as f:
            f.write(json.dumps({"op": "close", "id": 1}) + "\n")
        self.assertEqual(process.wait(60), 0)

    # Tests --------------------------------------------------------------------------------

    def test_silent_install_upgrade_and_uninstall_leave_only_the_data_folder(self):
        before = tree(self.profile)
        loader = ARGS.loader_dll or None
        self.run_to_end(ARGS.installer, "/S")
        self.check_install(ARGS.version, loader)
        self.assertFalse(os.path.exists(self.desktop_shortcut), "desktop shortcut without asking")
        self.start_without_runtime()
        self.assertTrue(os.path.isdir(self.data_folder))

        # A desktop shortcut that the user chose earlier survives installs over it.
        shutil.copy(self.start_menu_shortcut, self.desktop_shortcut)
        self.run_to_end(ARGS.next_installer, "/S")
        self.check_install(ARGS.next_version, ARGS.next_loader)
        self.assertEqual(shortcut_target(self.desktop_shortcut), self.c_drive_path(self.program))
        self.start_on_stand_in_runtime()

        # Back to the older build: it replaces the newer one where it is, loader and all.
        self.run_to_end(ARGS.installer, "/S")
        self.check_install(ARGS.version, loader)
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
            shutil.copy(ARGS.next_loader, dll)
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
                self.assertEqual(self.installed_files(), self.expected_files(ARGS.loader_dll))
                self.assertTrue(os.path.exists(self.desktop_shortcut), "no desktop shortcut")
                calls = []
                if os.path.exists(record):
                    with open(record, encoding="utf-8-sig") as f:
                        calls = f.read().splitlines()
                self.assertEqual(calls, [ARGS.download_url] if answer == "yes" else [])
            except AssertionError as e:
                raise AssertionError(f"runtime registered: {what}: {e}") from None

    def install_interactively(self, tick_desktop, answer):
        """Clicks through the installer's pages; `answer` ("yes", "no") is given to the
        runtime offer, which must come when there is an answer and must not otherwise."""
        process = self.start(ARGS.installer, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            main = self.wait_windows(SETUP_TITLE, process=process)[0]
            size = self.xvfb.geometry(main)[2:]
            time.sleep(1)  # a window just mapped may not take keys yet
            if tick_desktop:
                self.key(main, "space")  # the components list has the focus
            self.click_finish(main, size)  # Install
            if answer:
                self.wait_windows(SETUP_TITLE, 2, process)  # the offer, over the pages
                time.sleep(1)
            deadline = time.monotonic() + 120
            while process.poll() is None:
                self.assertLess(time.monotonic(), deadline, "the installer did not finish")
                offers = [w for w in self.windows(SETUP_TITLE) if w != main]
                if offers:
                    self.assertTrue(answer, "the runtime was offered")
                    self.key(offers[0], "Return" if answer == "yes" else "n")
                else:
                    # Finish, once the files are in. The mouse: once the installer has started
                    # a browser, Wine no longer routes keys to it.
                    self.click_finish(main, size)
                time.sleep(1)
            self.assertEqual(process.returncode, 0)
        except AssertionError:
            self.xvfb.screenshot(os.path.join(ARGS.work, "installer-failure.png"))
            raise
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            self.prefix.wait_server()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + UNITTEST_ARGS, verbosity=2)
