#!/usr/bin/env python3
"""Development stand-in for the Zevurir OD web application.

Serves a plain placeholder page at "/app/chat/" on the loopback interface so that the desktop
host has something to hand over to during development, the end-to-end tests and the start-up
benchmark. It is not the web application.

Usage:
    standin_webapp.py [--bind ADDRESS] [--port PORT] [--pages DIR] [--report FILE]
                      [--log FILE] [--port-file FILE] [--quiet]

Flags:
    --bind ADDRESS   loopback address to listen on: 127.0.0.1 (default), ::1 or localhost.
                     Any other address is refused.
    --port PORT      TCP port, 8000 by default; 0 picks a free port (see --port-file).
    --pages DIR      extra files: a request for /a/b.html is answered from DIR/a/b.html when that
                     file exists, and a request for a folder path ("/app/chat/") from its
                     index.html. These files take precedence over the built-in placeholder, so
                     a test can put its own page at /app/chat/. A file DIR/a/b.html.headers
                     holds more response headers for that page, one "Name: value" a line; a
                     Cache-Control line there replaces the default "no-store".
    --report FILE    POST /_report appends the request body (JSON) as one line to FILE, with
                     "_time" (seconds since the epoch) and "_path" (the page's Referer) added.
                     Without --report the endpoint accepts and drops the body.
    --log FILE       appends one JSON line per request: {"time", "method", "path"}; written and
                     flushed before the response, so the first line's time is the time of the
                     first request.
    --port-file FILE writes the bound port to FILE once the server listens.
    --quiet          no request lines on standard error.

The placeholder page reports its load event to /_report as {"event": "load",
"title": document.title, "href": location.href}.

GET /_standin answers "zevurir-od-standin" (IDENTITY), so a script can tell this server from
another program that holds the port (scripts/run.sh does).
"""

import argparse
import json
import os
import posixpath
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STANDIN_TITLE = "Zevurir OD (development stand-in)"
IDENTITY = "zevurir-od-standin\n"

PLACEHOLDER_PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Zevurir OD (development stand-in)</title>
<style>
  body { margin: 0; font: 16px system-ui, sans-serif; background: #1e2329; color: #e8eaed;
         display: flex; align-items: center; justify-content: center; height: 100vh; }
  main { text-align: center; }
  h1 { font-weight: 500; }
  p { color: #9aa0a6; }
</style>
</head>
<body>
<main>
  <h1>Zevurir OD</h1>
  <p>Development stand-in for the web application at /app/chat/.</p>
  <p>This page is not the web application.</p>
</main>
<script>
  addEventListener("load", () => {
    fetch("/_report", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({event: "load", title: document.title, href: location.href}),
    }).catch(() => {});
  });
</script>
</body>
</html>
"""

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".txt": "text/plain; charset=utf-8",
}

LOOPBACK = {"127.0.0.1", "::1", "localhost"}


class StandInServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, pages, report, log, quiet):
        if ":" in address[0]:
            import socket

            self.address_family = socket.AF_INET6
        super().__init__(address, Handler)
        self.pages = os.path.realpath(pages) if pages else None
        self.report_path = report
        self.log_path = log
        self.quiet = quiet
        self.lock = threading.Lock()

    def append(self, path, record):
        if not path:
            return
        with self.lock, open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
            out.flush()


def page_headers(page):
    """The extra headers of a page file: the lines of its ".headers" file beside it."""
    try:
        with open(page + ".headers", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [tuple(part.strip() for part in line.split(":", 1)) for line in lines if ":" in line]


class Handler(BaseHTTPRequestHandler):
    server_version = "ZevStandIn/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            sys.stderr.write("standin: " + (fmt % args) + "\n")

    def _log_request(self):
        self.server.append(self.server.log_path,
                           {"time": time.time(), "method": self.command, "path": self.path})

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if not any(name.lower() == "cache-control" for name, _ in headers):
            self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _page_file(self, url_path):
        if not self.server.pages:
            return None
        relative = posixpath.normpath(urllib.parse.unquote(url_path)).lstrip("/")
        if url_path.endswith("/"):
            relative = posixpath.join(relative, "index.html")
        candidate = os.path.realpath(os.path.join(self.server.pages, relative))
        if not candidate.startswith(self.server.pages + os.sep) or not os.path.isfile(candidate):
            return None
        return candidate

    def do_GET(self):
        self._log_request()
        url_path = urllib.parse.urlsplit(self.path).path
        page = self._page_file(url_path)
        if page:
            with open(page, "rb") as f:
                body = f.read()
            kind = CONTENT_TYPES.get(os.path.splitext(page)[1], "application/octet-stream")
            self._send(HTTPStatus.OK, body, kind, page_headers(page))
        elif url_path == "/app/chat/":
            self._send(HTTPStatus.OK, PLACEHOLDER_PAGE.encode(), CONTENT_TYPES[".html"])
        elif url_path == "/_standin":
            self._send(HTTPStatus.OK, IDENTITY.encode())
        elif url_path in ("/app/chat", "/", "/app/", "/app"):
            self.send_response(HTTPStatus.FOUND)
            self.send_header("Location", "/app/chat/")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self._send(HTTPStatus.NOT_FOUND, b"not found\n")

    do_HEAD = do_GET

    def do_POST(self):
        self._log_request()
        url_path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url_path != "/_report":
            self._send(HTTPStatus.NOT_FOUND, b"not found\n")
            return
        try:
            record = json.loads(body or b"{}")
        except ValueError:
            self._send(HTTPStatus.BAD_REQUEST, b"body is not JSON\n")
            return
        if not isinstance(record, dict):
            record = {"value": record}
        record["_time"] = time.time()
        record["_path"] = self.headers.get("Referer", "")
        self.server.append(self.server.report_path, record)
        self._send(HTTPStatus.NO_CONTENT)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Development stand-in for the web application")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--pages")
    parser.add_argument("--report")
    parser.add_argument("--log")
    parser.add_argument("--port-file")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    if args.bind not in LOOPBACK:
        parser.error("--bind must be a loopback address: 127.0.0.1, ::1 or localhost")
    host = "127.0.0.1" if args.bind == "localhost" else args.bind

    server = StandInServer((host, args.port), args.pages, args.report, args.log, args.quiet)
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w", encoding="utf-8") as out:
            out.write(f"{port}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    if not args.quiet:
        sys.stderr.write(f"standin: serving http://{args.bind}:{port}/app/chat/\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
