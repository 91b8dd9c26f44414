#!/bin/sh
# Runs the Chromium tests named as arguments in a network namespace of their own, so the
# stand-in web application can listen on 127.0.0.1:8000 (the loading page's address) while
# other tests use that port elsewhere. Needs root (or user namespaces) for unshare.
set -eu
exec unshare -n -- sh -c 'ip link set lo up && ZEV_PRIVATE_NETWORK=1 exec node --test "$@"' \
  run.sh "$@"
