#!/usr/bin/env bash
# Runs a command on a private Xvfb display. Xvfb picks a free display number itself
# (-displayfd), so tests running side by side never race for one.
#   with_xvfb.sh <command> [args...]
set -euo pipefail
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  [[ $(wc -l <"$dir/display") -ge 1 ]] && break  # the number ends with a newline
  kill -0 "$xvfb" 2>/dev/null || { echo "with_xvfb: Xvfb ended before naming its display" >&2; exit 2; }
  sleep 0.05
done
number=$(head -n 1 "$dir/display")
[[ -n "$number" ]] || { echo "with_xvfb: Xvfb named no display" >&2; exit 2; }
export DISPLAY=":$number"
"$@"
