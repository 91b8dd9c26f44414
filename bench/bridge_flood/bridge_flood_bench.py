#!/usr/bin/env python3
"""A page that floods the bridge, in the real program on a private Xvfb display.

The page (pages/app/chat, served by the stand-in at /app/chat/) sends --calls bridge calls,
--chunk of them per task (0: all in one task), and measures while it waits for every answer:
  - answered:       how many of its calls were answered (all must be),
  - longest stall:  the longest gap of a 10 ms interval timer beyond its 10 ms: overall (the
                    page's own sending tasks included), once every call was sent (the engine
                    collecting the page's pending calls included), and while the answers arrive
                    (from the first answer after the last call to the last answer),
  - time per call:  from the first call sent to the last answer, divided by the calls.
The bench reads the host process's resident memory (VmRSS; WebKit's own processes are not the
host) before the flood, after the last answer and three seconds later. Then the page posts
--forged calls with a wrong key in one go; the bench counts the lines and bytes they leave on
standard error.

Goals: no stall over 100 ms while the answers arrive, memory within 20 MB of the start three
seconds after the last answer.

Usage:
    bridge_flood_bench.py --app build/linux/src/dodudir-az-irarore [--calls 100000] [--chunk 100]
    bridge_flood_bench.py --app ... --chunk 0      # 100,000 calls in one task
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
from harness import App, StandIn, Xvfb  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--calls", type=int, default=100000)
    parser.add_argument("--chunk", type=int, default=100)
    parser.add_argument("--forged", type=int, default=100000)
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="zev-bridge-flood-")
    pages = os.path.join(work, "pages")
    shutil.copytree(os.path.join(HERE, "pages"), pages)
    chunk = args.chunk if args.chunk > 0 else args.calls
    settings = {"calls": args.calls, "chunk": chunk, "forged": args.forged,
                "pauseMs": 3000, "timeoutMs": args.timeout * 1000}
    with open(os.path.join(pages, "app", "chat", "settings.js"), "w", encoding="utf-8") as f:
        f.write(f"window.SETTINGS = {json.dumps(settings)};\n")

    xvfb = standin = app = None
    try:
        xvfb = Xvfb()
        standin = StandIn(work, pages=pages)
        app = App(xvfb, work, executable=os.path.abspath(args.app))
        app.wait_window()
        standin.wait_report(lambda r: r.get("event") == "ready", timeout=120)
        time.sleep(1.5)
        before = rss_kib(app.process.pid)
        calls = standin.wait_report(lambda r: r.get("event") == "calls", timeout=args.timeout + 60)
        after = rss_kib(app.process.pid)
        time.sleep(3)
        settled = rss_kib(app.process.pid)
        stderr_before = len(app.stderr().encode())
        forged = standin.wait_report(lambda r: r.get("event") == "forged", timeout=args.timeout)
        forged_output = app.stderr().encode()[stderr_before:]
        app.close()

        print(f"calls:                 {calls['calls']} sent, {chunk} per task")
        print(f"answered:              {calls['answered']} ({calls['wrong']} with another answer)")
        print(f"longest timer stall:   {calls['longestArrivingStallMs']:.1f} ms while the answers "
              f"arrive (goal: no more than 100 ms); {calls['longestAnsweringStallMs']:.1f} ms once "
              f"every call was sent; {calls['longestStallMs']:.1f} ms overall, the page's longest "
              f"task of sending {chunk} calls taking {calls['longestSendMs']:.1f} ms")
        print(f"time per call:         {calls['totalMs'] * 1000 / calls['calls']:.1f} us "
              f"(all sent after {calls['sendMs']:.0f} ms, all answered after "
              f"{calls['totalMs']:.0f} ms)")
        print(f"host RSS:              {before / 1024:.1f} MiB before, {after / 1024:.1f} MiB after "
              f"the last answer ({(after - before) / 1024:+.1f} MiB), {settled / 1024:.1f} MiB "
              f"three seconds later ({(settled - before) / 1024:+.1f} MiB; goal: within 20 MB)")
        print(f"forged calls:          {forged['forged']} posted in {forged['ms']:.0f} ms, "
              f"{len(forged_output.splitlines())} lines ({len(forged_output)} bytes) on "
              f"standard error")
    finally:
        if app:
            app.kill()
        if standin:
            standin.close()
        if xvfb:
            xvfb.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
