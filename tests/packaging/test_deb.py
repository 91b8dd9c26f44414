#!/usr/bin/env python3
"""The Debian package: built with its one command, checked by lintian, installed with dpkg into a
throwaway root, run from there under Xvfb until the stand-in's page has loaded, and purged
without leaving a file behind. The machine's own dpkg database is never touched. The running
window names itself as its desktop entry does (WM_CLASS, StartupWMClass and the entry's file
name) and carries every installed icon size, pixel for pixel (_NET_WM_ICON), as xprop reads them.

Usage: test_deb.py --build-dir DIR --deb FILE --package NAME --exe NAME --identifier ID
                   --version V --icon-sizes 16,24,...
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import png

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/
from harness import Session  # noqa: E402
from harness.display import window_property  # noqa: E402

# Lintian warnings this package keeps, and why.
KEPT_WARNINGS = {
    # There is no bug to close: the package is not uploaded to Debian.
    "initial-upload-closes-no-bugs",
}

parser = argparse.ArgumentParser()
for option in ("build-dir", "deb", "package", "exe", "identifier", "version", "icon-sizes"):
    parser.add_argument("--" + option, required=True)
ARGS, UNITTEST_ARGS = parser.parse_known_args(sys.argv[1:])
ICON_SIZES = [int(size) for size in ARGS.icon_sizes.split(",")]


def run(*command, check=True):
    result = subprocess.run(command, capture_output=True, text=True, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")
    return result


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def window_icons(xvfb, window):
    """{size: [ARGB, ...]} of the window's _NET_WM_ICON, read as the plain list of cardinals it
    is (width, height, then the pixels, image after image)."""
    text = xvfb.run("xprop", "-id", str(window), "-len", str(1 << 24), "-f", "_NET_WM_ICON",
                    "32c", "_NET_WM_ICON")
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    icons, at = {}, 0
    while at < len(values):
        width, height = values[at:at + 2]
        assert width == height, f"a {width} x {height} icon"
        icons[width] = values[at + 2:at + 2 + width * height]
        at += 2 + width * height
    return icons


def png_argb(path):
    """The PNG's pixels as _NET_WM_ICON holds them: ARGB, 8 bits a channel, not premultiplied."""
    with open(path, "rb") as f:
        width, height, rows, info = png.Reader(file=f).asRGBA8()
        return [a << 24 | r << 16 | g << 8 | b for row in rows
                for r, g, b, a in zip(row[0::4], row[1::4], row[2::4], row[3::4])]


def files_under(root, skip=()):
    """Every file and folder below `root`, relative, leaving out the trees named in `skip`."""
    found = set()
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = [d for d in subfolders
                         if os.path.normpath(os.path.join(relative, d)) not in skip]
        for name in subfolders + files:
            found.add(os.path.normpath(os.path.join(relative, name)))
    return found


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        run("cmake", "--build", ARGS.build_dir, "--target", "deb")
        cls.fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", ARGS.deb).stdout,
                                     re.M))

    def test_lintian_reports_no_errors_and_only_the_kept_warnings(self):
        result = run("lintian", "--fail-on", "none", ARGS.deb)
        tags = re.findall(r"^([EW]): \S+: (\S+)", result.stdout, re.M)
        self.assertEqual([tag for kind, tag in tags if kind == "E"], [], result.stdout)
        self.assertLessEqual({tag for kind, tag in tags if kind == "W"}, KEPT_WARNINGS,
                             result.stdout)

    def test_control_names_the_package_and_the_libraries_it_needs(self):
        self.assertEqual(self.fields["Package"], ARGS.package)
        self.assertEqual(self.fields["Version"], ARGS.version + "-1")
        # dpkg-shlibdeps read the program: the web engine and the toolkit are among them.
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6"):
            self.assertIn(library, self.fields["Depends"])

    def test_installs_runs_and_purges_without_a_trace(self):
        root = tempfile.mkdtemp(prefix="zev-deb-root-")
        self.addCleanup(shutil.rmtree, root, True)
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        # The root's empty database knows none of the dependencies; the machine has them.
        dpkg = ["dpkg", f"--root={root}", f"--log={os.path.join(root, 'dpkg.log')}"]
        run(*dpkg, "--force-depends", "--install", ARGS.deb)

        ident, package, exe = ARGS.identifier, ARGS.package, ARGS.exe
        program = os.path.join(root, "usr", "bin", exe)
        expected = {f"usr/bin/{exe}",
                    f"usr/share/applications/{ident}.desktop",
                    f"usr/share/metainfo/{ident}.metainfo.xml",
                    f"usr/share/icons/hicolor/scalable/apps/{ident}.svg",
                    f"usr/share/man/man1/{exe}.1.gz",
                    f"usr/share/doc/{package}/copyright",
                    f"usr/share/doc/{package}/changelog.Debian.gz"}
        expected |= {f"usr/share/icons/hicolor/{s}x{s}/apps/{ident}.png" for s in ICON_SIZES}
        installed = {f for f in files_under(root, skip={"var/lib/dpkg"})
                     if os.path.isfile(os.path.join(root, f))} - {"dpkg.log"}
        self.assertEqual(installed, expected)
        self.assertTrue(os.access(program, os.X_OK))
        for size in ICON_SIZES:
            icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{ident}.png")
            self.assertEqual(png_size(icon), (size, size))

        desktop_entry = os.path.join(root, f"usr/share/applications/{ident}.desktop")
        run("desktop-file-validate", desktop_entry)
        run("appstreamcli", "validate", "--no-net",
            os.path.join(root, f"usr/share/metainfo/{ident}.metainfo.xml"))
        with open(desktop_entry, encoding="utf-8") as f:
            entry = dict(re.findall(r"^(\w+)=(.*)$", f.read(), re.M))
        self.assertEqual((entry["Exec"], entry["Icon"]), (exe, ident))

        # The installed program, started as the menu starts it, reaches the web application.
        with Session(start_app=False) as s:
            app = s.start_app(executable=program)
            window = app.wait_window()
            s.standin.wait_report(lambda r: r.get("event") == "load")
            wm_class = window_property(s.xvfb, window, "WM_CLASS")
            icons = window_icons(s.xvfb, window)
            self.assertEqual(app.close(), 0, app.stderr())

        # Docks match a window to its entry by WM_CLASS and StartupWMClass, and on Wayland by
        # the app ID (the same name) and the entry's file name; they pick the icon size they
        # show from the window's list.
        self.assertEqual(entry.get("StartupWMClass"), ident)
        self.assertEqual(re.findall(r'"([^"]*)"', wm_class), [ident, ident], wm_class)
        self.assertEqual(sorted(icons), sorted(ICON_SIZES))
        for size in ICON_SIZES:
            self.assertEqual(icons[size], png_argb(os.path.join(
                root, f"usr/share/icons/hicolor/{size}x{size}/apps/{ident}.png")),
                f"the window's {size}-pixel icon is not the installed one")

        run(*dpkg, "--purge", package)
        self.assertEqual(files_under(root, skip={"var/lib/dpkg"}) - {"dpkg.log"},
                         {"var", "var/lib"})
        status = run(*dpkg, "--status", package, check=False)
        self.assertNotIn("Status: install ok installed", status.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + UNITTEST_ARGS, verbosity=2)
