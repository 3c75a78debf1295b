#!/usr/bin/env python3
"""A loopback HTTPS server for the usage report tests.

usage: https_server.py CERT KEY LOG MODE
MODE: ok (200), error (500), redirect (302 to /followed on the same server) or
silent (accepts, reads the request, never answers); or file:PATH, the mode
read from that file at each request.
Prints the port it listens on (127.0.0.1), then logs one JSON line per request
to LOG: method, path, query, user_agent (and for a POST: body, signature, the
X-Corvana-Signature header).
"""
import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse

cert, key, log_path, mode = sys.argv[1:5]


def current_mode():
    if mode.startswith("file:"):
        with open(mode[5:]) as f:
            return f.read().strip()
    return mode


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.answer({"body": body.decode("utf-8", "replace"),
                     "signature": self.headers.get("X-Corvana-Signature", ""),
                     "content_type": self.headers.get("Content-Type", "")})

    def do_GET(self):
        self.answer({})

    def answer(self, extra):
        mode = current_mode()
        url = urllib.parse.urlsplit(self.path)
        with open(log_path, "a") as log:
            log.write(json.dumps(dict({"method": self.command, "path": url.path, "query": url.query,
                                       "user_agent": self.headers.get("User-Agent", "")}, **extra)) + "\n")
        if mode == "silent":
            time.sleep(3600)
            return
        body = b"thanks" if mode == "ok" else b"broken"
        status = {"ok": 200, "redirect": 302}.get(mode, 500)
        self.send_response(status)
        if mode == "redirect":
            self.send_header("Location", "/followed")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
