"""The one way tests get a virtual display: a private Xvfb, and the few X requests the tests
need. Every test that shows a window (the Linux twin, Windows programs under Wine, run.sh's
screenshot) starts its own Xvfb here, so no two tests ever share a display."""

import ctypes
import ctypes.util
import os
import re
import subprocess
import time


class Xvfb:
    """An Xvfb server on a display number it picks itself (-displayfd), so tests running side by
    side never race for one. Usable as a context manager."""

    def __init__(self, width=1920, height=1200):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it named its display")
                number += chunk
        self.display = ":" + number.decode().strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def env(self):
        return {"DISPLAY": self.display}

    def run(self, *command, check=True):
        """Runs an X client on this display and returns its standard output."""
        result = subprocess.run(list(command), env={**os.environ, **self.env()},
                                capture_output=True, text=True, timeout=60)
        if check and result.returncode != 0:
            raise RuntimeError(f"{command[0]} failed ({result.returncode}): {result.stderr}")
        return result.stdout

    def find_windows(self, name_regex, visible_only=True, pid=None):
        args = ["xdotool", "search"]
        if visible_only:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--all", "--pid", str(pid)]  # the window's _NET_WM_PID, and the name
        args += ["--name", name_regex]
        out = self.run(*args, check=False)
        return [int(w) for w in out.split()]

    def toplevel_windows(self):
        """Mapped children of the root window: with no window manager these are the clients'
        own toplevel windows."""
        out = self.run("xwininfo", "-root", "-children")
        ids = [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+)", out, re.M)]
        mapped = []
        for window in ids:
            info = self.run("xwininfo", "-id", str(window), check=False)
            if "Map State: IsViewable" in info:
                mapped.append(window)
        return mapped

    def geometry(self, window):
        """(x, y, width, height) of the window's own area, without any frame."""
        info = self.run("xwininfo", "-id", str(window))
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))  # noqa: E731
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def title(self, window):
        out = self.run("xdotool", "getwindowname", str(window))
        return out.rstrip("\n")

    def normal_hints(self, window):
        """WM_NORMAL_HINTS as a dict: {"min": (w, h), "max": (w, h), ...} for what is set."""
        out = window_property(self, window, "WM_NORMAL_HINTS")
        hints = {}
        for key, label in (("min", "minimum size"), ("max", "maximum size"),
                           ("base", "base size"), ("size", "size")):
            m = re.search(rf"program specified {label}: (\d+) by (\d+)", out)
            if m:
                hints[key] = (int(m.group(1)), int(m.group(2)))
        return hints

    def screenshot(self, path, window="root"):
        self.run("import", "-window", str(window), path)
        return path

    def pixels(self, window):
        """(width, height, rows of (r, g, b)) of the window's contents, read from an 8-bit PPM."""
        data = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                              env={**os.environ, **self.env()}, capture_output=True, check=True,
                              timeout=60).stdout
        magic, width, height, maxval, _ = data.split(maxsplit=4)
        width, height = int(width), int(height)
        if magic != b"P6" or maxval != b"255" or len(data) < width * height * 3:
            raise RuntimeError(f"unexpected picture: {magic} {maxval} {len(data)} bytes")
        pixels = data[len(data) - width * height * 3:]  # the header ends in one white-space byte
        return width, height, [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])
                                for x in range(width)] for y in range(height)]

    def clipboard(self):
        """The text on the clipboard, or None while nobody offers any."""
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                env={**os.environ, **self.env()}, capture_output=True,
                                timeout=60)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def window_property(xvfb, window, name):
    return xvfb.run("xprop", "-id", str(window), name)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """Asks `window` to close the way a window manager does: a WM_PROTOCOLS client message
    carrying WM_DELETE_WINDOW (xdotool's windowclose destroys the window instead)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def wait_until(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)
