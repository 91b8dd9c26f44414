"""The one place that makes Wine prefixes for the tests.

A build tree has one template prefix, made once by `wineboot` under a lock and marked ready only
when wineboot succeeded and the prefix is complete. Nothing ever runs in the template. Every run
of a Windows program gets a private prefix of its own: a copy of the template in which Wine's
program files (most of its 700 MB) are hard links and everything else (registry, ini files, the
update stamp) is a real copy. Wine replaces its program files only when it updates a prefix,
which the copied update stamp rules out, so sharing them is safe and a copy takes well under a
second.

A private prefix has its own wineserver, because Wine keys the server by the prefix's folder. It
is made either with a display or without one, and every program in it runs with that same
setting: a desktop process that Wine started without a display driver is never joined by a
program that needs one.

Wine's own error lines stay on (WINEDEBUG=fixme-all keeps the "err:" channels) so that a failing
test shows them; `program_lines` separates them from a program's own output.

Command line, the cross build's emulator for the Windows unit tests:

    wine.py --template DIR [--display] PROGRAM.exe [ARGS...]

runs the program in a private prefix (with --display, on a private Xvfb), passes its output
through, says on standard error how it ended when that was not status 0, and ends with its status.
"""

import fcntl
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from harness.display import Xvfb  # noqa: E402
    from harness.processes import describe_end  # noqa: E402
else:
    from .display import Xvfb
    from .processes import describe_end

WINE_ENV = {
    "WINEARCH": "win64",
    # No Mono or Gecko: their install prompts would block a headless run. No menu builder: it
    # writes menu entries and icons for shortcuts into the machine's home.
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
}
# Files Wine installs into a prefix and rewrites only when it updates the prefix.
SHARED_SUFFIXES = (".dll", ".exe", ".nls", ".sys", ".drv", ".ocx", ".cpl", ".acm", ".tlb", ".ds",
                   ".com", ".msstyles")
# What a usable prefix has once wineboot is done.
PREFIX_PARTS = ("system.reg", "user.reg", "userdef.reg", ".update-timestamp",
                "drive_c/windows/system32/kernel32.dll", "dosdevices/c:")
READY = ".zev-ready"
# Debian's Wine names, in this file of the prefix, the folder under /tmp that holds the prefix's
# server socket; a private prefix makes its own.
SERVER_FOLDER_FILE = "wineserver"
# A line Wine itself writes to standard error: "wine: ..." or a debug channel's "0024:err:...".
WINE_LINE = re.compile(r"^(wine: |(?:[0-9a-f]{4,8}:)*(?:err|fixme|warn|trace):)")


class WineError(RuntimeError):
    pass


def _program(*candidates):
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise WineError(f"none of {candidates} is installed")


def wine_program():
    return _program("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine"))


def wineserver_program():
    return _program("/usr/lib/wine/wineserver64", shutil.which("wineserver"))


def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def program_lines(text):
    """The lines of `text` that the program wrote, without Wine's own."""
    return [line for line in text.splitlines() if not WINE_LINE.match(line)]


def _base_env(display):
    env = dict(os.environ, **WINE_ENV)
    env.setdefault("WINEDEBUG", "fixme-all")
    env.pop("WAYLAND_DISPLAY", None)
    if display is None:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display.display
    return env


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def _wine_version():
    return subprocess.run([wine_program(), "--version"], capture_output=True, text=True,
                          check=True, timeout=60).stdout.strip()


def _run_to_end(command, env, timeout):
    """Runs `command` with its output in a file (Wine's server and helpers outlive it and would
    keep a pipe open); the result has `returncode` and `output`."""
    with tempfile.TemporaryFile() as output:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT, timeout=timeout)
        output.seek(0)
        result.output = output.read().decode("utf-8", "replace")
    return result


