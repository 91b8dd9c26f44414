#!/usr/bin/env python3
"""The executable's WebView2 host under Wine and Xvfb, through the stand-in runtime.

  window   the window, what the runtime was asked for, new-window and title handling, the close
  assets   the asset scheme over the shared request cases (tests/data/asset_cases.json)
  bridge   the script bridge's refusals, its answers and the calls it drops
  unreachable  the host's page for navigations that cannot reach the web application's server
"""
import argparse
import base64
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_host import HostRun  # noqa: E402
from harness.display import Xvfb  # noqa: E402  (wine_host puts tests/ on the path)
from harness.wine import Prefix  # noqa: E402

ASSET_ORIGIN = "http://zevurir.localhost"
TITLE = "Zevurir OD"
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

    def finish(self):
        for failure in self.failures:
            print("FAILED:", failure)
        if self.failures:
            for run in self.runs:
                print(f"--- {run.exe}: {run.ending()}")
        print(f"{self.passed} passed, {len(self.failures)} failed")
        return 1 if self.failures else 0


def started(run):
    """Waits until the host has navigated its web view, i.e. finished setting it up."""
    return run.wait_for_event("navigate")


def close_checking_calls(checks, run):
    """Checks that the host called nothing the stand-in leaves unimplemented, then closes the
    window and checks the exit status."""
    unexpected = [f"{e['interface']}::{e['method']}" for e in run.events()
                  if e["event"] == "unimplemented_call"]
    checks.equal("calls the stand-in does not implement", unexpected, [])
    run.send("close")
    checks.equal("exit status after closing the window", run.wait_exit(), 0)


