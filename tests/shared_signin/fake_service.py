#!/usr/bin/env python3
"""A scripted stand-in for the online service's sign-in API, over real TLS on loopback.

Usage: fake_service.py DIR
Makes a test CA and a server certificate for 127.0.0.1 in DIR (DIR/ca.pem is the CA to trust),
listens on a free loopback port and prints that port on one line.
Each request is appended to DIR/requests.jsonl. The reply for a path comes from DIR/plan.json,
an object keyed by path whose values may hold:
  status (int), body (text), stall_head (seconds before anything is sent),
  stall_body (seconds to pause after the first body_prefix bytes of the body),
  await_close (after the head, wait up to 5 s for the client to close and record whether it
  did in DIR/events.jsonl before sending the body).
"""
import http.server
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time

DIR = sys.argv[1]
LOG_LOCK = threading.Lock()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates():
    ca_key, ca = os.path.join(DIR, "ca.key"), os.path.join(DIR, "ca.pem")
    key, csr, cert = (os.path.join(DIR, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(DIR, "server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
            "-days", "2", "-subj", "/CN=sign-in test CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


def append(name, entry):
    with LOG_LOCK, open(os.path.join(DIR, name), "a") as f:
        f.write(json.dumps(entry) + "\n")


def plan_for(path):
    try:
        with open(os.path.join(DIR, "plan.json")) as f:
            plans = json.load(f)
    except (OSError, ValueError):
        plans = {}
    return plans.get(path, {"status": 200, "body": "{}"})


def peer_closed(sock, seconds):
    """True when the client closes the connection within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        readable, _, _ = select.select([sock], [], [], 0.1)
        if not readable:
            continue
        try:
            if sock.recv(1) == b"":
                return True
        except (ssl.SSLError, OSError):
            return True
    return False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        append("requests.jsonl", {
            "method": "POST",
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        })
        plan = plan_for(self.path)
        time.sleep(plan.get("stall_head", 0))
        reply = plan.get("body", "").encode()
        self.send_response(plan.get("status", 200))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.flush()
        if plan.get("await_close"):
            closed = peer_closed(self.connection, 5)
            append("events.jsonl", {"path": self.path, "closed_before_body": closed})
            if closed:
                self.close_connection = True
                return
        prefix = plan.get("body_prefix", len(reply))
        try:
            self.wfile.write(reply[:prefix])
            self.wfile.flush()
            time.sleep(plan.get("stall_body", 0))
            self.wfile.write(reply[prefix:])
            self.wfile.flush()
        except OSError:
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # handshakes refused by untrusting clients are expected here


def main():
    cert, key = make_certificates()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
