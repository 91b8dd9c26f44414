#!/usr/bin/env bash
# Builds the Linux twin and opens the Zevurir OD window against the stand-in web application.
# With a display it runs until the window is closed. Without one it runs under Xvfb, waits until
# the web application's page has loaded, saves a screenshot to build/linux/screenshot.png,
# closes the window and says where the picture is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux --target dodudir-az-irarore
app="$root/build/linux/src/dodudir-az-irarore"
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in web application, unless it already listens on port 8000. Another program there
# would be what the window shows, so that ends the run.
port_busy() { (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null; }
is_standin() {
  python3 - <<'PY'
import sys, urllib.request
sys.dont_write_bytecode = True
sys.path.insert(0, "tools/standin_webapp")
from standin_webapp import IDENTITY
direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
try:
    with direct.open("http://127.0.0.1:8000/_standin", timeout=5) as answer:
        sys.exit(0 if answer.read().decode() == IDENTITY else 1)
except Exception:
    sys.exit(1)
PY
}
if port_busy; then
  if ! is_standin; then
    echo "run: another program holds 127.0.0.1:8000 (not the stand-in web application);" \
      "stop it or free the port, then run again" >&2
    exit 1
  fi
  echo "run: the stand-in web application already listens on 127.0.0.1:8000; using it"
else
  python3 tools/standin_webapp/standin_webapp.py --port 8000 --log "$work/requests.jsonl" \
    --report "$work/reports.jsonl" --port-file "$work/port" --quiet &
  pids+=($!)
  for _ in $(seq 100); do [[ -f "$work/port" ]] && break; sleep 0.1; done
  [[ -f "$work/port" ]] || { echo "run: the stand-in web application did not start" >&2; exit 1; }
  echo "run: stand-in web application on http://localhost:8000/app/chat/"
fi

if [[ -n "${DISPLAY:-}" ]]; then
  echo "run: opening the window; close it to end"
  status=0
  "$app" || status=$?
  echo "run: the program ended with status $status"
  exit "$status"
fi

# No display: a private Xvfb, a screenshot once the web application has loaded, then a polite
# close through the end-to-end harness.
echo "run: no display, running under Xvfb"
python3 - "$app" "$root/build/linux/screenshot.png" "$work" <<'PY'
import os, subprocess, sys, time
sys.path.insert(0, os.path.join(os.getcwd(), "tests"))
from harness import App, Xvfb
from harness.display import wait_until

app_path, picture, work = sys.argv[1:4]
log = os.path.join(work, "requests.jsonl")
reports = os.path.join(work, "reports.jsonl")
xvfb = Xvfb()
app = None
try:
    app = App(xvfb, work, home=os.environ.get("HOME"),
              data_home=os.environ.get("XDG_DATA_HOME") or None, executable=app_path)
    window = app.wait_window(60)
    print(f"run: window {window} is up")
    if os.path.exists(os.path.join(work, "port")):
        wait_until(lambda: os.path.exists(log) and "/app/chat/" in open(log).read(), 60,
                   what="the web application's page")
        print("run: the web application's page was requested")
        wait_until(lambda: os.path.exists(reports) and '"load"' in open(reports).read(), 60,
                   what="the web application's page to load")
        print("run: the web application's page has loaded")

    # The page has painted once the window shows more than one colour.
    def painted():
        xvfb.screenshot(picture, window)
        colours = subprocess.run(["identify", "-format", "%k", picture], capture_output=True,
                                 text=True).stdout.strip()
        return colours.isdigit() and int(colours) > 1
    try:
        wait_until(painted, 30, interval=0.5, what="the page to paint")
        time.sleep(1)
        xvfb.screenshot(picture, window)
    except TimeoutError:
        print("run: the page still shows one colour; saving it anyway")
    status = app.close()
    print(f"run: closed the window; the program ended with status {status}")
    print(f"run: screenshot saved to {picture}")
    sys.exit(0 if status == 0 else 1)
finally:
    if app:
        app.kill()
    xvfb.close()
PY