def check_window(args):
    checks = Checks()
    scale = args.dpi / 96
    folder = os.path.join(args.work, f"window-{args.dpi}")
    fixed_folder = r"C:\Program Files\Stand-in Runtime\131.0"
    with Xvfb(2560, 1600) as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
        if args.dpi != 96:
            prefix.run_tool("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(args.dpi), "/f")
        run = checks.started(HostRun(args.exe, args.loader, os.path.join(folder, "run"), prefix,
                                     {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": fixed_folder}))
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
            checks.equal("window shown", geometry["visible"], True)
            checks.equal("no menu", geometry["has_menu"], False)

            options = environment["options"] or {}
            checks.equal("switch text", options.get("AdditionalBrowserArguments"), DEFAULT_SWITCHES)
            checks.true("no proxy switch", "proxy" not in str(options.get("AdditionalBrowserArguments")))
            checks.equal("no browser folder", environment["browser_executable_folder"], None)
            user_data = environment["user_data_folder"] or ""
            checks.true("user-data folder is the per-user data folder",
                        user_data.lower().endswith("\\appdata\\local\\" + DATA_FOLDER), user_data)
            checks.true("user-data folder exists when the runtime starts",
                        environment["user_data_folder_is_directory"])
            checks.true("data folder in the prefix's local application data",
                        os.path.isdir(os.path.join(prefix.local_app_data(), DATA_FOLDER)))
            checks.equal("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER as the loader sees it",
                         environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"], fixed_folder)

            op = run.send("settings")
            values = run.wait_after(op, lambda e: e["event"] == "settings", "the settings")["values"]
            for name, want in [("IsScriptEnabled", True), ("IsStatusBarEnabled", False),
                               ("AreDevToolsEnabled", False), ("IsZoomControlEnabled", False),
                               ("IsPinchZoomEnabled", False), ("IsGeneralAutofillEnabled", True)]:
                checks.equal(f"setting {name}", values.get(name), want)

            events = run.events()
            handlers = [e["name"] for e in events if e["event"] == "handler_added"]
            checks.true("new-window handler registered", "NewWindowRequested" in handlers)
            checks.true("no title-change handler", "DocumentTitleChanged" not in handlers, str(handlers))
            checks.true("no download handler", not any("Download" in h for h in handlers))
            filters = [(e["uri"], e["context"]) for e in events if e["event"] == "add_filter"]
            checks.equal("asset origin filter", filters, [(ASSET_ORIGIN + "/*", 0)])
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

            close_checking_calls(checks, run)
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
    event = run.wait_after(op, lambda e: e["event"] == "resource_response", f"the response to {uri}")
    return event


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
    folder = os.path.join(args.work, "assets")
    with Xvfb(2560, 1600) as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
        # The shared request cases, each table in a test copy of the executable that embeds it.
        for table, exe in sorted(exes.items()):
            cases = [c for c in doc["cases"] if c["table"] == table]
            run = checks.started(HostRun(exe, args.loader, os.path.join(folder, table), prefix))
            try:
                started(run)
                for case in cases:
                    what = f"{table}: {case['name']} ({case['path']!r})"
                    response, body = response_of(checks, what, ask(run, ASSET_ORIGIN + case["path"]))
                    checks.equal(f"{what}: status", response.get("status"), case["status"])
                    checks.equal(f"{what}: reason", response.get("reason"), REASONS[case["status"]])
                    checks.equal(f"{what}: headers", response.get("headers"), expected_headers(case))
                    checks.equal(f"{what}: body", body, expected_body(doc, case))
                run.send("close")
                checks.equal(f"{table}: exit status", run.wait_exit(), 0)
            finally:
                run.stop()

        # The program itself: its own loading page at the bare origin and under any path.
        with open(args.staged_page, "rb") as f:
            page = f.read()
        run = checks.started(HostRun(args.exe, args.loader, os.path.join(folder, "program"), prefix))
        try:
            started(run)
            for path in ["", "/app/chat/"]:
                what = f"program: {path!r}"
                response, body = response_of(checks, what, ask(run, ASSET_ORIGIN + path))
                checks.equal(f"{what}: status", response.get("status"), 200)
                checks.equal(f"{what}: headers", response.get("headers"),
                             [["Access-Control-Allow-Origin", ASSET_ORIGIN], ["Content-Type", "text/html"]])
                checks.equal(f"{what}: body is the loading page", body, page)
            # Only the asset origin is intercepted; the web application goes to the network.
            event = ask(run, "http://localhost:8000/app/chat/")
            checks.equal("web application address not intercepted", event.get("intercepted"), False)
            run.send("close")
            checks.equal("program: exit status", run.wait_exit(), 0)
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
    folder = os.path.join(args.work, "bridge")
    with Xvfb(2560, 1600) as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
        run = checks.started(HostRun(args.exe, args.loader, os.path.join(folder, "run"), prefix))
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
            # document's answers in one list; a message with the key that the host cannot read is
            # answered too, and a wrong key still gets nothing.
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
                                     42, "Call rejected: the message nests deeper than 64 levels"]],
                          ["doc-1", [38, "Command three not found"]]])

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
            lines = [line for line in run.program_stderr() if line.strip()]
            checks.equal("standard error: two wrong keys, the unreadable message, the non-string",
                         [line.split(":")[1].split()[0] for line in lines],
                         ["dropped", "answered", "dropped", "dropped"])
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
    folder = os.path.join(args.work, "unreachable")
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
    with Xvfb(2560, 1600) as xvfb, Prefix(args.template_prefix, xvfb) as prefix:
        run = checks.started(HostRun(args.exe, args.loader, os.path.join(folder, "run"), prefix))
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
            close_checking_calls(checks, run)
        finally:
            run.stop()
    return checks.finish()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["window", "assets", "bridge", "unreachable"])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loader", required=True, help="the stand-in WebView2Loader.dll")
    parser.add_argument("--work", required=True)
    parser.add_argument("--template-prefix", required=True)
    parser.add_argument("--dpi", type=int, default=96)
    parser.add_argument("--cases")
    parser.add_argument("--table-exe", action="append", default=[])
    parser.add_argument("--staged-page")
    args = parser.parse_args()
    return {"window": check_window, "assets": check_assets, "bridge": check_bridge,
            "unreachable": check_unreachable}[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
