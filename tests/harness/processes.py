"""The stand-in web application, the program under test, and a session that ties them to one
private display.

Harnesses in other languages start the same stand-in from the command line (see __main__.py).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from .display import Xvfb, send_delete_window, wait_until

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STANDIN = os.path.join(SOURCE_DIR, "tools", "standin_webapp", "standin_webapp.py")
WINDOW_TITLE = "Zevurir OD"


def describe_end(status, stderr):
    """How a program ended (status None: still running), for a failure message."""
    return f"exit status {status}; standard error:\n{stderr.rstrip() or '(empty)'}"


def app_executable():
    path = os.environ.get("ZEV_APP_EXE")
    if not path:
        raise RuntimeError("ZEV_APP_EXE names no program to test")
    return path


def _read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


class StandIn:
    """The stand-in web application on 127.0.0.1:`port` with a request log and a report file."""

    def __init__(self, workdir, port=8000, pages=None):
        self.port = port
        self.log_path = os.path.join(workdir, "standin-requests.jsonl")
        self.report_path = os.path.join(workdir, "standin-reports.jsonl")
        self.port_file = os.path.join(workdir, "standin-port")
        command = [sys.executable, STANDIN, "--port", str(port), "--log", self.log_path,
                   "--report", self.report_path, "--port-file", self.port_file, "--quiet"]
        if pages:
            command += ["--pages", pages]
        # Another test's stand-in may still hold the port for a moment; wait for it to go.
        deadline = time.monotonic() + 60
        while True:
            self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE)
            try:
                wait_until(self._listening, 15, what=f"the stand-in on port {port}")
                return
            except RuntimeError as e:
                self.process.stderr.close()
                if "Address already in use" not in str(e) or time.monotonic() > deadline:
                    raise
                time.sleep(0.5)

    def _listening(self):
        # The port file appears only once this server holds the port, so another server already
        # listening there is not mistaken for ours.
        if self.process.poll() is not None:
            raise RuntimeError("the stand-in ended: " + self.process.stderr.read().decode())
        if not os.path.exists(self.port_file):
            return False
        with open(self.port_file, encoding="utf-8") as f:
            self.port = int(f.read())
        return True

    def requests(self):
        return _read_lines(self.log_path)

    def reports(self):
        return _read_lines(self.report_path)

    def wait_request(self, path, timeout=60):
        """The first logged request for `path`."""
        return wait_until(lambda: next((r for r in self.requests() if r["path"] == path), None),
                          timeout, what=f"a request for {path}")

    def wait_report(self, predicate, timeout=60):
        """The first report (a dict a page POSTed to /_report) that satisfies `predicate`."""
        return wait_until(lambda: next((r for r in self.reports() if predicate(r)), None),
                          timeout, what="a report from the page")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stderr.close()


class App:
    """The program under test with its own HOME and XDG_DATA_HOME; output goes to files."""

    def __init__(self, xvfb, workdir, home=None, data_home=None, env=None, executable=None,
                 no_stderr=False):
        """`no_stderr` starts the program without a standard error stream (fd 2 closed), as a
        windowed program usually runs; `env` values of None remove a variable."""
        self.xvfb = xvfb
        self.home = home or os.path.join(workdir, "home")
        self.data_home = data_home or os.path.join(self.home, ".local", "share")
        os.makedirs(self.home, exist_ok=True)
        self.stdout_path = os.path.join(workdir, "app-stdout.txt")
        self.stderr_path = os.path.join(workdir, "app-stderr.txt")
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith(("XDG_", "ZEV_WEBVIEW", "WEBKIT_"))}
        environment.update(xvfb.env())
        environment.update({"HOME": self.home, "XDG_DATA_HOME": self.data_home})
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        self.started = time.time()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                [executable or app_executable()], env=environment, stdin=subprocess.DEVNULL,
                stdout=out, stderr=err, cwd=workdir,
                preexec_fn=(lambda: os.close(2)) if no_stderr else None)
        self.window = None

    def wait_window(self, timeout=60):
        """The id of this process's mapped window titled exactly "Zevurir OD"."""
        def found():
            if self.process.poll() is not None:
                raise RuntimeError("the program ended before showing its window; "
                                   + self.ending())
            windows = self.xvfb.find_windows(f"^{WINDOW_TITLE}$", pid=self.process.pid)
            return windows[0] if windows else None
        self.window = wait_until(found, timeout, what="the program's window")
        return self.window

    def close(self, timeout=60):
        """Sends WM_DELETE_WINDOW to the window and returns the exit status."""
        send_delete_window(self.xvfb.display, self.window or self.wait_window())
        return self.wait(timeout)

    def wait(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the program did not end within {timeout}s; "
                               + self.ending()) from None

    def ending(self):
        """The program's exit status and standard error, for a failure message."""
        return describe_end(self.process.poll(), self.stderr())

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Session:
    """Xvfb, optionally the stand-in, and the program; everything is stopped on exit and the
    working folder removed unless ZEV_E2E_KEEP is set."""

    def __init__(self, standin=True, port=8000, pages=None, env=None, home=None,
                 data_home=None, start_app=True, workdir=None):
        self._owns_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="zev-e2e-")
        self.xvfb = None
        self.standin = None
        self.app = None
        try:
            self.xvfb = Xvfb()
            if standin:
                self.standin = StandIn(self.workdir, port=port, pages=pages)
            if start_app:
                self.app = App(self.xvfb, self.workdir, home=home, data_home=data_home, env=env)
        except BaseException:
            self.close()
            raise

    def start_app(self, **kwargs):
        self.app = App(self.xvfb, self.workdir, **kwargs)
        return self.app

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.app:
            self.app.kill()
        if self.standin:
            self.standin.close()
        if self.xvfb:
            self.xvfb.close()
        if self._owns_workdir and not os.environ.get("ZEV_E2E_KEEP"):
            shutil.rmtree(self.workdir, ignore_errors=True)


def serve_standin(argv):
    """`python3 -m harness standin` (__main__.py): one stand-in until standard input closes."""
    parser = argparse.ArgumentParser(prog="python3 -m harness standin")
    parser.add_argument("--pages", help="a folder served in front of the placeholder")
    args = parser.parse_args(argv)
    workdir = tempfile.mkdtemp(prefix="zev-standin-")
    standin = None
    try:
        standin = StandIn(workdir, pages=args.pages)
        print(json.dumps({"port": standin.port, "log": standin.log_path,
                          "report": standin.report_path}), flush=True)
        sys.stdin.read()
    finally:
        if standin:
            standin.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0
