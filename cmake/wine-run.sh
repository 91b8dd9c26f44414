#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine, in a Wine prefix of the build tree
# (made once, on first use, under a lock so parallel tests wait for it). Used as the cross
# build's emulator: wine-run.sh <prefix-dir> <program.exe> [args...]
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: their install prompts would block a headless run.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
wine=$(command -v wine64 || true)
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=wine

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f "$WINEPREFIX/.zev-ready" ]]; then
    # wineboot may want a display for its dialogs; it works without one when none is set.
    DISPLAY= "$wine" wineboot -i >/dev/null 2>&1 || true
    wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
    WINEPREFIX=$WINEPREFIX "$wineserver_bin" -w || true
    touch "$WINEPREFIX/.zev-ready"
  fi
) 9>"$WINEPREFIX.lock"

exec "$wine" "$@"
