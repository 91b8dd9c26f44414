"""The harness from the command line, for harnesses in other languages (tests/chromium). Run it
with tests/ as the working folder:

    python3 -m harness standin [--pages DIR]

starts the stand-in web application on 127.0.0.1:8000 in a working folder of its own, prints one
JSON line once it listens, {"port": ..., "log": ..., "report": ...} (the request log and the
report file, JSON lines each), and stops it when its standard input closes.
"""

import sys

from .processes import serve_standin

if sys.argv[1:2] != ["standin"]:
    sys.exit("usage: python3 -m harness standin [--pages DIR]")
sys.exit(serve_standin(sys.argv[2:]))
