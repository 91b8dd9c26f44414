#!/usr/bin/env python3
"""Release builds, from fresh clones of the checkout's last commit.

- Reproducible: two clones in different folders, built one after the other under another umask,
  time zone and locale, give byte-identical dodudir-az-irarore.exe, installer and .deb. Their
  dates are the commit's (SOURCE_DATE_EPOCH is not set, so the build takes the commit's time):
  every file time in the .deb, the changelog's date; the program's PE time stamp is the hash of
  its content.
- Signed: a throw-away self-signed certificate made with openssl in a temporary folder, named to
  both clones' Windows builds with its password in a file (ZEV_SIGN_PKCS12,
  ZEV_SIGN_PASSWORD_FILE), signs the program, the uninstaller and the installer: osslsigncode
  verifies all three (the uninstaller as a silent install under Wine writes it), the PE check
  holds with --signed, both clones still give identical files, and the password is nowhere in
  the build trees or the builds' output.

Each clone builds only what ships (no tests): the Linux twin's Debian package and the Windows
installer, with the checkout's .deps (Brotli for mingw-w64) shared through a link. Signing
relinks the program and repacks the installer only. The hashes go to standard output and to
<artefacts>/release-builds.txt.

Usage: test_release_builds.py --source DIR --work DIR --template WINE-TEMPLATE --pe-check PY
    --artefacts DIR
"""

import argparse
import gzip
import hashlib
import importlib.util
import io
import os
import re
import secrets
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/
from harness.display import Xvfb  # noqa: E402
from harness.wine import Prefix  # noqa: E402

parser = argparse.ArgumentParser()
for option in ("source", "work", "template", "pe-check", "artefacts"):
    parser.add_argument("--" + option, required=True)
ARGS, UNITTEST_ARGS = parser.parse_known_args(sys.argv[1:])

JOBS = str(os.cpu_count() or 2)
# The second clone builds in another place and another setting; none of it may show.
SETTINGS = [
    {"place": os.path.join("one", "zevurir"), "umask": 0o022, "TZ": "UTC", "LC_ALL": "C"},
    {"place": os.path.join("second", "place", "of", "the", "checkout"), "umask": 0o002,
     "TZ": "Pacific/Kiritimati", "LC_ALL": "C.UTF-8"},
]


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Clone:
    """A fresh clone of the checkout's last commit, with the checkout's .deps linked in."""

    def __init__(self, folder, commit, settings):
        self.root = os.path.join(folder, settings["place"])
        self.settings = settings
        self.log = []
        os.makedirs(os.path.dirname(self.root))
        self.run("git", "clone", "--quiet", "--no-checkout", ARGS.source, self.root, cwd=folder)
        # The checkout's HEAD may be on no branch that a clone copies.
        self.run("git", "fetch", "--quiet", ARGS.source, commit)
        self.run("git", "-c", "advice.detachedHead=false", "checkout", "--quiet", commit)
        deps = os.path.realpath(os.path.join(ARGS.source, ".deps"))
        os.symlink(deps, os.path.join(self.root, ".deps"))

    def run(self, *command, cwd=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("SOURCE_DATE_EPOCH", "MAKEFLAGS", "CMAKE_BUILD_PARALLEL_LEVEL")}
        env.update(TZ=self.settings["TZ"], LC_ALL=self.settings["LC_ALL"])
        umask = self.settings["umask"]
        result = subprocess.run(command, cwd=cwd or self.root, env=env, capture_output=True,
                                text=True, timeout=3000, preexec_fn=lambda: os.umask(umask))
        self.log.append(result.stdout + result.stderr)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n"
                                 f"{result.stdout[-4000:]}{result.stderr[-4000:]}")
        return result.stdout

    def build(self, preset, target, *options):
        self.run("cmake", "--preset", preset, "-DZEV_BUILD_TESTS=OFF", *options)
        self.run("cmake", "--build", "--preset", preset, "-j", JOBS, "--target", target)

    def build_all(self):
        self.build("linux", "deb", "-DZEV_BUILD_BENCH=OFF")
        self.build("windows", "installer")

    def path(self, *parts):
        return os.path.join(self.root, "build", *parts)

    def files(self):
        """The three shipped files: program, installer and Debian package."""
        found = {"exe": self.path("windows", "src", "dodudir-az-irarore.exe")}
        for kind, folder, suffix in (("installer", ("windows", "packaging", "windows"), "-setup.exe"),
                                     ("deb", ("linux", "packaging", "linux"), ".deb")):
            names = [n for n in os.listdir(self.path(*folder)) if n.endswith(suffix)]
            assert len(names) == 1, f"{names} in {self.path(*folder)}"
            found[kind] = self.path(*folder, names[0])
        return found

    def hashes(self):
        return {kind: sha256(path) for kind, path in self.files().items()}


