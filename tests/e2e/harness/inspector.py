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


class PageScriptError(Exception):
    """An expression evaluated in a page threw."""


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


class _NotSent(ConnectionError):
    """The connection ended before the expression was sent: trying again is safe."""


def evaluate(port: int, target: PageTarget, expression: str, timeout: float = 10) -> Any:
    """The JSON value of expression evaluated in the page's main frame (None for undefined)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return _evaluate_once(port, target, expression, deadline)
        except _NotSent:
            # The inspector now and then drops a fresh connection while it tears down the
            # one before; the expression never ran, so it is sent again.
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.1)


def _evaluate_once(port: int, target: PageTarget, expression: str, deadline: float) -> Any:
    timeout = max(0.1, deadline - time.monotonic())
    ws = _WebSocket(port, target.socket_path, timeout)
    try:
        page_id = None
        call_id = 1
        sent = False
        while True:
            ws.sock.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(ws.receive())
            except TimeoutError:
                raise TimeoutError(f"inspector gave no answer for {expression!r}") from None
            except ConnectionError as error:
                if not sent:
                    raise _NotSent(str(error)) from error
                raise
            method = message.get("method")
            params = message.get("params", {})
            # The page's current inner target: a navigation to another site may swap it.
            if method == "Target.targetCreated" and params.get("targetInfo", {}).get("type") == "page":
                page_id = params["targetInfo"]["targetId"]
                if not sent:
                    inner = {"id": call_id, "method": "Runtime.evaluate",
                             "params": {"expression": expression, "returnByValue": True}}
                    ws.send(json.dumps({"id": 1000 + call_id, "method": "Target.sendMessageToTarget",
                                        "params": {"targetId": page_id, "message": json.dumps(inner)}}))
                    sent = True
            elif method == "Target.dispatchMessageFromTarget" and params.get("targetId") == page_id:
                inner = json.loads(params["message"])
                if inner.get("id") != call_id:
                    continue
                if "error" in inner:
                    raise PageScriptError(inner["error"].get("message", str(inner["error"])))
                result = inner["result"]
                if result.get("wasThrown"):
                    raise PageScriptError(result["result"].get("description", "exception"))
                return result["result"].get("value")
            elif "error" in message:
                raise PageScriptError(message["error"].get("message", str(message["error"])))
    finally:
        ws.close()
