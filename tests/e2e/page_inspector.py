"""Evaluates script in a page of the program through the webview's own remote inspector
(the program runs with WEBKIT_INSPECTOR_HTTP_SERVER, see Program(inspect=True)). Used where a
page cannot report for itself, such as the offline page, which the program writes itself.

A small WebSocket client (RFC 6455, text frames only) speaks the inspector protocol; a WebPage
target forwards messages to its page target through Target.sendMessageToTarget.
"""

from __future__ import annotations

import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request
from typing import Any


class _WebSocket:
    def __init__(self, host: str, port: int, path: str, timeout: float = 10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("inspector closed the handshake")
            head += chunk
        status, _, rest = head.partition(b"\r\n\r\n")
        if b" 101 " not in status.split(b"\r\n")[0]:
            raise ConnectionError(f"inspector refused the socket: {status[:200]!r}")
        self.buffer = rest

    def _read(self, n: int) -> bytes:
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("inspector closed the socket")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def send(self, text: str) -> None:
        data = text.encode("utf-8")
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self) -> str:
        message = b""
        while True:
            b0, b1 = self._read(2)
            length = b1 & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if b1 & 0x80 else None
            payload = self._read(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = b0 & 0x0F
            if opcode == 0x8:
                raise ConnectionError("inspector closed the socket")
            if opcode in (0x9, 0xA):
                continue  # ping and pong carry nothing for us
            message += payload
            if b0 & 0x80:
                return message.decode("utf-8", "replace")

    def close(self) -> None:
        self.sock.close()


def listed_sockets(port: int) -> list[str]:
    """The inspector socket path of every listed page, in the listing's order (the order of
    Program.pages())."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
        listing = reply.read().decode("utf-8", "replace")
    return re.findall(r"/socket/\d+/\d+/WebPage", listing)


class PageInspector:
    """One inspector connection to the index-th listed page. The webview serves one connection
    per page and run well, so connect once, after the page of interest is shown."""

    def __init__(self, port: int, index: int = 0, timeout: float = 10):
        self.ws = _WebSocket("127.0.0.1", port, listed_sockets(port)[index], timeout)
        self.timeout = timeout
        self.next_id = 1
        self.page_target: str | None = None
        deadline = time.monotonic() + timeout
        while self.page_target is None:
            if time.monotonic() > deadline:
                raise TimeoutError("the inspector named no page target")
            self._handle(json.loads(self.ws.receive()))

    def _handle(self, message: dict[str, Any]) -> None:
        if message.get("method") == "Target.targetCreated":
            info = message["params"]["targetInfo"]
            if info.get("type") == "page":
                self.page_target = info["targetId"]

    def evaluate(self, expression: str) -> Any:
        """The value of `expression` in the page (JSON-serialisable values only)."""
        inner_id = self.next_id
        self.next_id += 1
        inner = {"id": inner_id, "method": "Runtime.evaluate",
                 "params": {"expression": expression, "returnByValue": True}}
        self.ws.send(json.dumps({"id": 100000 + inner_id, "method": "Target.sendMessageToTarget",
                                 "params": {"targetId": self.page_target, "message": json.dumps(inner)}}))
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            message = json.loads(self.ws.receive())
            self._handle(message)
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") != inner_id:
                continue
            if "error" in reply:
                raise RuntimeError(f"inspector error: {reply['error']}")
            result = reply["result"]
            if result.get("wasThrown"):
                raise RuntimeError(f"script threw: {result['result']}")
            return result["result"].get("value")
        raise TimeoutError(f"no answer to {expression!r}")

    def close(self) -> None:
        self.ws.close()
