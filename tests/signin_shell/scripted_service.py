#!/usr/bin/env python3
"""A stand-in for the service's sign-in API on loopback, for the sign-in flow tests.

Usage: scripted_service.py SCRIPT.json LOG.jsonl
SCRIPT maps a request path to a list of replies {"status": N, "body": "..."}, used in turn (the
last one repeats). Every request is appended to LOG as one JSON line. The chosen port is
printed on standard output once the server listens.
"""
import http.server
import json
import sys

script_path, log_path = sys.argv[1], sys.argv[2]
with open(script_path, encoding="utf-8") as f:
    script = json.load(f)
served = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({
                "path": self.path,
                "body": body,
                "authorization": self.headers.get("Authorization"),
                "user_agent": self.headers.get("User-Agent"),
                "content_type": self.headers.get("Content-Type"),
            }) + "\n")
        replies = script.get(self.path, [{"status": 404, "body": ""}])
        n = served.get(self.path, 0)
        served[self.path] = n + 1
        reply = replies[min(n, len(replies) - 1)]
        data = reply.get("body", "").encode("utf-8")
        self.send_response(reply["status"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