class ReleaseBuilds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.commit = subprocess.run(["git", "-C", ARGS.source, "rev-parse", "HEAD"],
                                    capture_output=True, text=True, check=True).stdout.strip()
        cls.commit_time = int(subprocess.run(
            ["git", "-C", ARGS.source, "log", "-1", "--format=%ct", cls.commit],
            capture_output=True, text=True, check=True).stdout)
        cls.clones = [Clone(ARGS.work, cls.commit, s) for s in SETTINGS]
        for clone in cls.clones:
            clone.build_all()
        cls.unsigned = [clone.hashes() for clone in cls.clones]
        cls.unsigned_program = os.path.join(ARGS.work, "unsigned.exe")
        shutil.copy(cls.clones[0].files()["exe"], cls.unsigned_program)

        # The certificate and its password stay in this folder; the build gets their paths.
        cls.secrets = tempfile.mkdtemp(prefix="signer-", dir=ARGS.work)
        cls.password = secrets.token_hex(16)
        password_file = os.path.join(cls.secrets, "password.txt")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(cls.password + "\n")
        key, cert = (os.path.join(cls.secrets, n) for n in ("key.pem", "cert.pem"))
        cls.certificate = cert
        cls.pkcs12 = os.path.join(cls.secrets, "signer.p12")
        for command in (
                ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2",
                 "-nodes", "-subj", "/CN=Zevurir OD throw-away signer", "-keyout", key,
                 "-out", cert],
                ["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", cls.pkcs12,
                 "-passout", "file:" + password_file]):
            subprocess.run(command, capture_output=True, check=True, timeout=60)
        for clone in cls.clones:
            clone.build("windows", "installer", "-DZEV_SIGN_PKCS12=" + cls.pkcs12,
                        "-DZEV_SIGN_PASSWORD_FILE=" + password_file)
        cls.signed = [clone.hashes() for clone in cls.clones]

        report = [f"commit {cls.commit}"]
        for name, hashes in (("unsigned", cls.unsigned), ("signed", cls.signed)):
            for clone, found in zip(cls.clones, hashes):
                report += [f"{name} {kind} {digest}  {os.path.relpath(clone.files()[kind], ARGS.work)}"
                           for kind, digest in found.items()]
        os.makedirs(ARGS.artefacts, exist_ok=True)
        with open(os.path.join(ARGS.artefacts, "release-builds.txt"), "w") as f:
            f.write("\n".join(report) + "\n")
        print("\n".join(report))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)

    def test_two_clones_give_the_same_program_installer_and_package(self):
        self.assertEqual(self.unsigned[0], self.unsigned[1])
        self.assertEqual(self.signed[0]["deb"], self.unsigned[0]["deb"])
        self.assertEqual(self.signed[0], self.signed[1])

    def test_times_come_from_the_last_commit(self):
        deb = self.clones[0].files()["deb"]
        members = subprocess.run(["ar", "tv", deb], capture_output=True, text=True,
                                 check=True).stdout
        self.assertEqual(len(members.splitlines()), 3, members)
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                              check=True).stdout
        changelog = None
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            for entry in tar.getmembers():
                self.assertEqual(entry.mtime, self.commit_time, entry.name)
                if entry.name.endswith("/changelog.Debian.gz"):
                    changelog = gzip.decompress(tar.extractfile(entry).read()).decode()
        self.assertIn(time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(self.commit_time)),
                      changelog)

        # The PE time stamp is the hash of the program's content (stamping it again changes
        # nothing), not a clock's reading.
        pe_stamp = load("pe_stamp", os.path.join(ARGS.source, "tools", "pe_stamp.py"))
        with open(self.unsigned_program, "rb") as f:
            program = f.read()
        self.assertEqual(pe_stamp.stamp(program), program)

    def verify(self, path):
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", self.certificate,
                                 "-in", path], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Signature verification: ok", result.stdout)
        self.assertIn("Subject: /CN=Zevurir OD throw-away signer", result.stdout)
        self.assertIn("Message digest algorithm  : SHA256", result.stdout)
        return result.stdout

    def test_signed_build_signs_program_uninstaller_and_installer(self):
        files = self.clones[0].files()
        outputs = {"program": self.verify(files["exe"]),
                   "installer": self.verify(files["installer"])}
        pe_check = subprocess.run([sys.executable, ARGS.pe_check, files["exe"], "--signed"],
                                  capture_output=True, text=True)
        self.assertEqual(pe_check.returncode, 0, pe_check.stdout)

        # The uninstaller exists once the installer has run: a silent install writes it.
        with Xvfb() as xvfb, Prefix(ARGS.template, xvfb) as prefix:
            status = prefix.start(files["installer"], "/S", stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).wait(180)
            prefix.wait_server()
            self.assertEqual(status, 0)
            folder = os.path.join(prefix.local_app_data(), "Programs", "Zevurir OD")
            outputs["uninstaller"] = self.verify(os.path.join(folder, "uninstall.exe"))
            self.assertEqual(sha256(os.path.join(folder, "dodudir-az-irarore.exe")),
                             self.signed[0]["exe"])
        with open(os.path.join(ARGS.artefacts, "release-builds-verify.txt"), "w") as f:
            for what, output in outputs.items():
                f.write(f"== osslsigncode verify: {what}\n{output}\n")

    def test_the_password_stays_in_its_file(self):
        secret = self.password.encode()
        for clone in self.clones:
            self.assertNotIn(self.password, "".join(clone.log))
            for folder, _, names in os.walk(clone.path("windows")):
                for name in names:
                    path = os.path.join(folder, name)
                    if os.path.islink(path):
                        continue
                    with open(path, "rb") as f:
                        self.assertNotIn(secret, f.read(), path)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + UNITTEST_ARGS, verbosity=2)
