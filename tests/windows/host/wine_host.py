"""Runs the Windows executable under Wine and Xvfb with the stand-in WebView2 runtime beside a
copy of it, and talks to that runtime: it logs what the host asked of it as JSON lines and runs
the operations a test appends to its control file (see tests/fakes/webview2_runtime)."""
import fcntl
import json
import os
import shutil
import subprocess
import time
from urllib.parse import urlsplit

WINE_ENV = {
    "WINEDEBUG": "-all",
    # No Mono or Gecko: their install prompts would block a headless run.
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
    "WINEARCH": "win64",
}


def wine_program():
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64", shutil.which("wine")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise RuntimeError("wine is not installed")


def wineserver_program():
    for candidate in (shutil.which("wineserver"), "/usr/lib/wine/wineserver64"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise RuntimeError("wineserver is not installed")


def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Xvfb:
    """A private X server; the display number comes from Xvfb itself (-displayfd)."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2560x1600x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def ensure_template_prefix(template):
    """Makes the Wine prefix every test copies, once, under a lock so parallel tests wait."""
    template = os.path.abspath(template)
    os.makedirs(os.path.dirname(template), exist_ok=True)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(template, ".zev-ready")):
            return
        shutil.rmtree(template, ignore_errors=True)
        env = dict(os.environ, WINEPREFIX=template, **WINE_ENV)
        env.pop("DISPLAY", None)
        subprocess.run([wine_program(), "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240)
        subprocess.run([wineserver_program(), "-w"], env=env, timeout=120)
        open(os.path.join(template, ".zev-ready"), "w").close()


class Prefix:
    """A private copy of the template prefix, with its own wineserver."""

    def __init__(self, template, path, dpi=96):
        template = os.path.abspath(template)
        path = os.path.abspath(path)
        ensure_template_prefix(template)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["cp", "-a", template, path], check=True)
        self.path = path
        if dpi != 96:
            self.run_tool(["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                           "REG_DWORD", "/d", str(dpi), "/f"])

    def env(self):
        return dict(WINEPREFIX=self.path, **WINE_ENV)

    def run_tool(self, args):
        env = dict(os.environ, **self.env())
        env.pop("DISPLAY", None)
        subprocess.run([wine_program()] + args, env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run([wineserver_program(), "-w"], env=env, timeout=120)

    def local_app_data(self):
        """The current user's local application-data folder inside the prefix."""
        users = os.path.join(self.path, "drive_c", "users")
        user = os.environ.get("USER") or "root"
        return os.path.join(users, user, "AppData", "Local")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # A prefix is large; the run folders beside it keep the logs.
        self.kill_server()
        shutil.rmtree(self.path, ignore_errors=True)

    def kill_server(self):
        subprocess.run([wineserver_program(), "-k"], env=dict(os.environ, **self.env()),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


class HostRun:
    """One run of a copy of the executable, with the stand-in loader beside it in a test folder
    (none with `loader` None). `modes` set the stand-in up (see ZEV_FAKE_WEBVIEW2_MODES in
    tests/fakes/webview2_runtime). With a `launcher`, that Windows program is run with the
    copy's path as its argument, and its standard output is kept (`stdout()`)."""

    def __init__(self, exe, loader, folder, prefix, display, extra_env=None, modes=(),
                 launcher=None):
        folder = os.path.abspath(folder)
        shutil.rmtree(folder, ignore_errors=True)
        app_dir = os.path.join(folder, "app")
        os.makedirs(app_dir)
        self.exe = os.path.join(app_dir, os.path.basename(exe))
        shutil.copy2(exe, self.exe)
        if loader:
            shutil.copy2(loader, os.path.join(app_dir, "WebView2Loader.dll"))
        self.log_path = os.path.join(folder, "runtime-log.jsonl")
        self.control_path = os.path.join(folder, "control.jsonl")
        self.stderr_path = os.path.join(folder, "stderr.txt")
        self.stdout_path = os.path.join(folder, "stdout.txt")
        open(self.control_path, "w").close()
        self.prefix = prefix
        env = dict(os.environ, **prefix.env())
        env.update(
            DISPLAY=display,
            ZEV_FAKE_WEBVIEW2_LOG=windows_path(self.log_path),
            ZEV_FAKE_WEBVIEW2_CONTROL=windows_path(self.control_path),
            ZEV_FAKE_WEBVIEW2_MODES=",".join(modes),
        )
        env.update(extra_env or {})
        self._stderr = open(self.stderr_path, "wb")
        command = [wine_program(), launcher, windows_path(self.exe)] if launcher else [
            wine_program(), self.exe]
        with open(self.stdout_path, "wb") as stdout:
            self.process = subprocess.Popen(command, env=env, cwd=folder, stdin=subprocess.DEVNULL,
                                            stdout=stdout, stderr=self._stderr)
        self._next_id = 1

    def events(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait_for(self, predicate, what, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for event in self.events():
                if predicate(event):
                    return event
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}; exit status {self.process.poll()}; "
                             f"runtime log:\n{self.dump()}")

    def wait_for_event(self, name, timeout=90):
        return self.wait_for(lambda e: e.get("event") == name, f"runtime event {name!r}", timeout)

    def send(self, op, **fields):
        """Appends one operation for the stand-in; returns its id."""
        op_id = self._next_id
        self._next_id += 1
        with open(self.control_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(dict(op=op, id=op_id, **fields)) + "\n")
        return op_id

    def after(self, op_id):
        """Events logged after the stand-in began the operation `op_id`."""
        events = self.events()
        for index, event in enumerate(events):
            if event.get("event") == "control" and event.get("id") == op_id:
                return events[index + 1:]
        return []

    def during(self, op_id):
        """Events logged while the stand-in ran the operation `op_id` (up to the next one)."""
        result = []
        for event in self.after(op_id):
            if event.get("event") == "control":
                break
            result.append(event)
        return result

    def wait_after(self, op_id, predicate, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for event in self.after(op_id):
                if predicate(event):
                    return event
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what} after operation {op_id}; "
                             f"runtime log:\n{self.dump()}")

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit") from None

    def problems(self, asset_host, unloaded=True):
        """What the stand-in held against the host: violations of the runtime's rules (leaks and
        over-releases among them), requests to the asset host that went to the network, calls it
        does not model, its own errors; and, for a process that ended by itself, a missing report
        of the loader's unload."""
        found = []
        events = self.events()
        for event in events:
            kind = event.get("event")
            if kind in ("violation", "stand_in_error", "unimplemented_call"):
                found.append(json.dumps(event))
            elif kind == "network_request" and urlsplit(event.get("uri", "")).hostname == asset_host:
                found.append(f"a request to the asset host went to the network: {json.dumps(event)}")
        if unloaded and not any(e.get("event") == "unload" for e in events):
            found.append("the stand-in loader never reported its unload")
        return found

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def dump(self):
        return "\n".join(json.dumps(e) for e in self.events()[-40:])

    def stop(self, keep_server=False):
        """Ends the program if it still runs, and the prefix's server unless other programs in
        the prefix still need it."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        if not keep_server:
            self.prefix.kill_server()
        self._stderr.close()
