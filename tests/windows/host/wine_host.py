"""Runs the Windows executable under Wine with the stand-in WebView2 runtime installed in the
prefix the way the real runtime is (see `install_stand_in`), and talks to that runtime: it logs what the host asked of it as JSON lines and runs the
operations a test appends to its control file (see tests/fakes/webview2_runtime). Prefixes and
displays come from the shared harness (tests/harness)."""
import json
import os
import shutil
import subprocess
import sys
import time
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from harness.processes import describe_end  # noqa: E402
from harness.wine import program_lines, windows_path  # noqa: E402


# Where the stand-in is installed: a per-machine install of the stable channel, as the runtime's
# updater registers it (in the 32-bit view of the registry).
STABLE_CLIENT = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
STAND_IN_VERSION = "138.0.3351.48"
STAND_IN_FOLDER = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\" + STAND_IN_VERSION
CLIENT_DLL = "EBWebView\\x64\\EmbeddedBrowserWebView.dll"
MACHINE_UPDATE_KEY = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\EdgeUpdate"


def client_of(loader):
    """The stand-in's client DLL for `loader`: the client DLL itself, or the one built beside the
    stand-in WebView2Loader.dll."""
    if os.path.basename(loader).lower() == "embeddedbrowserwebview.dll":
        return loader
    return os.path.join(os.path.dirname(loader), "EmbeddedBrowserWebView.dll")


def install_stand_in(prefix, loader):
    """Installs the stand-in runtime's client DLL in `prefix` as the runtime's updater installs
    the real one, and registers it; with `loader` None, removes what an earlier call registered.
    Once per prefix: the DLL may be in use by programs still running in it."""
    keys = [f"{MACHINE_UPDATE_KEY}\\{kind}\\{STABLE_CLIENT}" for kind in ("Clients", "ClientState")]
    installed = getattr(prefix, "_zev_stand_in", None)
    if loader is None:
        if installed:
            prefix.write_registry({}, remove=keys)
            prefix._zev_stand_in = None
        return
    client = os.path.abspath(client_of(loader))
    if installed == client:
        return
    target = os.path.join(prefix.path, "drive_c", *STAND_IN_FOLDER[3:].split("\\"),
                          *CLIENT_DLL.split("\\"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(client, target)
    prefix.write_registry({keys[0]: {"pv": STAND_IN_VERSION},
                           keys[1]: {"EBWebView": STAND_IN_FOLDER}})
    prefix._zev_stand_in = client


class HostRun:
    """One run of a copy of the executable in a test folder, with the stand-in runtime installed
    in the prefix (`loader`: the stand-in's WebView2Loader.dll or its client DLL; the client DLL
    built beside it is what gets installed), or with none installed (`loader` None). Nothing is
    put beside the copy: the program finds the runtime as it does where it ships. `modes` set the stand-in up (see ZEV_FAKE_WEBVIEW2_MODES in
    tests/fakes/webview2_runtime). With a `launcher`, that Windows program is run with the
    copy's path as its argument, and its standard output is kept (`stdout()`). `files` maps paths
    inside the test folder (the program's current folder; the copy is in its "app" folder) to
    files copied there before the program starts."""

    def __init__(self, exe, loader, folder, prefix, extra_env=None, modes=(), launcher=None,
                 files=None):
        folder = os.path.abspath(folder)
        shutil.rmtree(folder, ignore_errors=True)
        app_dir = os.path.join(folder, "app")
        os.makedirs(app_dir)
        self.exe = os.path.join(app_dir, os.path.basename(exe))
        shutil.copy2(exe, self.exe)
        install_stand_in(prefix, loader)
        for path, source in (files or {}).items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            shutil.copy2(source, os.path.join(folder, path))
        self.log_path = os.path.join(folder, "runtime-log.jsonl")
        self.control_path = os.path.join(folder, "control.jsonl")
        self.stderr_path = os.path.join(folder, "stderr.txt")
        self.stdout_path = os.path.join(folder, "stdout.txt")
        open(self.control_path, "w").close()
        self.prefix = prefix
        env = dict(ZEV_FAKE_WEBVIEW2_LOG=windows_path(self.log_path),
                   ZEV_FAKE_WEBVIEW2_CONTROL=windows_path(self.control_path),
                   ZEV_FAKE_WEBVIEW2_MODES=",".join(modes), **(extra_env or {}))
        self._stderr = open(self.stderr_path, "wb")
        program = [launcher, windows_path(self.exe)] if launcher else [self.exe]
        with open(self.stdout_path, "wb") as stdout:
            self.process = prefix.start(*program, env=env, cwd=folder, stdout=stdout,
                                        stderr=self._stderr)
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
        raise AssertionError(f"timed out waiting for {what}; {self.ending()}")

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
                             f"{self.ending()}")

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit; {self.ending()}") from None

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
        """Everything on standard error, Wine's own lines included."""
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def program_stderr(self):
        """The lines the program itself wrote to standard error."""
        return program_lines(self.stderr())

    def ending(self):
        """The program's state for a failure message: status (None while it runs), standard
        error and the end of the runtime log."""
        return (describe_end(self.process.poll(), self.stderr())
                + f"\nruntime log:\n{self.dump()}")

    def dump(self):
        return "\n".join(json.dumps(e) for e in self.events()[-40:])

    def stop(self, keep_server=False):
        """Ends the program if it still runs, and the prefix's server unless other programs in
        the prefix still need it."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        if not keep_server:
            self.prefix.stop_server()
        self._stderr.close()
