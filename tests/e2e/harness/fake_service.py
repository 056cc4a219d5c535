"""The online service, played on 127.0.0.1:443 over TLS with the sandbox's test certificate.

Routes are scripted per test: static pages (any host, or one host) and API answers (a JSON
reply, or a list of replies given out one per request, the last one repeating). Every request
is recorded. Pages report what they see by POSTing JSON to REPORT_PREFIX + name, which
wait_for_report() returns.
"""

from __future__ import annotations

import dataclasses
import http.server
import json
import os
import socketserver
import ssl
import threading
import time
import urllib.parse
from typing import Any, Callable

from .environment import APP_HOST

REPORT_PREFIX = "/__report/"

# A script a page can include (or inline) to report: tilvoReport(name, value). It posts to its
# own origin (never to its own URL: one holding user information cannot be fetched from), and
# from a page that is not on https to the application host.
REPORT_SCRIPT = """
function tilvoReport(name, value) {
  const base = location.protocol === 'https:' ? location.origin : 'https://%s';
  return fetch(base + '/__report/' + encodeURIComponent(name), {
    method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(value === undefined ? null : value)});
}
""" % APP_HOST


@dataclasses.dataclass
class Request:
    method: str
    host: str  # Host header without the port
    path: str  # path only
    query: dict[str, list[str]]
    target: str  # the request target as sent (path and query)
    headers: dict[str, str]  # lower-case names
    body: bytes

    def json(self) -> Any:
        return json.loads(self.body.decode("utf-8"))


@dataclasses.dataclass
class Reply:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict[str, str] = dataclasses.field(default_factory=dict)


Handler = Callable[[Request], Reply]


def json_reply(value: Any, status: int = 200, headers: dict[str, str] | None = None) -> Reply:
    return Reply(status, json.dumps(value).encode("utf-8"), "application/json", dict(headers or {}))


def html_reply(text: str, status: int = 200) -> Reply:
    return Reply(status, text.encode("utf-8"), "text/html; charset=utf-8")


def redirect_reply(location: str, status: int = 302) -> Reply:
    return Reply(status, b"", "text/plain", {"Location": location})


_REPORT_CORS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "POST",
    "Access-Control-Allow-Headers": "Content-Type",
}


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, service: "FakeService", context: ssl.SSLContext):
        self.service = service
        self.context = context
        super().__init__(address, _RequestHandler)

    def handle_error(self, request, client_address):
        # Aborted handshakes are recorded in tls_failures; a client closing early is not news.
        pass

    def get_request(self):
        sock, addr = super().get_request()
        # The handshake runs on the request's thread (see _RequestHandler.setup), so a client
        # that stalls or rejects the certificate does not hold up the accept loop.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr


class _RequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: _Server

    def setup(self):
        super().setup()
        self.connection.settimeout(30)
        try:
            self.connection.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.server.service._note_tls_failure(error)
            self.close_connection = True
            raise ConnectionAbortedError from error

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, TimeoutError):
            pass

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urllib.parse.urlsplit(self.path)
        host = self.headers.get("Host") or ""
        host = host.split("]")[0] + "]" if host.startswith("[") else host.split(":")[0]
        request = Request(
            method=self.command,
            host=host.lower(),
            path=parts.path,
            query=urllib.parse.parse_qs(parts.query, keep_blank_values=True),
            target=self.path,
            headers={k.lower(): v for k, v in self.headers.items()},
            body=body,
        )
        reply = self.server.service._answer(request)
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in reply.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(reply.body)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = _serve


