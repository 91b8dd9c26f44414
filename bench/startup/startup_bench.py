#!/usr/bin/env python3
"""Whole-process start-up of the program against the engine's own floor.

Runs the program and the floor (bench/startup/floor.cpp, a bare GTK3 + WebKitGTK window that
loads the web application's address directly) side by side, alternating, N times each, on a
private Xvfb display with the stand-in web application on 127.0.0.1:8000. With
--loading-page-floor it also runs the second build of the floor, which first shows the program's
own loading page from a custom scheme and lets it hand over, as the program does: the least that
any host keeping this start-up order can do. For each run it measures, from the moment of
spawning:
  - request: the stand-in's first request for /app/chat/,
  - load:    the stand-in page's load event (the page reports it to /_report),
  - memory:  the peak of the summed resident memory of the process and all its descendants
             (WebKit's web and network processes), sampled every 10 ms: until the load event,
             and until one second after it. The second is the one to compare: the floor paints
             its first frame after its page's load event, while the program has painted its
             loading page before, so at the load event the two are at different points.
Every run gets a fresh HOME and XDG_DATA_HOME, so both start without browsing data.

It also breaks each start down: both programs run with ZEV_STARTUP_TRACE set and mark their own
milestones on standard error (context assembly, event loop, web view, window, the first asset
request), the memory sampler notes when WebKit's network and web processes first appear, and the
stand-in gives the application's request and load event. The table shows the median time of each
milestone from spawn.

Each round runs every subject, the one that goes first rotating from round to round, and gives
one paired ratio (program / floor) per floor and measure; the summary shows the medians of each
side, their ratio, and the median of the paired ratios, which is the figure to quote: pairing
cancels the drift of a shared machine's load over the rounds.

Usage (port 8000 must be free: run it in a network namespace of its own):
    unshare -n sh -c 'ip link set lo up && bench/startup/startup_bench.py \
        --app build/linux/src/dodudir-az-irarore --floor build/linux/bench/startup_floor \
        --loading-page-floor build/linux/bench/startup_floor_loading_page'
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


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="ascii", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return ""


# WebKit's helper processes, by the names the kernel keeps (15 characters at most).
HELPERS = (("WebKitNetworkPr", "network process seen"), ("WebKitWebProces", "web process seen"))


class PeakMemory(threading.Thread):
    """Samples the tree's memory every 10 ms, and notes when each WebKit helper first appears."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0
        self.helpers_seen = {}
        self.stop = threading.Event()

    def run(self):
        named = set()
        while not self.stop.is_set():
            tree = descendants(self.pid)
            self.peak = max(self.peak, sum(rss_kib(p) for p in tree))
            for pid in tree:
                if pid in named:
                    continue
                named.add(pid)
                name = command_name(pid)
                for prefix, milestone in HELPERS:
                    if name.startswith(prefix):
                        self.helpers_seen.setdefault(milestone, time.time())
            self.stop.wait(0.01)


def trace_marks(path):
    """The "startup-trace <µs> <milestone>" lines a run wrote: milestone -> seconds since 1970."""
    marks = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) == 3 and parts[0] == "startup-trace":
                marks.setdefault(parts[2], int(parts[1]) / 1e6)
    return marks


def one_run(xvfb, standin, executable, title_regex, workdir):
    home = tempfile.mkdtemp(prefix="home-", dir=workdir)
    seen_requests = len(standin.requests())
    seen_reports = len(standin.reports())
    spawned = time.time()
    app = App(xvfb, workdir, home=home, executable=executable, env={"ZEV_STARTUP_TRACE": "1"})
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
        at_load = sampler.peak
        time.sleep(SETTLE)
        sampler.stop.set()
        sampler.join()
        windows = xvfb.find_windows(title_regex)
        app.window = windows[0] if windows else None
        if app.window:
            app.close(30)
        marks = trace_marks(app.stderr_path)
        marks.update(sampler.helpers_seen)
        marks.update({"application request": request["time"], "load event": load["_time"]})
        breakdown = {name: moment - spawned for name, moment in marks.items()}
        return (request["time"] - spawned, load["_time"] - spawned, at_load / 1024,
                sampler.peak / 1024, breakdown)
    finally:
        sampler.stop.set()
        app.kill()
        shutil.rmtree(home, ignore_errors=True)


