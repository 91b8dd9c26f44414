#!/usr/bin/env python3
"""The executable's WebView2 host under Wine and Xvfb, through the stand-in runtime.

  window     the window, what the runtime was asked for, new-window and title handling, what shows
             before the page paints, the close
  focus      keys reach the page after switching away and back and after minimise and restore; the
             web view hidden while minimised; moves reported to the runtime; a window that was not
             active when its web view came
  startup    closing the window while the web view is made, completions called twice, settings
             the runtime keeps on, the session ending (log-off) with the browser process gone
             first, a second process with other options
  processes  renderers that end (reloads, the crash page at the third end within a minute, its
             own renderer, a fresh count after it, hanging renderers and other processes), a
             browser process that ends (made anew, one that cannot be restarted, the third end
             within a minute), memory that runs out
  assets     the asset scheme over the shared request cases (tests/data/asset_cases.json), the
             asset host with a port, failures inside the host
  bridge     the script bridge's refusals, its answers and the calls it drops
  unreachable  the host's page for navigations that cannot reach the web application's server
  dialog     the missing-runtime dialog read from another process, word for word, for each way
             the runtime can be missing (a loader or client DLL beside the program is none);
             OK ends the program with status 101
  discovery  the runtime found without a loader (per user, per machine in the 32-bit view, both,
             a fixed-version folder), the loader's variables honoured, the loader beside the
             executable preferred; client DLLs that fail the start
  drops      files and links dropped on the web view's windows, those the runtime makes later
             too, reach no page: AllowExternalDrop turned off, or our drop target in place of the
             runtime's on a runtime without it, revoked before the controller closes
  sources    requests of workers and cross-origin frames to the asset origin answered by the host
             (the filter with request source kinds), the plain filter on an older runtime
  hang       a renderer that hangs: left to recover, reloaded once it hung for 15 seconds
  failures   the runtime's calls failing (answer scripts, responses, the bridge script), the host's
             own navigations raising navigation events
  discovery_missing  registered runtimes that do not count (no version, no DLL, paths that are not
             absolute local paths, the 64-bit view): the dialog, then status 101

Every run also fails on what the stand-in runtime holds against the host: leaks, over-releases,
strings not from CoTaskMemAlloc, a wrong options object, a window destroyed before its
controller was closed, the loader unloaded before OleUninitialize, requests to the asset host
that went to the network.
"""
import argparse
import base64
import contextlib
import hashlib
import json
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_host import CLIENT_DLL, STABLE_CLIENT, STAND_IN_FOLDER, HostRun  # noqa: E402
from harness.display import Xvfb  # noqa: E402  (wine_host puts tests/ on the path)
from harness.wine import Prefix  # noqa: E402

ASSET_ORIGIN = "http://zevurir.localhost"
ASSET_HOST = "zevurir.localhost"
TITLE = "Zevurir OD"
# The loading page's background, which shows wherever the page has not painted yet.
PAGE_BACKGROUND = "#111111"
SDK_BROWSER_VERSION = "138.0.3351.48"
DEFAULT_SWITCHES = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                    "--autoplay-policy=no-user-gesture-required")
DATA_FOLDER = "com.zevurirod.desktop"
REASONS = {200: "OK", 500: "Internal Server Error"}