def ensure_template(template):
    """Makes the template prefix unless a complete one for this Wine is there; parallel callers
    wait for the first. Returns its absolute path."""
    template = os.path.abspath(template)
    os.makedirs(os.path.dirname(template), exist_ok=True)
    want = _wine_version() + "; user folders sealed"
    ready = os.path.join(template, READY)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(ready) and _read(ready) == want:
            return template
        shutil.rmtree(template, ignore_errors=True)
        env = dict(_base_env(None), WINEPREFIX=template, WINEDEBUG="err+all")
        try:
            boot = _run_to_end([wine_program(), "wineboot", "--init"], env, 300)
            # The server ends once wineboot's helpers have; only then is the registry on disk.
            server = _run_to_end([wineserver_program(), "-w"], env, 300)
        except subprocess.TimeoutExpired as e:
            subprocess.run([wineserver_program(), "-k"], env=env, capture_output=True)
            shutil.rmtree(template, ignore_errors=True)
            raise WineError(f"making the Wine prefix {template} took over {e.timeout} s") from None
        missing = [part for part in PREFIX_PARTS
                   if not os.path.lexists(os.path.join(template, part))]
        if boot.returncode != 0 or server.returncode != 0 or missing:
            shutil.rmtree(template, ignore_errors=True)
            raise WineError(
                f"making the Wine prefix {template} failed: wineboot ended with status "
                f"{boot.returncode}, wineserver -w with {server.returncode}"
                + (f"; missing {', '.join(missing)}" if missing else "")
                + "; wineboot's output:\n" + "\n".join(boot.output.splitlines()[-40:]))
        _remove_server_folder(template)
        _seal_user_folders(template)
        with open(ready, "w") as f:
            f.write(want)
    return template


def _seal_user_folders(prefix):
    """wineboot links the user's Desktop, Documents and the like to the Unix home; a test that
    writes there would change the machine and see what earlier runs left. Real folders inside the
    prefix take their place."""
    for profile in glob.glob(os.path.join(prefix, "drive_c", "users", "*")):
        for name in os.listdir(profile):
            folder = os.path.join(profile, name)
            if os.path.islink(folder):
                os.remove(folder)
                os.mkdir(folder)


def _remove_server_folder(prefix):
    """Removes the socket folder of the prefix's (ended) server."""
    try:
        name = os.path.basename(_read(os.path.join(prefix, SERVER_FOLDER_FILE)).strip())
    except FileNotFoundError:
        return
    if name.startswith("wine-"):
        shutil.rmtree(os.path.join("/tmp", name), ignore_errors=True)


def _copy_prefix(template, path):
    """Copies the template into the existing empty folder `path`, hard-linking Wine's program
    files (copying them where the file system cannot link)."""
    for folder, dirs, files in os.walk(template):
        target = os.path.join(path, os.path.relpath(folder, template))
        os.makedirs(target, exist_ok=True)
        for name in dirs + files:
            source = os.path.join(folder, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), os.path.join(target, name))
                if name in dirs:
                    dirs.remove(name)
        for name in files:
            source, copy = os.path.join(folder, name), os.path.join(target, name)
            if os.path.islink(source) or name in (READY, SERVER_FOLDER_FILE):
                continue
            if name.lower().endswith(SHARED_SUFFIXES):
                try:
                    os.link(source, copy)
                    continue
                except OSError:
                    pass
            shutil.copy2(source, copy)


