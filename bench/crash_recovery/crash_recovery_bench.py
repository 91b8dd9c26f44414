#!/usr/bin/env python3
"""How fast the Linux twin brings its page back after WebKit's web process dies.

The program runs on a private Xvfb display against the stand-in, which serves the end-to-end
test's page (tests/e2e/crash_pages: every load makes one bridge call and reports the answer with a
mark of its own). The bench kills the WebKitWebProcess that holds the shown page's mark with
SIGKILL and measures, per kill:
  - request:  from the kill to the stand-in's log of the application's new request,
  - answered: from the kill to the new page's report of its bridge answer (received by the
              stand-in).
The third death within a minute shows the crash page by design, so after every second kill the
bench kills once more, waits for the crash page and presses its Reload from the keyboard, which
starts the count afresh; those kills are not measured.

Usage (port 8000 must be the stand-in's; a private network gives it that):
    python3 tests/harness/network.py -- python3 bench/crash_recovery/crash_recovery_bench.py \\
        --app build/linux/src/dodudir-az-irarore [--kills 10]
"""

import argparse
import os
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
from harness import Session  # noqa: E402
from harness.display import wait_until  # noqa: E402
from harness.engine import serving_web_process  # noqa: E402

PAGES = os.path.join(HERE, "..", "..", "tests", "e2e", "crash_pages")
APP_PATH = "/app/chat/"
CRASH_PAGE_TEXT = "The page stopped unexpectedly"
BUTTON = (0xF2, 0xED, 0xE3)  # the crash page's light Reload button


def kill_serving(session, mark):
    pid = wait_until(lambda: serving_web_process(session.app.process.pid, mark), 30,
                     interval=0.1, what=f"the web process holding {mark!r}")
    killed_at = time.time()
    os.kill(pid, signal.SIGKILL)
    return killed_at


def next_load(session, since):
    report = session.standin.wait_report(
        lambda r: r.get("event") == "bridge" and r["_time"] > since, timeout=60)
    request = next(r for r in session.standin.requests()
                   if r["time"] > since and r["method"] == "GET" and r["path"] == APP_PATH)
    return request["time"], report


def summary(name, values):
    ms = sorted(v * 1000 for v in values)
    return (f"{name}: median {statistics.median(ms):.0f} ms, min {ms[0]:.0f} ms, "
            f"max {ms[-1]:.0f} ms ({', '.join(f'{v:.0f}' for v in ms)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--kills", type=int, default=10)
    args = parser.parse_args()
    os.environ["ZEV_APP_EXE"] = os.path.abspath(args.app)

    requests, answers = [], []
    with Session(pages=PAGES) as s:
        window = s.app.wait_window()
        report = s.standin.wait_report(lambda r: r.get("event") == "bridge", timeout=60)
        while len(requests) < args.kills:
            if len(requests) % 2 == 0 and requests:
                # A third death: the crash page, left with Reload.
                kill_serving(s, report["load"])
                wait_until(lambda: serving_web_process(s.app.process.pid, CRASH_PAGE_TEXT), 30,
                           interval=0.2, what="the crash page")
                wait_until(lambda: sum(row.count(BUTTON) for row in s.xvfb.pixels(window)[2])
                           > 2000, 30, interval=0.2, what="the crash page painted")
                pressed = time.time()
                s.xvfb.run("xdotool", "key", "Return")
                _, report = next_load(s, pressed)
            killed_at = kill_serving(s, report["load"])
            requested_at, report = next_load(s, killed_at)
            requests.append(requested_at - killed_at)
            answers.append(report["_time"] - killed_at)
            if report.get("value") != "Command greet not allowed by ACL":
                raise RuntimeError(f"the bridge answered {report.get('value')!r}")
        status = s.app.close()
    print(f"kills: {len(requests)} (the program's exit status at the close: {status})")
    print(summary("kill to the application's new request", requests))
    print(summary("kill to the new page's bridge answer  ", answers))
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
