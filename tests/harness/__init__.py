"""End-to-end harness for the Linux twin: a private Xvfb display, the stand-in web application
and the real program, driven and inspected with the standard X tools.

Import it from a test file next to this folder:

    sys.path.insert(0, os.path.dirname(__file__))   # tests/e2e
    from harness import Session

    with Session(pages="/path/to/pages") as s:      # Xvfb + stand-in on 127.0.0.1:8000 + program
        window = s.app.wait_window()
        s.standin.wait_request("/app/chat/")
        ...
        status = s.app.close()                      # WM_DELETE_WINDOW, as a window manager sends
        assert status == 0

Everything is stdlib only. The program is found through the ZEV_APP_EXE environment variable
(ctest sets it), the stand-in next to the sources. Each session gets a fresh HOME and
XDG_DATA_HOME unless given. Tests that use the stand-in on port 8000 must carry the ctest
property RESOURCE_LOCK port8000.
"""

from .display import Xvfb, send_delete_window, window_property  # noqa: F401
from .processes import App, StandIn, Session, SOURCE_DIR, app_executable  # noqa: F401
