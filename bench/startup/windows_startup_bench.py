#!/usr/bin/env python3
"""Start-up of the Windows executable under Wine against its floor, through the stand-in runtime.

Runs a copy of the executable and a copy of the floor (bench/startup/floor_win32.cpp: a bare
Win32 + WebView2 program that shows the same loading page through the same loader) side by side,
N rounds, the one that goes first alternating from round to round, in one private Wine prefix on
a private Xvfb display, each run with a fresh per-user data folder. The stand-in runtime,
installed in the prefix as the real one is and found by both through the host's own discovery
(tests/fakes/webview2_runtime, in its "timed" mode), stamps every event it logs, and
both programs mark their own milestones on standard error (ZEV_STARTUP_TRACE). Each start is
broken down along the milestones both have:

  process created     the Windows process exists (Wine's own start lies before it)
  main                the entry point runs: the image, its imports and the C runtime are ready
  event loop created  set-up is done: ours has drawn the key, built the context on its thread,
                      initialised OLE, declared DPI awareness and found the runtime's version;
                      the floor has declared DPI awareness and initialised OLE
  data folder ready   the per-user data folder exists
  window shown        the window is made, shown and painted
  environment         the environment is asked for (the loader has found the runtime again)
  controller          the environment is there and the controller is asked for
  navigate            the controller is there, the web view set up, the asset origin asked for
  first answer        the runtime's request for the loading page answered

and then, for each program, every milestone and mark of its own in order, ours with "context
assembled" (key, start-up thread, context) among them. The whole span runs from process creation
to the first answer; the span from the entry point leaves out Wine's loading of the image and its
DLLs. The stand-in completes every asynchronous call from the message
loop at once, so the steps measure the hosts, not a browser. The prefix's server is kept
running between runs, as Windows has no such start-up cost.

Each round gives one paired ratio (ours / floor) per step; the table shows the medians of each
side in milliseconds and the median of the paired ratios, which is the figure to quote: pairing
cancels the drift of a shared machine's load over the rounds.

With --variant NAME=EXE, more programs join each round (each goes first in turn) and are set
against the floor. bench/CMakeLists.txt builds two floor variants on request:
startup_floor_comctl32 binds Common Controls 6 at load time as the program does (with the
program's manifest), and startup_floor_program_window also gives its window what the program's
must have (the loading page's colour painted, the web view clipped, the focus taken).

Usage:
    windows_startup_bench.py --exe build/windows/src/dodudir-az-irarore.exe \\
        --floor build/windows/bench/startup_floor.exe \\
        --loader build/windows/tests/fakes/webview2_runtime/WebView2Loader.dll \\
        --template-prefix build/windows/wine/template [--rounds 20] \\
        [--variant comctl32=build/windows/bench/startup_floor_comctl32.exe ...] [--raw FILE]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "windows", "host"))
from wine_host import HostRun, install_stand_in  # noqa: E402  (puts tests/ on the path)
from harness.display import Xvfb  # noqa: E402
from harness.wine import Prefix, wineserver_program  # noqa: E402

DATA_FOLDER = "com.zevurirod.desktop"
TRACE = "startup-trace "
# The milestones both programs reach, in order: (label, where it is read from, name).
MILESTONES = (("main", "trace", "main"),
              ("event loop created", "trace", "event loop created"),
              ("data folder ready", "trace", "data folder ready"),
              ("window shown", "trace", "window shown"),
              ("environment", "runtime", "create_environment"),
              ("controller", "runtime", "create_controller"),
              ("navigate", "runtime", "navigate"),
              ("first answer", "runtime", "resource_response"))


def milestone_time(events, marks, where, name):
    if where == "trace":
        return marks[name]
    return next(e["time"] for e in events if e.get("event") == name)


def one_run(program, loader, prefix, folder):
    """The times from spawn of one start: {label: seconds}, "process created" included."""
    shutil.rmtree(os.path.join(prefix.local_app_data(), DATA_FOLDER), ignore_errors=True)
    spawned = time.time()
    run = HostRun(program, loader, folder, prefix, extra_env={"ZEV_STARTUP_TRACE": "1"},
                  modes=("timed",))
    try:
        run.wait_for(lambda e: e.get("event") == "resource_response"
                     and e.get("cause") == "navigation", "the loading page's answer")
        events = run.events()
        run.send("close")
        if run.wait_exit() != 0:
            raise RuntimeError(f"{program} did not end with status 0; {run.ending()}")
        marks = {}
        for line in run.stderr().splitlines():
            if line.startswith(TRACE):
                at, name = line[len(TRACE):].split(" ", 1)
                marks.setdefault(name, int(at) / 1e6)
    finally:
        run.stop(keep_server=True)
    times = {"process created": events[0]["process_created"] - spawned}
    for label, where, name in MILESTONES:
        times[label] = milestone_time(events, marks, where, name) - spawned
    # Every mark of the program's own as well, for the finer breakdown.
    times.update({name: at - spawned for name, at in marks.items() if name not in times})
    return times


def steps(times, labels):
    """Durations between consecutive milestones, and the whole span from process creation."""
    result = {"spawn to process created": times["process created"]}
    previous = "process created"
    for label in labels:
        result[label] = times[label] - times[previous]
        previous = label
    result["whole span"] = times["first answer"] - times["process created"]
    # Without Wine's loading of the image and its DLLs, which the floor variants show apart.
    result["from the entry point"] = times["first answer"] - times["main"]
    return result


def own_breakdown(runs):
    """Every milestone and mark one program reached in all runs, ordered by their median times
    from spawn: (name, median ms since the one before)."""
    names = set.intersection(*(set(run) for run in runs)) - {"process created"}
    previous = "process created"
    rows = []
    for name in sorted(names, key=lambda n: statistics.median(run[n] for run in runs)):
        rows.append((name, statistics.median(run[name] - run[previous] for run in runs) * 1000))
        previous = name
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--template-prefix", required=True)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=EXE",
                        help="another program run in each round and set against the floor, such "
                             "as a floor variant built with some of the program's imports")
    parser.add_argument("--raw", help="also write each round's steps (seconds) here, as JSON")
    args = parser.parse_args()

    labels = [label for label, _, _ in MILESTONES]
    subjects = [("ours", args.exe), ("floor", args.floor)]
    subjects += [tuple(variant.split("=", 1)) for variant in args.variant]
    rounds = []
    load = os.getloadavg()[0]
    workdir = tempfile.mkdtemp(prefix="zev-windows-startup-")
    try:
        with Xvfb() as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
            # The runtime installed first: installing waits for the prefix's server to end.
            install_stand_in(prefix, args.loader)
            # A server that stays between runs, as Windows needs none started.
            subprocess.run([wineserver_program(), "-p"], env=prefix.env(), check=True)
            for name, program in subjects:
                one_run(program, args.loader, prefix, os.path.join(workdir, f"warm-up-{name}"))
            for index in range(args.rounds):
                # Each program goes first in turn.
                shift = index % len(subjects)
                order = subjects[shift:] + subjects[:shift]
                measured = {}
                for name, program in order:
                    times = one_run(program, args.loader, prefix,
                                    os.path.join(workdir, f"{index}-{name}"))
                    measured[name] = times
                ours, floor = measured["ours"], measured["floor"]
                rounds.append((steps(ours, labels), steps(floor, labels),
                               measured,
                               {name: steps(measured[name], labels) for name, _ in subjects[2:]}))
                print(f"round {index + 1} ({order[0][0]} first): whole span ours "
                      f"{rounds[-1][0]['whole span'] * 1000:.1f} ms, floor "
                      f"{rounds[-1][1]['whole span'] * 1000:.1f} ms", file=sys.stderr)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    load = (load + os.getloadavg()[0]) / 2
    if args.raw:
        with open(args.raw, "w", encoding="utf-8") as f:
            json.dump([{"ours": o, "floor": fl, "marks": d, **v} for o, fl, d, v in rounds],
                      f, indent=1)

    def median_ms(values):
        return statistics.median(values) * 1000

    print(f"\nWindows start-up under Wine, ours against the floor: {args.rounds} rounds "
          f"(load average about {load:.1f})")
    # The quartiles of the ratios show how far the load spread them; the fastest runs of each
    # side, what each needs when nothing else gets in the way.
    print(f"{'step (ends when ...)':34s}{'ours ms':>9s}{'floor ms':>10s}{'ratio':>8s}"
          f"{'quartiles':>14s}{'fastest ms':>16s}")
    for label in ["spawn to process created"] + labels + ["whole span", "from the entry point"]:
        ours = [r[0][label] for r in rounds]
        floor = [r[1][label] for r in rounds]
        ratios = [o / f for o, f in zip(ours, floor) if f > 0]
        quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
        what = "whole span (process to answer)" if label == "whole span" else label
        print(f"{what:34s}{median_ms(ours):9.1f}{median_ms(floor):10.1f}"
              f"{statistics.median(ratios):8.2f}{quartiles[0]:8.2f}-{quartiles[2]:.2f}"
              f"{min(ours) * 1000:8.1f} /{min(floor) * 1000:6.1f}")
    for name, _ in subjects:
        print(f"{name}, every milestone and mark in order (median ms since the one before):")
        for mark, step in own_breakdown([r[2][name] for r in rounds]):
            print(f"  {mark:32s}{step:9.1f}")
    # A variant is a floor too: each step of it against the floor, and ours against it.
    for name, _ in subjects[2:]:
        print(f"{name}: ms, against the floor, ours against it (quartiles)")
        for label in ["spawn to process created"] + labels + ["whole span", "from the entry point"]:
            ours = [r[0][label] for r in rounds]
            variant = [r[3][name][label] for r in rounds]
            floor = [r[1][label] for r in rounds]
            to_floor = [v / f for v, f in zip(variant, floor) if f > 0]
            to_ours = [o / v for o, v in zip(ours, variant) if v > 0]
            quartiles = statistics.quantiles(to_ours, n=4) if len(to_ours) > 1 else to_ours * 3
            print(f"  {label:32s}{median_ms(variant):9.1f}{statistics.median(to_floor):8.2f}"
                  f"{statistics.median(to_ours):8.2f}{quartiles[0]:8.2f}-{quartiles[2]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