class Checks:
    def __init__(self):
        self.passed = 0
        self.failures = []
        self.runs = []

    def started(self, run):
        """Keeps `run` to describe how it ended should a check fail."""
        self.runs.append(run)
        return run

    def equal(self, what, got, want):
        if got == want:
            self.passed += 1
        else:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def true(self, what, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failures.append(f"{what}{': ' + detail if detail else ''}")

    def runtime_clean(self, what, run, unloaded=True):
        self.equal(f"{what}: what the stand-in runtime holds against the host",
                   run.problems(ASSET_HOST, unloaded), [])

    def closes_cleanly(self, what, run):
        """Closes the window; the process must end with status 0, no report and nothing held
        against it."""
        run.send("close")
        self.equal(f"{what}: exit status after closing the window", run.wait_exit(), 0)
        self.equal(f"{what}: standard error", run.program_stderr(), [])
        self.runtime_clean(what, run)

    def finish(self):
        for failure in self.failures:
            print("FAILED:", failure)
        if self.failures:
            for run in self.runs:
                print(f"--- {run.exe}: {run.ending()}")
        print(f"{self.passed} passed, {len(self.failures)} failed")
        return 1 if self.failures else 0


@contextlib.contextmanager
def session(checks, args, name, dpi=96):
    """A private display and Wine prefix for one group of runs. Yields the prefix and
    `host(run_name, exe=None, loader=<the stand-in>, **options)`, which starts a copy of the
    program in it (see HostRun)."""
    folder = os.path.join(args.work, name)
    with Xvfb(2560, 1600) as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
        if dpi != 96:
            prefix.run_tool("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(dpi), "/f")

        def host(run_name, exe=None, loader=args.loader, **options):
            return checks.started(HostRun(exe or args.exe, loader, os.path.join(folder, run_name),
                                          prefix, **options))
        yield prefix, host


def started(run):
    """Waits until the host has navigated its web view, i.e. finished setting it up."""
    return run.wait_for_event("navigate")


def named(events, name):
    return [e for e in events if e.get("event") == name]


def png_picture(path):
    """A PNG's size and the SHA-256 of its RGBA pixels, rows from the top."""
    import png  # only the window check needs it
    with open(path, "rb") as f:
        width, height, rows, _ = png.Reader(file=f).asRGBA8()
        return width, height, hashlib.sha256(b"".join(bytes(row) for row in rows)).hexdigest()


def icon_picture(icon):
    """The same of a window icon as the stand-in reports it (None for no icon)."""
    if icon is None:
        return None
    return icon["width"], icon["height"], hashlib.sha256(bytes.fromhex(icon["rgba"])).hexdigest()


def check_window(args):
    checks = Checks()
    scale = args.dpi / 96
    with session(checks, args, f"window-{args.dpi}", args.dpi) as (prefix, host):
        run = host("run")
        try:
            navigate = started(run)
            environment = run.wait_for_event("create_environment")

            op = run.send("geometry")
            geometry = run.wait_after(op, lambda e: e["event"] == "geometry", "the geometry")
            checks.equal("display DPI of the prefix", geometry["screen_dpi"], args.dpi)
            checks.equal("window title", geometry["title"], TITLE)
            client = geometry["client"]
            checks.equal("client area", client, [round(1360 * scale), round(860 * scale)])
            left, top, right, bottom = geometry["window"]
            frame = [(right - left) - client[0], (bottom - top) - client[1]]
            checks.equal("minimum track size (client 900x600 plus frame)", geometry["min_track"],
                         [round(900 * scale) + frame[0], round(600 * scale) + frame[1]])
            checks.equal("maximum track size left to the system", geometry["max_track"],
                         geometry["system_max_track"])
            checks.equal("web view fills the client area", geometry["webview_rect"],
                         [0, 0, client[0], client[1]])
            checks.equal("the host's drop target on the web view's window",
                         geometry["webview_drop_target"], True)
            checks.equal("window shown", geometry["visible"], True)
            checks.equal("no menu", geometry["has_menu"], False)
            if args.window_icon:
                expected = png_picture(args.window_icon)
                # At both sizes the system scales the one 32-pixel picture.
                checks.equal("window icon", icon_picture(geometry["icon"]), expected)
                checks.equal("small window icon", icon_picture(geometry["small_icon"]), expected)

            options = environment["options"] or {}
            checks.equal("switch text", options.get("AdditionalBrowserArguments"), DEFAULT_SWITCHES)
            checks.true("no proxy switch", "proxy" not in str(options.get("AdditionalBrowserArguments")))
            checks.equal("the installed runtime's client DLL made the environment",
                         (environment["export"], environment["module"].lower(),
                          environment["runtime_type"]),
                         (CLIENT_EXPORT, (STAND_IN_FOLDER + "\\" + CLIENT_DLL).lower(), 0))
            user_data = environment["user_data_folder"] or ""
            checks.true("user-data folder is the per-user data folder",
                        user_data.lower().endswith("\\appdata\\local\\" + DATA_FOLDER), user_data)
            checks.true("user-data folder exists when the runtime starts",
                        environment["user_data_folder_is_directory"])
            checks.true("data folder in the prefix's local application data",
                        os.path.isdir(os.path.join(prefix.local_app_data(), DATA_FOLDER)))
            checks.equal("TargetCompatibleBrowserVersion", options.get("TargetCompatibleBrowserVersion"),
                         SDK_BROWSER_VERSION)

            # Nothing white before the page paints: the window clips the web view and paints the
            # page's colour, and the web view's own default is the same, set before navigating.
            op = run.send("background")
            background = run.wait_after(op, lambda e: e["event"] == "background", "the background")
            checks.equal("window clips its children", background["clips_children"], True)
            checks.equal("window background", background["window_erase"], PAGE_BACKGROUND)
            checks.equal("web view background", background["web_view_erase"], PAGE_BACKGROUND)
            early = [e["event"] for e in run.events()
                     if e["event"] in ("controller_background", "navigate")]
            checks.equal("default background colour set before navigating", early[:2],
                         ["controller_background", "navigate"])
            colours = [e["argb"] for e in named(run.events(), "controller_background")]
            checks.equal("default background colour", colours, [[255, 0x11, 0x11, 0x11]])
            # And from the web view's first frame, before the host has its controller: the
            # runtime read the colour when the environment was made.
            checks.equal("starting background the runtime read",
                         [e["argb"] for e in named(run.events(), "default_background")],
                         [[255, 0x11, 0x11, 0x11]])
            checks.equal("the web view's first frame", [e["color"] for e in named(run.events(),
                                                                                 "first_frame")],
                         [PAGE_BACKGROUND])

            op = run.send("settings")
            values = run.wait_after(op, lambda e: e["event"] == "settings", "the settings")["values"]
            for name, want in [("IsScriptEnabled", True), ("IsStatusBarEnabled", False),
                               ("AreDevToolsEnabled", False), ("AreHostObjectsAllowed", False),
                               ("IsZoomControlEnabled", False), ("IsPinchZoomEnabled", False),
                               ("IsGeneralAutofillEnabled", True)]:
                checks.equal(f"setting {name}", values.get(name), want)

            events = run.events()
            handlers = [e["name"] for e in events if e["event"] == "handler_added"]
            checks.true("new-window handler registered", "NewWindowRequested" in handlers)
            checks.true("no title-change handler", "DocumentTitleChanged" not in handlers, str(handlers))
            checks.true("no download handler", not any("Download" in h for h in handlers))
            filters = [(e["uri"], e["context"]) for e in events if e["event"] == "add_filter"]
            checks.equal("asset origin filters, with any port too", filters,
                         [(ASSET_ORIGIN + "/*", 0), (ASSET_ORIGIN + ":*", 0)])
            checks.equal("start address", navigate["uri"], ASSET_ORIGIN + "/")
            first = run.wait_for(lambda e: e["event"] == "resource_response" and e.get("cause") == "navigation",
                                 "the start page's response")
            checks.equal("start page status", (first.get("response") or {}).get("status"), 200)

            op = run.send("new_window", uri="https://example.invalid/popup")
            result = run.wait_after(op, lambda e: e["event"] == "new_window_result", "the new-window result")
            checks.equal("new-window request handled", result["handled"], True)

            op = run.send("title", title="Chat - Web Application")
            result = run.wait_after(op, lambda e: e["event"] == "title_result", "the title result")
            checks.equal("window title after the page's title change", result["window_title"], TITLE)

            checks.closes_cleanly("window", run)
        finally:
            run.stop()
    return checks.finish()


def do(run, op, event, **fields):
    """Sends `op` and waits for the stand-in's `event` in answer."""
    op_id = run.send(op, **fields)
    return run.wait_after(op_id, lambda e: e["event"] == event and e.get("id") == op_id,
                          f"{event} after {op}")


def check_focus(args):
    checks = Checks()
    with session(checks, args, "focus") as (_, host):
        run = host("run")
        try:
            started(run)
            checks.equal("a key at start reaches the page",
                         do(run, "key", "key_result")["reached_page"], True)

            away = do(run, "switch_away", "switched_away")
            checks.equal("another window is active", away["active_is_host"], False)
            back = do(run, "switch_back", "switched_back")
            checks.equal("the window is active again", back["active_is_host"], True)
            checks.equal("a key after switching back reaches the page",
                         do(run, "key", "key_result")["reached_page"], True)

            minimized = do(run, "minimize", "minimized")
            checks.equal("minimised", minimized["iconic"], True)
            checks.equal("web view hidden while minimised", minimized["controller_visible"], False)
            restored = do(run, "restore", "restored")
            checks.equal("restored", restored["iconic"], False)
            checks.equal("web view shown after restoring", restored["controller_visible"], True)
            checks.equal("a key after restoring reaches the page",
                         do(run, "key", "key_result")["reached_page"], True)

            checks.true("a move is reported to the runtime",
                        do(run, "move", "moved")["notices"] >= 1)
            checks.closes_cleanly("focus", run)
        finally:
            run.stop()

        # The window is not active when its web view arrives (another application kept the
        # foreground): the focus is not taken, and it reaches the page once the user comes.
        run = host("activation-refused", modes=["activation_refused"])
        try:
            started(run)
            checks.equal("activation refused: the window not active",
                         do(run, "geometry", "geometry")["foreground"], False)
            key = do(run, "key", "key_result")
            checks.equal("activation refused: a key goes to the other application",
                         (key["focus"], key["reached_page"]), ("Static", False))
            checks.equal("activation refused: the page never took the focus by itself",
                         named(run.events(), "focus_without_move_focus"), [])
            checks.equal("activation refused: the window active once the user comes to it",
                         do(run, "switch_back", "switched_back")["active_is_host"], True)
            checks.equal("activation refused: then a key reaches the page",
                         do(run, "key", "key_result")["reached_page"], True)
            checks.closes_cleanly("activation refused", run)
        finally:
            run.stop()
    return checks.finish()


def expect_fatal(checks, what, run, report):
    """The process must end with status 101 and the one report, leaving nothing behind."""
    checks.equal(f"{what}: exit status", run.wait_exit(), 101)
    checks.true(f"{what}: the report", report in run.stderr(), run.stderr())
    checks.runtime_clean(what, run)


def check_startup(args):
    checks = Checks()
    with session(checks, args, "startup") as (_, host):

        # The window closed while the controller is on its way: the runtime aborts the creation
        # (here during DestroyWindow), or the controller arrives after the window is gone.
        for name, op, fields in [("close during creation", "close", {}),
                                 ("controller after the close", "complete_controller",
                                  {"after_close": True})]:
            run = host(name.replace(" ", "-"), modes=["hold_controller"])
            try:
                run.wait_for_event("create_controller")
                run.send(op, **fields)
                checks.equal(f"{name}: exit status", run.wait_exit(), 0)
                checks.equal(f"{name}: standard error", run.program_stderr(), [])
                checks.runtime_clean(name, run)
                events = run.events()
                checks.equal(f"{name}: nothing navigated", named(events, "navigate"), [])
                if op == "complete_controller":
                    checks.equal(f"{name}: the late controller closed",
                                 len(named(events, "controller_closed")), 1)
                else:
                    checks.equal(f"{name}: creation aborted",
                                 len(named(events, "controller_creation_aborted")), 1)
            finally:
                run.stop()

        # Completion handlers called a second time (with a failure) act only the first time.
        run = host("repeated", modes=["repeat_completions"])
        try:
            started(run)
            do(run, "settings", "settings")
            events = run.events()
            checks.equal("repeated completions: one controller asked for",
                         len(named(events, "create_controller")), 1)
            checks.equal("repeated completions: one navigation", len(named(events, "navigate")), 1)
            checks.closes_cleanly("repeated completions", run)
        finally:
            run.stop()

        # A setting that keeps pages away from the host, kept on by the runtime, stops the start.
        for setting in ["AreDevToolsEnabled", "AreHostObjectsAllowed"]:
            run = host(f"fixed-{setting}", modes=[f"fixed_setting={setting}"])
            try:
                expect_fatal(checks, f"{setting} kept on", run,
                             f"Failed to setup app: runtime error: the web view keeps {setting} on")
                checks.equal(f"{setting} kept on: nothing navigated", named(run.events(), "navigate"),
                             [])
            finally:
                run.stop()

        # The session ends (log-off) and the browser process goes first, between the system's
        # question and the end: nothing is made anew, and the program ends with status 0. When
        # the session goes on after all, the web view is made anew then.
        for name, ending in [("session ends", True), ("session goes on", False)]:
            run = host(name.replace(" ", "-"))
            try:
                started(run)
                checks.equal(f"{name}: the window lets the session end",
                             do(run, "end_session", "end_session_answer", phase="query")["answer"], 1)
                op = run.send("browser_exit")
                # Operations sent from here run after the host has handled the browser's end.
                run.wait_for(lambda e: e.get("event") == "control" and e.get("id") == op,
                             "the browser process's end")
                do(run, "end_session", "end_session_answer", phase="end", ending=ending)
                if ending:
                    checks.equal(f"{name}: exit status", run.wait_exit(), 0)
                    checks.equal(f"{name}: standard error", run.program_stderr(), [])
                    checks.runtime_clean(name, run)
                    checks.equal(f"{name}: no browser process made anew",
                                 len(named(run.events(), "create_environment")), 1)
                else:
                    run.wait_after(op, lambda e: e["event"] == "navigate", "the web view made anew")
                    checks.equal(f"{name}: the browser process made anew once",
                                 len(named(run.events(), "create_environment")), 2)
                    checks.closes_cleanly(name, run)
            finally:
                run.stop(keep_server=True)

        # A second process on the same data folder: with the same options it runs alongside, with
        # other options the runtime refuses its controller.
        first = host("first")
        try:
            started(first)
            other = host("other-options",
                         extra_env={"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--lang=de"})
            try:
                expect_fatal(checks, "second process with other options", other,
                             "Failed to setup app: runtime error: failed to create the WebView2 "
                             "controller: ")
                checks.true("second process with other options: the runtime's error",
                            "0x8007139F" in other.stderr(), other.stderr())
            finally:
                other.stop(keep_server=True)
            same = host("same-options")
            try:
                started(same)
                checks.closes_cleanly("second process with the same options", same)
            finally:
                same.stop(keep_server=True)
            checks.closes_cleanly("first process", first)
        finally:
            first.stop()
    return checks.finish()


def bridge_key(run):
    """This run's bridge key, from the script the host added for every document: (number of
    such scripts so far, the key of the last)."""
    scripts = [e["script"] for e in run.events() if e["event"] == "add_script"]
    match = re.search(r'const key = ("(?:[^"\\]|\\.)*");', scripts[-1] if scripts else "")
    return len(scripts), json.loads(match.group(1)) if match else None


def bridge_answer(run, key, callback, source=None):
    """The answer the host gives the web application's call "greet" (its settle calls)."""
    message = json.dumps(dict(key=key, document="doc-1", callback=callback, error=callback + 1,
                              cmd="greet", payload={}))
    op = run.send("message", source=source or APP_URL, message=message)
    answer = run.wait_after(op, lambda e: e["event"] in ANSWERS, "the answer to greet")
    return settled(answer.get("script", ""))


def window_place(run):
    """The window's title and its frame on the screen."""
    geometry = do(run, "geometry", "geometry")
    return geometry["title"], geometry["window"], geometry["client"]


def recoveries(run, op):
    """What the host did about the process failure `op` (up to a barrier): its reloads and the
    pages it wrote."""
    barrier = run.send("settings")
    run.wait_after(barrier, lambda e: e["event"] == "settings", "the operations to run")
    events = run.after(op)
    events = events[:next(i for i, e in enumerate(events) if e.get("id") == barrier)]
    return [e["event"] if e["event"] == "reload" else ("page", e["html"]) for e in events
            if e["event"] in ("reload", "navigate_to_string")]


def check_processes(args):
    checks = Checks()
    with session(checks, args, "processes") as (_, host):

        # The page's renderer ends: the page is reloaded, twice; the third end within the minute
        # shows the crash page, which waits. Its own renderer's end is not counted, and leaving it
        # (its Reload replaces it with the application's address) starts the count afresh.
        run = host("renderer-exits")
        try:
            started(run)
            place = window_place(run)
            _, key = bridge_key(run)
            do(run, "navigation", "navigation_completed", uri=APP_URL, is_success=True,
               web_error_status=UNKNOWN)

            op = run.send("renderer_exit")
            checks.equal("first exit: reloaded", recoveries(run, op), ["reload"])
            requested = run.wait_after(op, lambda e: e.get("cause") == "reload",
                                       "the page requested again")
            checks.equal("first exit: the application requested again",
                         (requested["event"], requested["uri"]), ("network_request", APP_URL))
            checks.equal("first exit: the bridge answers exactly", bridge_answer(run, key, 11),
                         [["doc-1", [12, "Command greet not allowed by ACL"]]])

            checks.equal("second exit: reloaded", recoveries(run, run.send("renderer_exit")),
                         ["reload"])
            crash = recoveries(run, run.send("renderer_exit"))
            checks.equal("third exit: no reload, one page", [r[0] for r in crash], ["page"])
            page = crash[0][1] if crash and crash[0][0] == "page" else ""
            checks.true("third exit: the crash page says so",
                        "<h1>The page stopped unexpectedly</h1>" in page, page[:300])
            checks.true("third exit: its Reload, with the focus, goes to the application",
                        f'<button id="reload" type="button" data-address="{APP_URL}" autofocus>'
                        'Reload</button>' in page and "location.replace(" in page, page)

            # A hanging renderer and the ends of other processes change nothing.
            for what, kind, times in [("an unresponsive renderer", 2, 3), ("the GPU process", 6, 1),
                                      ("a utility process", 4, 1)]:
                checks.equal(f"{what}: nothing done",
                             recoveries(run, run.send("process_failed", kind=kind, times=times)),
                             [])

            again = recoveries(run, run.send("renderer_exit"))
            checks.equal("the crash page's own renderer ends: the same page again, no reload",
                         again, [("page", page)])

            # Reload on the crash page: the application's address replaces it.
            do(run, "navigation", "navigation_completed", uri=APP_URL, is_success=True,
               web_error_status=UNKNOWN)
            after = [recoveries(run, run.send("renderer_exit")),
                     recoveries(run, run.send("process_failed", kind=3)),
                     recoveries(run, run.send("renderer_exit"))]
            checks.equal("after Reload: counted afresh, a frame's renderer counting too",
                         [[r if r == "reload" else r[0] for r in done] for done in after],
                         [["reload"], ["reload"], ["page"]])
            checks.equal("after all that: the bridge answers exactly", bridge_answer(run, key, 21),
                         [["doc-1", [22, "Command greet not allowed by ACL"]]])
            checks.equal("renderer exits: the window's title, place and size kept",
                         window_place(run), place)
            checks.closes_cleanly("renderer exits", run)
        finally:
            run.stop()

        # The browser process ends: the web view is made anew in the same window with the same
        # bridge, twice; the third end within the minute ends the program.
        run = host("browser-exits")
        try:
            started(run)
            place = window_place(run)
            _, key = bridge_key(run)
            for number in (2, 3):
                op = run.send("browser_exit")
                run.wait_for(lambda e: len(named(run.events(), "navigate")) == number,
                             f"navigation {number}")
                run.wait_after(op, lambda e: e["event"] == "resource_response", "the start page")
                scripts, renewed_key = bridge_key(run)
                checks.equal(f"browser exit {number - 1}: the bridge script added anew, same key",
                             (scripts, renewed_key), (number, key))
                checks.equal(f"browser exit {number - 1}: the bridge answers exactly",
                             bridge_answer(run, key, 10 * number),
                             [["doc-1", [10 * number + 1, "Command greet not allowed by ACL"]]])
                checks.equal(f"browser exit {number - 1}: the window's title, place and size kept",
                             window_place(run), place)
            run.send("browser_exit")
            expect_fatal(checks, "third browser exit within a minute", run,
                         "Failed to setup app: runtime error: the WebView2 browser process ended "
                         "3 times within 60 seconds")
            checks.equal("third browser exit: no web view made anew",
                         len(named(run.events(), "create_environment")), 3)
        finally:
            run.stop()

        run = host("restarts")
        try:
            started(run)
            op = run.send("renderer_exit")
            run.wait_after(op, lambda e: e["event"] == "reload", "the reload after the renderer exit")

            # The browser process ends: the web view is closed and made anew in the same window.
            op = run.send("browser_exit")
            run.wait_for(lambda e: len(named(run.events(), "navigate")) == 2, "the second navigation")
            events = run.after(op)
            checks.equal("browser exit: the dead controller closed",
                         len(named(events, "controller_closed")), 1)
            checks.equal("browser exit: a new environment", len(named(events, "create_environment")), 1)
            parents = [e["parent"] for e in named(run.events(), "create_controller")]
            checks.true("browser exit: the new web view in the same window",
                        len(parents) == 2 and parents[0] == parents[1], str(parents))
            checks.equal("browser exit: keys reach the new page",
                         do(run, "key", "key_result")["reached_page"], True)
            checks.closes_cleanly("browser exit", run)
        finally:
            run.stop()

        run = host("restart-fails")
        try:
            started(run)
            run.send("browser_exit", restart_fails=True)
            expect_fatal(checks, "browser exit without a restart", run,
                         "Failed to setup app: runtime error: failed to create the WebView2 "
                         "environment: ")
        finally:
            run.stop()

        # Memory runs out while the host answers a request: the process stops at once, with the
        # system's status for it; no failure goes back to the runtime and no report is written.
        run = host("out-of-memory")
        try:
            started(run)
            run.send("resource", uri=ASSET_ORIGIN + "/", fail_allocations=True)
            # Wine hands Linux the low byte of the Windows status (STATUS_NO_MEMORY, 0xC0000017).
            checks.equal("out of memory: exit status", run.wait_exit(), 0xC0000017 & 0xFF)
            checks.equal("out of memory: standard error", run.program_stderr(), [])
            events = run.events()
            checks.equal("out of memory: the fault was injected",
                         len(named(events, "allocations_failing")), 1)
            checks.equal("out of memory: nothing answered to the runtime after it",
                         [e["event"] for e in events[events.index(named(events, "allocations_failing")[0]) + 1:]], [])
            checks.runtime_clean("out of memory", run, unloaded=False)
        finally:
            run.stop()
    return checks.finish()


def expected_body(doc, case):
    if "body_hex" in case:
        return bytes.fromhex(case["body_hex"])
    if "body_text" in case:
        return case["body_text"].encode("utf-8")
    entry = doc["tables"][case["table"]]["entries"][case["body"]]
    return entry["text"].encode("utf-8") if "text" in entry else bytes.fromhex(entry["hex"])


def expected_headers(case):
    if case["status"] == 200:
        return [["Access-Control-Allow-Origin", ASSET_ORIGIN], ["Content-Type", case["type"]]]
    return [["Content-Type", case["type"]], ["Access-Control-Allow-Origin", ASSET_ORIGIN]]


def ask(run, uri):
    op = run.send("resource", uri=uri)
    return run.wait_after(op, lambda e: e["event"] in ("resource_response", "network_request"),
                          f"the response to {uri}")


def ask_failing(run, uri):
    """A request whose address the runtime fails to give the host."""
    op = run.send("resource", uri=uri, uri_fails=True)
    return run.wait_after(op, lambda e: e["event"] in ("resource_response", "network_request"),
                          f"the answer to {uri}")


def response_of(checks, what, event):
    checks.true(f"{what}: intercepted", event.get("intercepted"), json.dumps(event))
    response = event.get("response") or {}
    body = response.get("body_base64")
    return response, (base64.b64decode(body) if body is not None else None)


def check_assets(args):
    checks = Checks()
    with open(args.cases, encoding="utf-8") as f:
        doc = json.load(f)
    exes = dict(item.split("=", 1) for item in args.table_exe)
    with session(checks, args, "assets") as (_, host):
        # The shared request cases, each table in a test copy of the executable that embeds it.
        for table, exe in sorted(exes.items()):
            cases = [c for c in doc["cases"] if c["table"] == table]
            run = host(table, exe)
            try:
                started(run)
                for case in cases:
                    what = f"{table}: {case['name']} ({case['path']!r})"
                    response, body = response_of(checks, what, ask(run, ASSET_ORIGIN + case["path"]))
                    checks.equal(f"{what}: status", response.get("status"), case["status"])
                    checks.equal(f"{what}: reason", response.get("reason"), REASONS[case["status"]])
                    checks.equal(f"{what}: headers", response.get("headers"), expected_headers(case))
                    checks.equal(f"{what}: body", body, expected_body(doc, case))
                checks.closes_cleanly(table, run)
            finally:
                run.stop()

        # The program itself: its own loading page at the bare origin and under any path.
        with open(args.staged_page, "rb") as f:
            page = f.read()
        run = host("program")
        try:
            started(run)
            for path in ["", "/app/chat/"]:
                what = f"program: {path!r}"
                response, body = response_of(checks, what, ask(run, ASSET_ORIGIN + path))
                checks.equal(f"{what}: status", response.get("status"), 200)
                checks.equal(f"{what}: headers", response.get("headers"),
                             [["Access-Control-Allow-Origin", ASSET_ORIGIN], ["Content-Type", "text/html"]])
                checks.equal(f"{what}: body is the loading page", body, page)
            # The asset host with a port written out never reaches the network either.
            for uri in [ASSET_ORIGIN + ":80/app/chat/", ASSET_ORIGIN + ":8080/"]:
                response, body = response_of(checks, f"program: {uri}", ask(run, uri))
                checks.equal(f"program: {uri}: the loading page", body, page)
            # Answering fails inside the host: a plain-text 500, never the network.
            response, body = response_of(checks, "a request whose address cannot be read",
                                         ask_failing(run, ASSET_ORIGIN + "/app/chat/"))
            checks.equal("internal failure: status", response.get("status"), 500)
            checks.equal("internal failure: type", dict(response.get("headers", [])).get("Content-Type"),
                         "text/plain")
            checks.true("internal failure: a body that says so", bool(body))
            # Only the asset origin is intercepted; the web application goes to the network.
            op = run.send("resource", uri="http://localhost:8000/app/chat/")
            event = run.wait_after(op, lambda e: e["event"] in ("network_request", "resource_response"),
                                   "the web application's request")
            checks.equal("web application address goes to the network", event["event"], "network_request")
            checks.closes_cleanly("program", run)
        finally:
            run.stop()
    return checks.finish()


SETTLE_CALL = "window.__zevurir_ipc.settle("
ANSWERS = ("execute_script", "post_web_message_json")


def settled(script):
    """The answers of one evaluated script as [document, [id, value, id, value, ...]] lists, or
    None when it is not made of settle calls only."""
    calls = []
    for part in script.split(SETTLE_CALL)[1:]:
        if not part.endswith(");"):
            return None
        try:
            calls.append(json.loads("[" + part[:-2] + "]"))
        except ValueError:
            return None
    return calls if calls and script.startswith(SETTLE_CALL) else None


def check_bridge(args):
    checks = Checks()
    with session(checks, args, "bridge") as (_, host):
        run = host("run")
        try:
            started(run)
            scripts = [e["script"] for e in run.events() if e["event"] == "add_script"]
            checks.equal("one script injected at document creation", len(scripts), 1)
            match = re.search(r'const key = ("(?:[^"\\]|\\.)*");', scripts[0] if scripts else "")
            checks.true("the script carries the key", match is not None)
            key = json.loads(match.group(1)) if match else ""

            def call(command, callback, document="doc-1", **extra):
                return json.dumps(dict(key=key, document=document, callback=callback,
                                       error=callback + 1, cmd=command, payload={}, **extra))

            local = ASSET_ORIGIN + "/"
            remote = "http://localhost:8000/app/chat/"
            calls = [
                ("module command from the loading page", local, "plugin:window|internal_toggle_maximize",
                 {}, "Command plugin:window|internal_toggle_maximize not allowed by ACL"),
                ("application command from the loading page", local, "greet", {},
                 "Command greet not found"),
                # The page cannot make itself local by naming another URL in its message.
                ("application command from the web application", remote, "greet", {"url": local},
                 "Command greet not allowed by ACL"),
                ("module command from the web application", remote, "plugin:window|start_dragging", {},
                 "Command plugin:window|start_dragging not allowed by ACL"),
            ]
            for number, (what, source, command, extra, want) in enumerate(calls):
                callback = 2 * number + 1
                op = run.send("message", source=source, message=call(command, callback, **extra))
                answer = run.wait_after(op, lambda e: e["event"] in ANSWERS, f"the answer to {what}")
                got = settled(answer.get("script", ""))
                checks.equal(f"{what}: settled through the page's settle function",
                             got, [["doc-1", [callback + 1, want]]])

            # Messages that reach the host in one turn of its loop are answered in one script, each
            # document's answers in one list; a call of any depth gets the access decision's
            # words, and a wrong key still gets nothing.
            deep = json.dumps(dict(key=key, document="doc-2", callback=41, error=42, cmd="greet",
                                   payload=json.loads("[" * 70 + "]" * 70)))
            items = [dict(source=remote, message=call("one", 31)),
                     dict(source=remote, message=call("two", 33, document="doc-2")),
                     dict(source=remote, message=json.dumps(dict(json.loads(call("x", 35)), key="y" * 20))),
                     dict(source=remote, message=deep),
                     dict(source=local, message=call("three", 37))]
            op = run.send("messages", items=items)
            barrier = run.send("settings")
            run.wait_after(barrier, lambda e: e["event"] == "settings", "the operations to run")
            scripts = [e.get("script", "") for e in run.after(op) if e["event"] in ANSWERS]
            checks.equal("one evaluation for the messages of one turn", len(scripts), 1)
            checks.equal("their answers, grouped by document", settled(scripts[0]) if scripts else None,
                         [["doc-1", [32, "Command one not allowed by ACL"]],
                          ["doc-2", [34, "Command two not allowed by ACL",
                                     42, "Command greet not allowed by ACL"]],
                          ["doc-1", [38, "Command three not found"]]])

            # A burst in one turn goes out in scripts of at most 1,000 answers, each once the page
            # has run the one before.
            burst = [dict(source=remote, message=call("burst", 1001 + 2 * i)) for i in range(2500)]
            op = run.send("messages", items=burst)
            run.wait_after(op, lambda e: e["event"] == "execute_script" and
                           '"Command burst not allowed by ACL"]' in e.get("script", "")
                           and str(1002 + 2 * 2499) in e.get("script", ""),
                           "the burst's last answer")
            barrier = run.send("settings")
            run.wait_after(barrier, lambda e: e["event"] == "settings", "the operations to run")
            flow = [e for e in run.after(op) if e["event"] in ("execute_script",
                                                                "execute_script_completed")]
            sizes = [sum(len(ids) // 2 for _, ids in settled(e["script"]) or [])
                     for e in flow if e["event"] == "execute_script"]
            checks.equal("the burst's scripts", sizes, [1000, 1000, 500])
            checks.equal("each script after the last one's completion",
                         [e["event"] for e in flow][:6],
                         ["execute_script", "execute_script_completed"] * 3)

            # Dropped calls: no answer at all, one line on standard error each.
            wrong_key = json.dumps(dict(json.loads(call("greet", 101)), key="x" * 20))
            dropped_ops = [run.send("message", source=local, message=wrong_key),
                           run.send("message", source=local, message={"cmd": "greet", "key": key})]
            barrier = run.send("settings")
            run.wait_after(barrier, lambda e: e["event"] == "settings", "the operations to run")
            for op, what in zip(dropped_ops, ["wrong key", "message that is not a string"]):
                answers = [e["event"] for e in run.during(op) if e["event"] in ANSWERS]
                checks.equal(f"{what}: no answer", answers, [])

            run.send("close")
            checks.equal("exit status", run.wait_exit(), 0)
            checks.runtime_clean("bridge", run)
            lines = [line for line in run.program_stderr() if line.strip()]
            checks.equal("standard error: two wrong keys and the non-string",
                         [line.split(":")[1].split()[0] for line in lines],
                         ["dropped", "dropped", "dropped"])
            checks.true("the wrong-key line names the key mismatch", any("key" in l for l in lines), str(lines))
            checks.true("standard error never shows this run's key", key not in run.stderr())
        finally:
            run.stop()
    return checks.finish()


APP_URL = "http://localhost:8000/app/chat/"
HEADING = "<h1>Zevurir OD cannot reach its server</h1>"
CANNOT_CONNECT, HOST_NAME_NOT_RESOLVED, CERTIFICATE_IS_INVALID = 12, 13, 5
UNKNOWN, OPERATION_CANCELED, CONNECTION_RESET = 0, 14, 10


def check_unreachable(args):
    checks = Checks()
    # (what, address, IsSuccess, WebErrorStatus, the page shows this address or None)
    cases = [
        ("the web application refuses the connection", APP_URL, False, CANNOT_CONNECT, APP_URL),
        ("a page inside it, name not resolved", APP_URL + "room/7?x=<b>&y=\"1\"", False,
         HOST_NAME_NOT_RESOLVED, APP_URL + "room/7?x=&lt;b&gt;&amp;y=&quot;1&quot;"),
        ("its certificate is refused", APP_URL, False, CERTIFICATE_IS_INVALID, APP_URL),
        ("its connection is reset", APP_URL, False, CONNECTION_RESET, APP_URL),
        # An HTTP 500: an error page without a body ends as a failure of unknown status, one
        # with a body as a success; both are the application's own answer.
        ("an HTTP 500 without a body", APP_URL, False, UNKNOWN, None),
        ("an HTTP 500 with a body", APP_URL, True, UNKNOWN, None),
        ("a cancelled navigation", APP_URL, False, OPERATION_CANCELED, None),
        ("another origin that cannot be reached", "https://example.com/", False, CANNOT_CONNECT,
         None),
        ("the same host on another port", "http://localhost:8001/app/chat/", False,
         CANNOT_CONNECT, None),
        ("the asset origin", ASSET_ORIGIN + "/", False, CANNOT_CONNECT, None),
    ]
    with session(checks, args, "unreachable") as (_, host):
        run = host("run")
        try:
            started(run)
            for what, uri, success, status, shown in cases:
                op = run.send("navigation", uri=uri, is_success=success, web_error_status=status)
                done = run.wait_after(op, lambda e: e["event"] == "navigation_completed",
                                      f"the end of the navigation: {what}")
                checks.equal(f"{what}: handlers of the completion", done["handlers"], 1)
                events = run.after(op)
                pages = [e["html"] for e in events[:events.index(done)]
                         if e["event"] == "navigate_to_string"]
                if shown is None:
                    checks.equal(f"{what}: the runtime's behaviour stays", pages, [])
                    continue
                checks.equal(f"{what}: one page shown", len(pages), 1)
                page = pages[0] if pages else ""
                checks.true(f"{what}: the page says so", HEADING in page, page[:200])
                checks.true(f"{what}: the page names the address",
                            f'<span id="address">{shown}</span>' in page, page)
            checks.closes_cleanly("unreachable", run)
        finally:
            run.stop()
    return checks.finish()


def dialog_content(download_url):
    """The missing-runtime dialog's content, line by line, with the link in task-dialog markup."""
    return ("Could not find the WebView2 Runtime.\n"
            "\n"
            f'Make sure it is installed or download it from <a href="{download_url}">{download_url}</a>\n'
            "\n"
            "You may have it installed on another user account, but it is not available for this one.\n")


def check_dialog(args):
    checks = Checks()
    content = dialog_content(args.download_url)
    with session(checks, args, "dialog") as (_, host):
        missing_folder = r"C:\Program Files\No Runtime Here"
        # The stand-in's DLLs beside the program and in its current folder, under the names of
        # Microsoft's loader and of the runtime's client DLL: neither counts as a runtime.
        planted = {os.path.join(base, name): dll for base in ("", "app")
                   for name, dll in [("WebView2Loader.dll", args.loader),
                                     ("EmbeddedBrowserWebView.dll", args.client)]}
        for name, loader, options in [
                ("nothing installed", None, {}),
                ("nothing installed, a loader and a client DLL beside the program", None,
                 {"files": planted}),
                ("a browser folder that does not exist", args.loader,
                 {"extra_env": {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": missing_folder}})]:
            run = host(name.replace(" ", "-").replace(",", ""), loader=loader,
                       launcher=args.dialog_probe, **options)
            try:
                checks.equal(f"{name}: the probe read the dialog and pressed OK", run.wait_exit(120), 0)
                lines = [json.loads(line) for line in run.stdout().splitlines() if line.startswith("{")]
                dialog = [line for line in lines if line.get("window") == "dialog"]
                controls = [line for line in lines if "class" in line and "window" not in line]
                checks.equal(f"{name}: title", [d["text"] for d in dialog], ["Error"])
                texts = [c["text"] for c in controls if c["visible"] and c["text"]]
                checks.equal(f"{name}: the words of the dialog, in order", texts, [content, "OK"])
                checks.equal(f"{name}: buttons", [c["text"] for c in controls if c["class"] == "Button"],
                             ["OK"])
                checks.equal(f"{name}: the link is live (a link control holds the content)",
                             [c["class"] for c in controls if c["text"] == content], ["SysLink"])
                icons = [c for c in controls if c["class"] == "Static" and c["style"] & 0x1F == 3]
                checks.equal(f"{name}: one icon", len(icons), 1)
                ended = [line for line in lines if "ended" in line]
                checks.equal(f"{name}: how the program ended", ended, [{"ended": True, "exit_code": 101}])
                # A stand-in DLL that was loaded at all reports its unload.
                checks.equal(f"{name}: nothing of a runtime loaded", run.events(), [])
            finally:
                run.stop()
    return checks.finish()


# Where the tests put runtimes: Windows paths inside the prefix.
RUNTIME_VERSION = "138.0.3351.55"
USER_SOFTWARE = "HKEY_CURRENT_USER\\Software"
MACHINE_32_SOFTWARE = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node"  # the 32-bit view
MACHINE_64_SOFTWARE = "HKEY_LOCAL_MACHINE\\Software"
USER_RUNTIME = "C:\\users\\Public\\EdgeWebView\\Application\\" + RUNTIME_VERSION
MACHINE_RUNTIME = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\" + RUNTIME_VERSION
UPDATED_VERSION = "139.0.3405.86"
UPDATED_RUNTIME = "C:\\users\\Public\\EdgeWebView\\Application\\" + UPDATED_VERSION
FIXED_RUNTIME = "C:\\Program Files\\Zevurir OD\\Fixed Runtime"
NETWORK_RUNTIME = "\\\\server\\share\\EdgeWebView\\" + RUNTIME_VERSION
RELATIVE_RUNTIME = "EdgeWebView\\" + RUNTIME_VERSION
CLIENT_EXPORT = "CreateWebViewEnvironmentWithOptionsInternal"


def installed(software, folder, version=RUNTIME_VERSION):
    """The registry values of a stable-channel runtime installed under `software`."""
    return {f"{software}\\Microsoft\\EdgeUpdate\\Clients\\{STABLE_CLIENT}": {"pv": version},
            f"{software}\\Microsoft\\EdgeUpdate\\ClientState\\{STABLE_CLIENT}":
                {"EBWebView": folder}}


def unix_path(prefix, path):
    """Where a Windows path of the prefix lies: C: is drive_c, a network path (also in its
    "\\\\?\\UNC\\" form) is under dosdevices/unc, as Wine resolves it."""
    for start, base in [("\\\\?\\UNC\\", "dosdevices/unc"), ("\\\\", "dosdevices/unc"),
                        ("C:\\", "drive_c")]:
        if path.startswith(start):
            return os.path.join(prefix.path, base, *path[len(start):].split("\\"))
    raise ValueError(f"not a path the tests place runtimes at: {path}")


def place_client(prefix, folder, dll):
    """Copies `dll` into the runtime folder `folder` as its client DLL."""
    target = unix_path(prefix, folder + "\\" + CLIENT_DLL)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(dll, target)


def runtime_cases(args, cases, check):
    """Runs each case in a Wine prefix of its own, on one display: its registry values and client
    DLLs in place, then `check(checks, name, run, expected)`. A case is (name, registry values,
    {runtime folder: client DLL}, HostRun options, expected)."""
    checks = Checks()
    with Xvfb(2560, 1600) as xvfb:
        for name, registry, clients, options, expected in cases:
            with Prefix(args.template_prefix, xvfb) as prefix:
                if registry:
                    prefix.write_registry(registry)
                for folder, dll in clients.items():
                    place_client(prefix, folder, dll)
                folder = os.path.join(args.work, "discovery", re.sub(r"[^\w]+", "-", name))
                options = dict(options)
                run = checks.started(HostRun(args.exe, options.pop("loader", None), folder, prefix,
                                             **options))
                run.client = args.client
                try:
                    check(checks, name, run, expected)
                except AssertionError as e:  # a wait that timed out: the next case still runs
                    checks.true(name, False, str(e))
                finally:
                    run.stop()
    return checks.finish()


def check_runtime_found(checks, name, run, expected):
    """The window opens on the runtime `expected` names and loads its page; or the start fails
    with status 101 and one report that names the error."""
    if "fails_with" in expected:
        checks.equal(f"{name}: exit status", run.wait_exit(), 101)
        report = "Failed to setup app: runtime error: failed to create the WebView2 environment: "
        reports = [line for line in run.program_stderr() if report in line]
        checks.equal(f"{name}: one report", len(reports), 1)
        checks.true(f"{name}: the report names the error",
                    reports and expected["fails_with"] in reports[0], run.stderr())
        checks.runtime_clean(name, run, unloaded=expected.get("client_loaded", True))
        return
    started(run)
    op = run.send("geometry")
    geometry = run.wait_after(op, lambda e: e["event"] == "geometry", "the geometry")
    checks.equal(f"{name}: window shown", geometry["visible"], True)
    first = run.wait_for(lambda e: e["event"] == "resource_response" and e.get("cause") == "navigation",
                         "the start page's response")
    checks.equal(f"{name}: the start page loads", (first.get("response") or {}).get("status"), 200)
    environments = named(run.events(), "create_environment")
    checks.equal(f"{name}: one environment, through", [e["export"] for e in environments],
                 [expected["export"]])
    module = expected["module"]
    if "update" in expected:
        module = runtime_updated(checks, name, run, expected["update"])
    if environments:
        environment = environments[0]
        checks.equal(f"{name}: runtime type", environment["runtime_type"], expected["runtime_type"])
        checks.equal(f"{name}: checks for a running instance", environment["check_running_instance"],
                     True)
        user_data = environment["user_data_folder"] or ""
        if "user_data_folder" in expected:
            checks.equal(f"{name}: user-data folder", user_data, expected["user_data_folder"])
        else:
            checks.true(f"{name}: user-data folder is the per-user data folder",
                        user_data.lower().endswith("\\appdata\\local\\" + DATA_FOLDER), user_data)
        checks.equal(f"{name}: switch text", (environment["options"] or {}).get(
            "AdditionalBrowserArguments"), expected.get("arguments", DEFAULT_SWITCHES))
    checks.closes_cleanly(name, run)
    # A DLL logs its unload once it was loaded at all (planted ones too): none but the runtime's
    # may be among the modules, and the runtime's threads may run a client DLL's code until the
    # end, so none is freed before.
    modules = sorted({expected["module"].lower(), module.lower()})
    unloads = {e["module"].lower(): e["process_ends"] for e in named(run.events(), "unload")}
    checks.equal(f"{name}: the DLLs that made it, and no other",
                 sorted({e["module"].lower() for e in run.events() if "module" in e}), modules)
    checks.equal(f"{name}: every client DLL loaded until the process ends", unloads,
                 {m: True for m in modules})


def runtime_updated(checks, name, run, folder):
    """The runtime is updated to `folder` while the program runs, and its browser process ends:
    the web view is made anew from the new client DLL. Both DLLs stay loaded until the process
    ends. Returns the new client DLL's path."""
    place_client(run.prefix, folder, run.client)
    run.prefix.write_registry(installed(USER_SOFTWARE, folder, UPDATED_VERSION), settle=False)
    op = run.send("browser_exit")
    made = run.wait_after(op, lambda e: e["event"] == "navigate", "the web view made anew")
    module = folder + "\\" + CLIENT_DLL
    environments = [e["module"].lower() for e in run.after(op) if e["event"] == "create_environment"]
    checks.equal(f"{name}: the environment made anew from the new version", environments,
                 [module.lower()])
    checks.equal(f"{name}: the page again", made["uri"], ASSET_ORIGIN + "/")
    return module


def check_discovery(args):
    """The runtime found as the shipped program finds it: installs, a fixed-version folder and
    the loader's variables; no DLL beside the program loaded; a runtime updated while it runs."""
    client = args.client

    def through_client(folder, runtime_type=0, **more):
        return dict(export=CLIENT_EXPORT, module=folder + "\\" + CLIENT_DLL,
                    runtime_type=runtime_type, **more)

    planted = {os.path.join(base, dll): args.loader for base in ("", "app")
               for dll in ("WebView2Loader.dll", "EmbeddedBrowserWebView.dll", "dwmapi.dll",
                           "bcrypt.dll", "uxtheme.dll", "version.dll")}
    not_a_dll = os.path.join(args.work, "not-a-dll.dll")
    os.makedirs(args.work, exist_ok=True)
    with open(not_a_dll, "wb") as f:
        f.write(b"MZ" + bytes(510))
    cases = [
        ("a per-user install, no loader", installed(USER_SOFTWARE, USER_RUNTIME),
         {USER_RUNTIME: client}, {}, through_client(USER_RUNTIME)),
        ("a per-machine install only, in the 32-bit view",
         installed(MACHINE_32_SOFTWARE, MACHINE_RUNTIME), {MACHINE_RUNTIME: client}, {},
         through_client(MACHINE_RUNTIME)),
        ("a per-user and a per-machine install",
         {**installed(MACHINE_32_SOFTWARE, MACHINE_RUNTIME), **installed(USER_SOFTWARE, USER_RUNTIME)},
         {MACHINE_RUNTIME: client, USER_RUNTIME: client}, {}, through_client(USER_RUNTIME)),
        # The stand-in (which logs its unload once loaded) planted beside the program and in the
        # current folder, under the names of Microsoft's loader, of the runtime's client DLL and
        # of system DLLs that are no KnownDLLs: none is loaded, and the program works.
        ("DLLs planted beside the executable and an install", installed(USER_SOFTWARE, USER_RUNTIME),
         {USER_RUNTIME: client}, {"files": planted}, through_client(USER_RUNTIME)),
        ("the runtime updated while the program runs", installed(USER_SOFTWARE, USER_RUNTIME),
         {USER_RUNTIME: client}, {}, through_client(USER_RUNTIME, update=UPDATED_RUNTIME)),
        ("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER naming a folder with the client DLL",
         installed(USER_SOFTWARE, USER_RUNTIME), {USER_RUNTIME: client, FIXED_RUNTIME: client},
         {"extra_env": {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED_RUNTIME}},
         through_client(FIXED_RUNTIME, 1)),
        ("WEBVIEW2_USER_DATA_FOLDER and WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
         installed(USER_SOFTWARE, USER_RUNTIME), {USER_RUNTIME: client},
         {"extra_env": {"WEBVIEW2_USER_DATA_FOLDER": "C:\\users\\Public\\Zevurir Data",
                        "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--lang=de"}},
         through_client(USER_RUNTIME, user_data_folder="C:\\users\\Public\\Zevurir Data",
                        arguments="--lang=de")),
        # The start fails, with the usual report and status 101.
        ("a client DLL without the export", installed(USER_SOFTWARE, USER_RUNTIME),
         {USER_RUNTIME: args.loader}, {}, {"fails_with": "0x8007007F"}),
        ("a client DLL whose call fails", installed(USER_SOFTWARE, USER_RUNTIME),
         {USER_RUNTIME: client}, {"modes": ["refuse_environment"]}, {"fails_with": "0x80070005"}),
        ("a client DLL that is no DLL", installed(USER_SOFTWARE, USER_RUNTIME),
         {USER_RUNTIME: not_a_dll}, {}, {"fails_with": "0x800700C1", "client_loaded": False}),
    ]
    return runtime_cases(args, cases, check_runtime_found)


def check_discovery_missing(args):
    """Registered runtimes that do not count: the missing-runtime dialog, then status 101, and
    nothing of the runtime loaded."""
    client = args.client
    relative_files = {os.path.join(base, *RELATIVE_RUNTIME.split("\\"), *CLIENT_DLL.split("\\")): client
                      for base in ("", "app")}  # beside the current folder and the executable
    cases = [
        ("pv empty", installed(USER_SOFTWARE, USER_RUNTIME, ""), {USER_RUNTIME: client}, {}),
        ("pv 0.0.0.0", installed(USER_SOFTWARE, USER_RUNTIME, "0.0.0.0"), {USER_RUNTIME: client},
         {}),
        ("a registry folder without the DLL", installed(USER_SOFTWARE, USER_RUNTIME), {}, {}),
        ("a relative path in the registry", installed(USER_SOFTWARE, RELATIVE_RUNTIME), {},
         {"files": relative_files}),
        # The DLL is there: Wine resolves network paths to a folder of the prefix.
        ("a network path in the registry", installed(USER_SOFTWARE, NETWORK_RUNTIME),
         {NETWORK_RUNTIME: client}, {}),
        ("a device path in the registry",
         installed(USER_SOFTWARE, "\\\\?\\UNC\\" + NETWORK_RUNTIME[2:]), {NETWORK_RUNTIME: client}, {}),
        ("a per-machine install in the 64-bit view only",
         installed(MACHINE_64_SOFTWARE, MACHINE_RUNTIME), {MACHINE_RUNTIME: client}, {}),
        ("a fixed-version folder whose client DLL has no version", {},
         {FIXED_RUNTIME: args.loader},
         {"extra_env": {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED_RUNTIME}}),
    ]

    def check(checks, name, run, _):
        checks.equal(f"{name}: the probe read a dialog and pressed OK", run.wait_exit(120), 0)
        lines = [json.loads(line) for line in run.stdout().splitlines() if line.startswith("{")]
        checks.equal(f"{name}: title", [line["text"] for line in lines if line.get("window") == "dialog"],
                     ["Error"])
        checks.equal(f"{name}: how the program ended", [line for line in lines if "ended" in line],
                     [{"ended": True, "exit_code": 101}])
        checks.equal(f"{name}: nothing of the runtime loaded", run.events(), [])
    return runtime_cases(args, [(name, registry, clients, dict(options, launcher=args.dialog_probe), None)
                                for name, registry, clients, options in cases], check)


def drop(run, kind, later=False):
    """Drops a file or a link on the web view's first window (or the one it made last)."""
    return do(run, "drop", "drop_result", kind=kind, later=later)


def check_drops(args):
    checks = Checks()
    with session(checks, args, "drops") as (_, host):
        # The runtime is told to take no drops from outside: its own targets stay, on every
        # window it makes, and refuse them.
        run = host("allow-external-drop")
        try:
            started(run)
            checks.equal("AllowExternalDrop turned off",
                         [e["value"] for e in named(run.events(), "allow_external_drop")], [False])
            do(run, "page_window", "page_window_made")
            for what, kind, later in [("a file", "file", False), ("a link", "link", False),
                                      ("a file on a window made later", "file", True)]:
                result = drop(run, kind, later)
                checks.equal(f"AllowExternalDrop: {what}: the runtime's own target, refusing",
                             (result["target"], result.get("drop_effect")), ("runtime", 0))
            checks.equal("AllowExternalDrop: nothing reached the page",
                         named(run.events(), "page_drop"), [])
            checks.closes_cleanly("AllowExternalDrop", run)
        finally:
            run.stop()

        # A runtime without AllowExternalDrop: our target replaces the runtime's on its windows,
        # those it makes later too, and is revoked before the controller closes.
        run = host("take-over", modes=["no_controller4"])
        try:
            started(run)
            checks.equal("take-over: AllowExternalDrop never asked for",
                         named(run.events(), "allow_external_drop"), [])
            do(run, "page_window", "page_window_made")
            # The host replaces the new window's target from its event loop: wait for that turn.
            do(run, "settings", "settings")
            for what, kind, later, effect in [("a file", "file", False, 1),
                                              ("a link", "link", False, 0),
                                              ("a file on a window made later", "file", True, 1)]:
                result = drop(run, kind, later)
                checks.equal(f"take-over: {what}: the host's target, copy for files only",
                             (result["target"], result.get("drop_effect")), ("host", effect))
            checks.equal("take-over: nothing reached the page", named(run.events(), "page_drop"),
                         [])
            checks.equal("take-over: what was dropped was never read",
                         named(run.events(), "drop_data_read"), [])
            checks.closes_cleanly("take-over", run)
        finally:
            run.stop()
    return checks.finish()


# What a worker, a shared worker and a cross-origin frame ask of the asset origin.
SOURCES = [("a service worker", dict(source_kind=4)), ("a shared worker", dict(source_kind=2)),
           ("a cross-origin frame", dict(cross_origin_frame=True)),
           ("the page itself", dict(source_kind=1))]


def check_sources(args):
    checks = Checks()
    with session(checks, args, "sources") as (_, host):
        run = host("source-kinds")
        try:
            started(run)
            filters = named(run.events(), "add_filter")
            checks.equal("the asset origin's filters take every source kind",
                         sorted((f["uri"], f.get("source_kinds")) for f in filters),
                         [(ASSET_ORIGIN + "/*", 0xFFFFFFFF), (ASSET_ORIGIN + ":*", 0xFFFFFFFF)])
            for what, source in SOURCES:
                op = run.send("resource", uri=ASSET_ORIGIN + "/app/chat/", **source)
                event = run.wait_after(op, lambda e: e["event"] in ("resource_response",
                                                                     "network_request"),
                                       f"the answer to {what}")
                response, body = response_of(checks, what, event)
                checks.equal(f"{what}: answered by the host", response.get("status"), 200)
                checks.true(f"{what}: with the loading page", bool(body) and b"<html" in body.lower())
            checks.closes_cleanly("source kinds", run)
        finally:
            run.stop()

        # An older runtime: the plain filter, which still takes the page's own requests.
        run = host("legacy-filter", modes=["no_webview22"])
        try:
            started(run)
            checks.equal("older runtime: the plain filters",
                         sorted((f["uri"], f.get("source_kinds"))
                                for f in named(run.events(), "add_filter")),
                         [(ASSET_ORIGIN + "/*", None), (ASSET_ORIGIN + ":*", None)])
            response, _ = response_of(checks, "older runtime: the page's request",
                                      ask(run, ASSET_ORIGIN + "/app/chat/"))
            checks.equal("older runtime: the page's request answered", response.get("status"), 200)
            checks.closes_cleanly("older runtime", run)
        finally:
            run.stop()
    return checks.finish()


def check_hang(args):
    """A renderer that stops answering is left to recover; one still hanging after 15 seconds
    is reloaded as after its end. The runtime reports a hang every 5 seconds while it lasts; the
    test waits as long as the hang takes."""
    checks = Checks()
    with session(checks, args, "hang") as (_, host):
        run = host("hang")
        try:
            started(run)
            do(run, "navigation", "navigation_completed", uri=APP_URL, is_success=True,
               web_error_status=UNKNOWN)
            first = run.send("hang")
            run.wait_after(first, lambda e: e["event"] == "unresponsive_report", "a report")
            run.send("recover")
            # Long enough that the next hang is a hang of its own.
            time.sleep(17)
            second = run.send("hang")
            reload = run.wait_after(second, lambda e: e["event"] == "reload",
                                    "the reload of a renderer that still hangs", timeout=60)
            events = run.after(first)
            before = events[:events.index(reload)]
            reports = [e for e in run.after(second)[:run.after(second).index(reload)]
                       if e["event"] == "unresponsive_report"]
            checks.equal("the hang that recovered: nothing done",
                         [e["event"] for e in before if e["event"] in ("reload", "navigate_to_string")],
                         [])
            checks.true("the hang that lasted: reloaded only once it lasted 15 seconds",
                        len(reports) >= 4 and reports[-1]["seconds"] >= 15,
                        json.dumps(reports))
            checks.equal("the reload replaced the hanging renderer",
                         run.wait_after(second, lambda e: e["event"] == "hang_ended",
                                        "the hang's end")["how"], "replaced")
            checks.closes_cleanly("hang", run)
        finally:
            run.stop()
    return checks.finish()


def check_failures(args):
    """The runtime's calls failing where the real runtime's can, and the host's own navigations
    raising navigation events."""
    checks = Checks()
    with session(checks, args, "failures") as (_, host):
        run = host("calls-fail")
        try:
            started(run)
            own = run.wait_for(lambda e: e["event"] == "navigation_completed" and e["id"] is None,
                               "the start navigation's completion")
            checks.equal("the host's own navigation completes, with its handlers",
                         (own["is_success"], own["handlers"] >= 1), (True, True))
            _, key = bridge_key(run)
            # An answer script the runtime refuses goes again, so the page's call settles; one
            # refused every time is given up after three tries and later answers still go.
            def greet(callback):
                return json.dumps(dict(key=key, document="doc-1", callback=callback,
                                       error=callback + 1, cmd="greet", payload={}))

            for callback, method in [(1, "ExecuteScript"), (5, "ExecuteScript:completion")]:
                op = run.send("fail_next", method=method)
                sent = run.send("message", source=APP_URL, message=greet(callback))
                run.wait_after(op, lambda e: e["event"] == "injected_failure",
                               "the refused script")
                again = run.wait_after(sent, lambda e: e["event"] in ANSWERS, "the script again")
                checks.equal(f"a script refused by {method} goes again: its call settles",
                             settled(again.get("script", "")),
                             [["doc-1", [callback + 1, "Command greet not allowed by ACL"]]])
            op = run.send("fail_next", method="ExecuteScript", times=3)
            run.send("message", source=APP_URL, message=greet(21))
            run.wait_after(op, lambda e: e["event"] == "injected_failure"
                           and len([f for f in run.after(op)
                                    if f["event"] == "injected_failure"]) == 3,
                           "three refusals")
            checks.equal("a script refused three times is given up: later calls are answered",
                         bridge_answer(run, key, 11),
                         [["doc-1", [12, "Command greet not allowed by ACL"]]])
            run.send("fail_next", method="CreateWebResourceResponse")
            response, body = response_of(checks, "a response that cannot be made",
                                         ask(run, ASSET_ORIGIN + "/app/chat/"))
            checks.equal("a response that cannot be made: the plain 500 instead",
                         (response.get("status"), body),
                         (500, b"the asset scheme could not answer this request"))
            checks.closes_cleanly("failing calls", run)
        finally:
            run.stop()

        # The bridge script refused, at once or through its completion: pages would have no
        # bridge, so the start fails.
        for name, method in [("no-bridge-script", "AddScriptToExecuteOnDocumentCreated"),
                             ("bridge-script-fails-later",
                              "AddScriptToExecuteOnDocumentCreated:completion")]:
            run = host(name, modes=[f"fail={method}"])
            try:
                expect_fatal(checks, f"{name}: the bridge script refused", run,
                             "failed to add the bridge script")
            finally:
                run.stop()
    return checks.finish()


CHECKS = {"window": check_window, "focus": check_focus, "startup": check_startup,
          "processes": check_processes, "assets": check_assets, "bridge": check_bridge,
          "unreachable": check_unreachable, "dialog": check_dialog, "discovery": check_discovery,
          "discovery_missing": check_discovery_missing, "drops": check_drops,
          "sources": check_sources, "hang": check_hang, "failures": check_failures}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=sorted(CHECKS))
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loader", required=True,
                        help="the stand-in WebView2Loader.dll (its client DLL is installed)")
    parser.add_argument("--client", required=True,
                        help="the stand-in runtime's EmbeddedBrowserWebView.dll")
    parser.add_argument("--work", required=True)
    parser.add_argument("--template-prefix", required=True)
    parser.add_argument("--dpi", type=int, default=96)
    parser.add_argument("--window-icon", help="the 32-pixel PNG the window's icon is made from")
    parser.add_argument("--cases")
    parser.add_argument("--table-exe", action="append", default=[])
    parser.add_argument("--staged-page")
    parser.add_argument("--dialog-probe", help="tests/windows/dialog_probe.exe")
    parser.add_argument("--download-url", help="the download page the dialog names")
    args = parser.parse_args()
    return CHECKS[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