SETTLE = 1.0  # seconds of memory sampling after the load event
MEASURES = (("first page request", 0, 1000, "ms"), ("page load event", 1, 1000, "ms"),
            ("peak memory to load", 2, 1, "MiB"), ("peak memory to +1 s", 3, 1, "MiB"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--loading-page-floor", help="the floor that shows the loading page first")
    parser.add_argument("--runs", type=int, default=20, help="rounds (default 20)")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="zev-startup-bench-")
    xvfb = Xvfb()
    standin = None
    try:
        standin = StandIn(workdir)
        subjects = [("program", os.path.abspath(args.app), "^Zevurir OD$"),
                    ("floor", os.path.abspath(args.floor), "^Zevurir OD floor$")]
        if args.loading_page_floor:
            subjects.append(("page floor", os.path.abspath(args.loading_page_floor),
                             "^Zevurir OD floor$"))
        # One unmeasured run each warms the disk cache.
        for _, executable, title in subjects:
            one_run(xvfb, standin, executable, title, workdir)
        results = {name: [] for name, _, _ in subjects}
        for i in range(args.runs):
            turn = i % len(subjects)
            for name, executable, title in subjects[turn:] + subjects[:turn]:
                results[name].append(one_run(xvfb, standin, executable, title, workdir))
                r = results[name][-1]
                print(f"run {i + 1} {name:10s} request {r[0] * 1000:7.0f} ms  "
                      f"load {r[1] * 1000:7.0f} ms  peak {r[2]:6.1f} / {r[3]:6.1f} MiB",
                      file=sys.stderr)
    finally:
        if standin:
            standin.close()
        xvfb.close()
        shutil.rmtree(workdir, ignore_errors=True)

    for floor_name in [name for name, _, _ in subjects[1:]]:
        print_ratios(args.runs, results, floor_name)
    print_breakdown(results)
    return 0


def print_ratios(runs, results, floor_name):
    print(f"\nStart-up over {runs} rounds (spawn to ...), program against the {floor_name}")
    print(f"{'':22s}{'program':>12s}{floor_name:>12s}{'ratio of':>10s}{'paired ratios':>27s}")
    print(f"{'':22s}{'median':>12s}{'median':>12s}{'medians':>10s}"
          f"{'median':>9s}{'min':>6s}{'max':>6s}{'> 1':>6s}")
    for label, column, scale, unit in MEASURES:
        program = statistics.median(r[column] for r in results["program"])
        floor = statistics.median(r[column] for r in results[floor_name])
        paired = [p[column] / f[column] for p, f in zip(results["program"], results[floor_name])]
        above = sum(1 for ratio in paired if ratio > 1)
        print(f"{label:22s}{program * scale:9.0f} {unit:3s}{floor * scale:8.0f} {unit:3s}"
              f"{program / floor:10.3f}{statistics.median(paired):9.3f}{min(paired):6.2f}"
              f"{max(paired):6.2f}{above:4d}/{len(paired)}")


def print_breakdown(results):
    names = list(results)
    print("\nWhere the time goes: median milliseconds from spawn to each milestone")
    print(f"{'':26s}" + "".join(f"{name:>12s}" for name in names))
    def median_of(name, milestone):
        times = [r[4][milestone] for r in results[name] if milestone in r[4]]
        return statistics.median(times) if times else None
    def at(name, milestone):
        time_ = median_of(name, milestone)
        return f"{time_ * 1000:12.0f}" if time_ is not None else f"{'-':>12s}"
    def order(milestone):  # by the program's time, a floor's for milestones of its own
        for name in names:
            time_ = median_of(name, milestone)
            if time_ is not None:
                return time_
        return 0
    ordered = sorted({m for runs in results.values() for r in runs for m in r[4]}, key=order)
    for milestone in ordered:
        print(f"{milestone:26s}" + "".join(at(name, milestone) for name in names))

if __name__ == "__main__":
    sys.exit(main())