class Prefix:
    """A private Wine prefix, copied from the template, with its own wineserver. With `display`
    (a display.Xvfb) every program in it runs on that display; without one, none has a display.
    Removed with its server on close."""

    def __init__(self, template, display=None, folder=None):
        template = ensure_template(template)
        folder = folder or os.path.join(os.path.dirname(template), "runs")
        os.makedirs(folder, exist_ok=True)
        self.path = tempfile.mkdtemp(prefix="prefix-", dir=folder)
        self.display = display
        try:
            _copy_prefix(template, self.path)
        except BaseException:
            shutil.rmtree(self.path, ignore_errors=True)
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def env(self, extra=None):
        env = dict(_base_env(self.display), WINEPREFIX=self.path)
        env.update(extra or {})
        return env

    def start(self, program, *args, env=None, close_stderr=False, **popen):
        """Starts a Windows program in this prefix; `env` adds variables. `close_stderr` starts
        it without a standard error stream, as a program started from the desktop runs."""
        popen.setdefault("stdin", subprocess.DEVNULL)
        env = self.env(env)
        if close_stderr:
            # Wine's processes would take descriptor 2 for one of their pipes to the server,
            # and Wine's own lines written there would corrupt that pipe and hang the server.
            env["WINEDEBUG"] = "-all"
            popen.update(stderr=subprocess.DEVNULL, preexec_fn=lambda: os.close(2))
        return subprocess.Popen([wine_program(), program, *args], env=env, **popen)

    def run_tool(self, *args, settle=True):
        """Runs one of Wine's own programs (reg, ...) to its end, then waits for the prefix's
        server to end, so the next program starts on a settled prefix; with `settle` False, as
        while other programs of the prefix run, it does not wait for the server."""
        result = _run_to_end([wine_program(), *args], self.env(), 120)
        if result.returncode != 0:
            raise WineError(f"wine {' '.join(args)}: "
                            + describe_end(result.returncode, result.output))
        if settle:
            self.wait_server()

    def write_registry(self, keys, remove=(), settle=True):
        """Writes registry values with one `reg import`: `keys` maps a full key name
        ("HKEY_CURRENT_USER\\Software\\...") to {value name: text}, "@" naming the key's default
        value. The keys in `remove` are deleted first, with everything below them. `settle`: as
        for run_tool; running programs see the values at once either way."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        lines += [f"[-{key}]" for key in remove]
        for key, values in keys.items():
            lines += ["", f"[{key}]"]
            for name, text in values.items():
                name = "@" if name == "@" else json.dumps(name, ensure_ascii=False)
                lines.append(f"{name}={json.dumps(text, ensure_ascii=False)}")
        path = os.path.join(self.path, "zev-registry.reg")
        with open(path, "w", encoding="utf-16", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        try:
            self.run_tool("reg", "import", windows_path(path), settle=settle)
        finally:
            os.remove(path)

    def wait_server(self):
        subprocess.run([wineserver_program(), "-w"], env=self.env(), timeout=120)

    def stop_server(self):
        """Ends the prefix's server and every program still running in it."""
        subprocess.run([wineserver_program(), "-k"], env=self.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    def local_app_data(self):
        """The current user's local application-data folder inside the prefix."""
        folders = [f for f in glob.glob(os.path.join(self.path, "drive_c", "users", "*",
                                                     "AppData", "Local"))
                   if f.split(os.sep)[-3] != "Public"]
        if len(folders) != 1:
            raise WineError(f"expected one user's AppData\\Local in {self.path}, found {folders}")
        return folders[0]

    def close(self):
        if not os.path.isdir(self.path):
            return
        self.stop_server()
        _remove_server_folder(self.path)
        shutil.rmtree(self.path, ignore_errors=True)


def main(argv):
    usage = "usage: wine.py --template DIR [--display] PROGRAM.exe [ARGS...]"
    template, with_display = None, False
    while argv and argv[0].startswith("--"):
        option = argv.pop(0)
        if option == "--template" and argv:
            template = argv.pop(0)
        elif option == "--display":
            with_display = True
        else:
            argv = []
    if not template or not argv:
        print(usage, file=sys.stderr)
        return 2
    display = Xvfb() if with_display else None
    try:
        with Prefix(template, display) as prefix:
            status = prefix.start(argv[0], *argv[1:], stdin=None).wait()
    finally:
        if display:
            display.close()
    if status != 0:
        print(f"wine.py: {os.path.basename(argv[0])} ended with exit status {status}",
              file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
