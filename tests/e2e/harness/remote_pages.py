"""Reading a running program's pages through the webview's own remote inspector.

With WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT in its environment (Program(inspect=True)), the
webview lists its pages on http://127.0.0.1:PORT/ and speaks its inspector protocol over a
WebSocket per page. This module reads the list and evaluates expressions in a page: enough to
see a page that cannot report by itself (the application's own local page, an error page).
Nothing of the program is changed for it; the inspector is part of the webview.
"""

from __future__ import annotations

import base64
import dataclasses
import html
import json
import os
import re
import socket
import struct
import time
import urllib.request
from typing import Any


@dataclasses.dataclass(frozen=True)
class PageTarget:
    title: str
    url: str
    socket_path: str  # the page's inspector WebSocket, e.g. "/socket/1/1/WebPage"


class PageScriptError(RuntimeError):
    """An expression evaluated in a page threw, or the inspector refused it."""


_ROW = re.compile(
    r'<div class="targetname">(.*?)</div><div class="targeturl">(.*?)</div>.*?'
    r"'(/socket/\d+/\d+/\w+)'",
    re.S,
)


def list_targets(port: int) -> list[PageTarget]:
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
        text = reply.read().decode("utf-8", "replace")
    return [PageTarget(html.unescape(n), html.unescape(u), p) for n, u, p in _ROW.findall(text)]


class _WebSocket:
    """The client side of RFC 6455, text messages only: all the inspector needs."""

    def __init__(self, port: int, path: str, timeout: float):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self._exact(1)
        status = head.split(b"\r\n", 1)[0]
        if b" 101 " not in status:
            raise ConnectionError(f"inspector refused the WebSocket: {status.decode(errors='replace')}")

    def close(self) -> None:
        try:  # a close frame first, so the inspector ends its side in order
            self.sock.sendall(struct.pack(">BB", 0x88, 0x80) + os.urandom(4))
        except OSError:
            pass
        self.sock.close()

    def _exact(self, n: int) -> bytes:
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("inspector closed the connection")
            data += chunk
        return data

    def send(self, text: str) -> None:
        data = text.encode("utf-8")
        mask = os.urandom(4)
        if len(data) < 126:
            header = struct.pack(">BB", 0x81, 0x80 | len(data))
        elif len(data) < 1 << 16:
            header = struct.pack(">BBH", 0x81, 0x80 | 126, len(data))
        else:
            header = struct.pack(">BBQ", 0x81, 0x80 | 127, len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self) -> str:
        message = b""
        while True:
            first, second = self._exact(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._exact(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._exact(8))[0]
            mask = self._exact(4) if second & 0x80 else None
            data = self._exact(length)
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("inspector closed the connection")
            if opcode in (0x9, 0xA):  # ping, pong
                continue
            message += data
            if first & 0x80:
                return message.decode("utf-8", "replace")


class PageInspector:
    """One inspector connection to a page: a PageTarget, or the index-th listed page. Keep one
    for many evaluations; the webview copes badly with connections opened in quick turns."""

    def __init__(self, port: int, page: "PageTarget | int" = 0, timeout: float = 10):
        self.timeout = timeout
        self._next_id = 1
        self._page_id: str | None = None
        deadline = time.monotonic() + timeout
        while True:
            target = page if isinstance(page, PageTarget) else list_targets(port)[page]
            self._ws = _WebSocket(port, target.socket_path, timeout)
            try:
                # The first message names the page's inner target, to which calls are sent.
                while self._page_id is None:
                    self._ws.sock.settimeout(max(0.1, deadline - time.monotonic()))
                    self._handle(json.loads(self._ws.receive()))
                return
            except ConnectionError:
                # Now and then the inspector drops a fresh connection while it tears down the
                # one before; nothing was sent on it yet, so connecting again is safe.
                self._ws.close()
                if time.monotonic() >= deadline:
                    raise
                time.sleep(0.1)
            except TimeoutError:
                self._ws.close()
                raise TimeoutError("the inspector named no page target") from None

    def __enter__(self) -> "PageInspector":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        self._ws.close()

    def _handle(self, message: dict) -> None:
        # A navigation to another site may swap the page's inner target.
        if message.get("method") == "Target.targetCreated":
            info = message.get("params", {}).get("targetInfo", {})
            if info.get("type") == "page":
                self._page_id = info["targetId"]

    def evaluate(self, expression: str) -> Any:
        """The JSON value of expression in the page's main frame (None for undefined)."""
        call_id = self._next_id
        self._next_id += 1
        inner = {"id": call_id, "method": "Runtime.evaluate",
                 "params": {"expression": expression, "returnByValue": True}}
        self._ws.send(json.dumps({"id": 100000 + call_id, "method": "Target.sendMessageToTarget",
                                  "params": {"targetId": self._page_id, "message": json.dumps(inner)}}))
        deadline = time.monotonic() + self.timeout
        while True:
            self._ws.sock.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(self._ws.receive())
            except TimeoutError:
                raise TimeoutError(f"inspector gave no answer for {expression!r}") from None
            self._handle(message)
            if "error" in message:
                raise PageScriptError(message["error"].get("message", str(message["error"])))
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") != call_id:
                continue
            if "error" in reply:
                raise PageScriptError(reply["error"].get("message", str(reply["error"])))
            result = reply["result"]
            if result.get("wasThrown"):
                raise PageScriptError(result["result"].get("description", "exception"))
            return result["result"].get("value")
