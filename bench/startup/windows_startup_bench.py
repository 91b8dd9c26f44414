#!/usr/bin/env python3
"""Start-up of the Windows executable under Wine, through the stand-in WebView2 runtime.

Runs a copy of the executable with the stand-in loader beside it (tests/fakes/webview2_runtime,
in its "timed" mode, which stamps every event it logs) in one private Wine prefix on a private
Xvfb display, N times, each with a fresh per-user data folder, and breaks each start down along
the events the host causes in the runtime:

  process created   the Windows process exists (Wine's own start-up lies before it)
  runtime query     set-up asks the loader for the runtime's version (context built, OLE, DPI)
  environment       loop start asks for the environment (window opened, data folder made)
  controller        the environment is there and the host asks for the controller
  navigate          the controller is there, the web view set up, the asset origin asked for
  first answer      the runtime's request for the loading page answered by the host

The stand-in completes every asynchronous call from the message loop at once, so the steps
measure the host, not a browser. The prefix's server is kept running between runs, as Windows
has no such start-up cost; the spawn-to-process time shows what Wine adds.

Usage:
    windows_startup_bench.py --exe build/windows/src/dodudir-az-irarore.exe \\
        --loader build/windows/tests/fakes/webview2_runtime/WebView2Loader.dll \\
        --template-prefix build/windows/wine/template [--runs 20]
"""

import argparse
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
from wine_host import HostRun  # noqa: E402  (puts tests/ on the path)
from harness.display import Xvfb  # noqa: E402
from harness.wine import Prefix, wineserver_program  # noqa: E402

DATA_FOLDER = "com.zevurirod.desktop"
# (label, the event that ends the step)
STEPS = (("process created", None), ("runtime query", "browser_version_query"),
         ("environment", "create_environment"), ("controller", "create_controller"),
         ("navigate", "navigate"), ("first answer", "resource_response"))


def one_run(exe, loader, prefix, folder):
    shutil.rmtree(os.path.join(prefix.local_app_data(), DATA_FOLDER), ignore_errors=True)
    spawned = time.time()
    run = HostRun(exe, loader, folder, prefix, modes=("timed",))
    try:
        run.wait_for(lambda e: e.get("event") == "resource_response"
                     and e.get("cause") == "navigation", "the loading page's answer")
        events = run.events()
        run.send("close")
        if run.wait_exit() != 0:
            raise RuntimeError(f"the program did not end with status 0; {run.ending()}")
    finally:
        run.stop(keep_server=True)
    created = events[0]["process_created"]
    times = [created - spawned]
    previous = created
    for _, name in STEPS[1:]:
        at = next(e["time"] for e in events if e.get("event") == name)
        times.append(at - previous)
        previous = at
    return spawned, created, times, previous - created


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--template-prefix", required=True)
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="zev-windows-startup-")
    try:
        with Xvfb() as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
            # A server that stays between runs, as Windows needs none started.
            subprocess.run([wineserver_program(), "-p"], env=prefix.env(), check=True)
            one_run(args.exe, args.loader, prefix, os.path.join(workdir, "warm-up"))
            rows = []
            for i in range(args.runs):
                _, _, times, total = one_run(args.exe, args.loader, prefix,
                                             os.path.join(workdir, f"run-{i}"))
                rows.append((times, total))
                print(f"run {i + 1}: " + "  ".join(f"{label} {t * 1000:.1f}"
                                                    for (label, _), t in zip(STEPS, times))
                      + f"  total {total * 1000:.1f} ms", file=sys.stderr)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print(f"\nWindows start-up under Wine, median of {args.runs} runs")
    print(f"{'step (ends when ...)':22s}{'ms':>8s}")
    for index, (label, _) in enumerate(STEPS):
        what = "spawn to " + label if index == 0 else label
        print(f"{what:22s}{statistics.median(r[0][index] for r in rows) * 1000:8.1f}")
    print(f"{'process to 1st answer':22s}{statistics.median(r[1] for r in rows) * 1000:8.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
