"""The test harness, shared by every test that starts a program:

  display.py    the one way to get a virtual display (a private Xvfb) and the X requests tests use
  wine.py       the one place that makes Wine prefixes: a template per build tree, a private copy
                with its own wineserver for every run; also the cross build's emulator
  network.py    a private loopback network per end-to-end test that needs port 8000
  processes.py  the stand-in web application and the Linux twin under test, tied to a display
  engine.py     the real web engine's processes behind the Linux twin: which one serves the window
  __main__.py   the stand-in from the command line, for the Chromium tests' harness in Node.js

Import it with tests/ on the path:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))   # from tests/e2e
    from harness import Session

    with Session(pages="/path/to/pages") as s:      # Xvfb + stand-in on 127.0.0.1:8000 + program
        window = s.app.wait_window()
        s.standin.wait_request("/app/chat/")
        ...
        status = s.app.close()                      # WM_DELETE_WINDOW, as a window manager sends
        assert status == 0

Everything is stdlib only. The program is found through the ZEV_APP_EXE environment variable
(ctest sets it), the stand-in next to the sources. Each session gets a fresh HOME and
XDG_DATA_HOME unless given. Tests that use the stand-in on port 8000 are registered with
zev_e2e_test(... PORT8000) or zev_port8000_test(), which give each a network of its own
(network.py).
"""

from .display import Xvfb, send_delete_window, window_property  # noqa: F401
from .processes import App, StandIn, Session, SOURCE_DIR, app_executable  # noqa: F401