class FakeService:
    """HTTPS on 127.0.0.1:443 (inside the sandbox). Use as a context manager."""

    def __init__(self, port: int = 443, address: str = "127.0.0.1"):
        cert = os.environ.get("TILVO_E2E_CERT")
        key = os.environ.get("TILVO_E2E_KEY")
        if not cert or not key:
            raise RuntimeError("FakeService runs inside tests/e2e/sandbox.sh (no test certificate)")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._lock = threading.Condition()
        self._routes: dict[tuple[str, str | None, str], Handler] = {}
        self._requests: list[Request] = []
        self._reports: dict[str, list[Any]] = {}
        self.tls_failures: list[str] = []
        self._server = _Server((address, port), self, context)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    # -- life cycle ---------------------------------------------------------------------------

    def start(self) -> "FakeService":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)

    def __enter__(self) -> "FakeService":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # -- scripting ----------------------------------------------------------------------------

    def route(self, method: str, path: str, handler: Handler, host: str | None = None) -> None:
        """Answers METHOD PATH (path only, query ignored) with handler(request). A route bound to a
        host wins over one for every host."""
        with self._lock:
            self._routes[(method.upper(), host.lower() if host else None, path)] = handler

    def page(self, path: str, html: str, host: str | None = None, status: int = 200) -> None:
        self.route("GET", path, lambda _request: html_reply(html, status), host)

    def api(self, method: str, path: str, replies: Any, host: str | None = None) -> None:
        """Scripted API answers: a Reply, a JSON value, or a list of them given out in turn (the
        last one repeating)."""
        queue = list(replies) if isinstance(replies, list) else [replies]
        if not queue:
            raise ValueError("api() needs at least one reply")
        lock = threading.Lock()

        def handler(_request: Request) -> Reply:
            with lock:
                item = queue.pop(0) if len(queue) > 1 else queue[0]
            return item if isinstance(item, Reply) else json_reply(item)

        self.route(method, path, handler, host)

    # -- what happened ------------------------------------------------------------------------

    def requests(self, path: str | None = None, method: str | None = None) -> list[Request]:
        with self._lock:
            return [
                r
                for r in self._requests
                if (path is None or r.path == path) and (method is None or r.method == method.upper())
            ]

    def wait_for_request(self, path: str, timeout: float = 20, method: str | None = None) -> Request:
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for r in self._requests:
                    if r.path == path and (method is None or r.method == method.upper()):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no request for {path} within {timeout} s")
                self._lock.wait(left)

    def reports(self, name: str) -> list[Any]:
        with self._lock:
            return list(self._reports.get(name, []))

    def wait_for_report(self, name: str, timeout: float = 20, count: int = 1, program=None) -> Any:
        """The count-th report of that name (the first by default), waiting up to timeout s.
        Runs out with TimeoutError; given the Program whose page should report, with a test
        failure that shows the program's output instead."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self._reports.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = sorted(self._reports)
                    error = f"no report {name!r} (#{count}) within {timeout} s; reports seen: {seen}"
                    if program is None:
                        raise TimeoutError(error)
                    raise AssertionError(f"{error}\nrunning: {program.running()}\n{program.describe()}")
                self._lock.wait(left)
            return self._reports[name][count - 1]

    # -- internals ----------------------------------------------------------------------------

    def _note_tls_failure(self, error: BaseException) -> None:
        with self._lock:
            self.tls_failures.append(str(error))

    def _answer(self, request: Request) -> Reply:
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()
            if request.path.startswith(REPORT_PREFIX) and request.method == "OPTIONS":
                # Pages of another origin (the framework's local origin) report too.
                return Reply(204, b"", "text/plain", dict(_REPORT_CORS))
            if request.method == "POST" and request.path.startswith(REPORT_PREFIX):
                name = urllib.parse.unquote(request.path[len(REPORT_PREFIX):])
                try:
                    value = json.loads(request.body.decode("utf-8")) if request.body else None
                except ValueError:
                    value = {"unparsed": request.body.decode("utf-8", "replace")}
                self._reports.setdefault(name, []).append(value)
                self._lock.notify_all()
                return json_reply(True, headers=_REPORT_CORS)
            handler = self._routes.get((request.method, request.host, request.path)) or self._routes.get(
                (request.method, None, request.path)
            )
        if handler is None:
            return Reply(404, b"not found", "text/plain")
        try:
            return handler(request)
        except Exception as error:  # a faulty script shows as a 500 and in the record
            return Reply(500, f"handler failed: {error!r}".encode(), "text/plain")
