#!/usr/bin/env python3
"""Whole-process start-up of the program against the engine's own floor.

Runs the program and the floor (bench/startup/floor.cpp, a bare GTK3 + WebKitGTK window that
loads the web application's address directly) side by side, alternating, N times each, on a
private Xvfb display with the stand-in web application on 127.0.0.1:8000. For each run it
measures, from the moment of spawning:
  - request: the stand-in's first request for /app/chat/,
  - load:    the stand-in page's load event (the page reports it to /_report),
  - memory:  the peak of the summed resident memory of the process and all its descendants
             (WebKit's web and network processes), sampled every 10 ms until the load.
Every run gets a fresh HOME and XDG_DATA_HOME, so both start without browsing data.

Usage:
    startup_bench.py --app build/linux/src/dodudir-az-irarore \
                     --floor build/linux/bench/startup_floor [--runs 5]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
from harness import App, StandIn, Xvfb  # noqa: E402
from harness.display import wait_until  # noqa: E402

PAGE = "/app/chat/"


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PeakMemory(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, sum(rss_kib(p) for p in descendants(self.pid)))
            self.stop.wait(0.01)


def one_run(xvfb, standin, executable, title_regex, workdir):
    home = tempfile.mkdtemp(prefix="home-", dir=workdir)
    seen_requests = len(standin.requests())
    seen_reports = len(standin.reports())
    spawned = time.time()
    app = App(xvfb, workdir, home=home, executable=executable)
    sampler = PeakMemory(app.process.pid)
    sampler.start()
    try:
        request = wait_until(
            lambda: next((r for r in standin.requests()[seen_requests:] if r["path"] == PAGE),
                         None), 60, interval=0.005, what="the page request")
        load = wait_until(
            lambda: next((r for r in standin.reports()[seen_reports:]
                          if r.get("event") == "load"), None), 60, interval=0.005,
            what="the page's load event")
        sampler.stop.set()
        sampler.join()
        windows = xvfb.find_windows(title_regex)
        app.window = windows[0] if windows else None
        if app.window:
            app.close(30)
        return (request["time"] - spawned, load["_time"] - spawned, sampler.peak / 1024)
    finally:
        sampler.stop.set()
        app.kill()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="zev-startup-bench-")
    xvfb = Xvfb()
    standin = None
    try:
        standin = StandIn(workdir)
        subjects = [("program", os.path.abspath(args.app), "^Zevurir OD$"),
                    ("floor", os.path.abspath(args.floor), "^Zevurir OD floor$")]
        # One unmeasured run each warms the disk cache.
        for _, executable, title in subjects:
            one_run(xvfb, standin, executable, title, workdir)
        results = {name: [] for name, _, _ in subjects}
        for i in range(args.runs):
            for name, executable, title in subjects:
                results[name].append(one_run(xvfb, standin, executable, title, workdir))
                r = results[name][-1]
                print(f"run {i + 1} {name:8s} request {r[0] * 1000:7.0f} ms  "
                      f"load {r[1] * 1000:7.0f} ms  peak {r[2]:6.1f} MiB", file=sys.stderr)
    finally:
        if standin:
            standin.close()
        xvfb.close()
        shutil.rmtree(workdir, ignore_errors=True)

    def median(name, column):
        return statistics.median(r[column] for r in results[name])

    print(f"\nStart-up, median of {args.runs} runs each (spawn to ...)")
    print(f"{'':22s}{'program':>12s}{'floor':>12s}{'ratio':>8s}")
    for label, column, scale, unit in (("first page request", 0, 1000, "ms"),
                                       ("page load event", 1, 1000, "ms"),
                                       ("peak memory (tree)", 2, 1, "MiB")):
        program = median("program", column)
        floor = median("floor", column)
        print(f"{label:22s}{program * scale:9.0f} {unit:3s}{floor * scale:8.0f} {unit:3s}"
              f"{program / floor:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
