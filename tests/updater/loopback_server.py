#!/usr/bin/env python3
"""A loopback HTTP server for the updater's tests.

Usage: loopback_server.py ROOT [CERT KEY]
Binds 127.0.0.1 on a free port and prints the port on its first line; with
a certificate and its key it speaks https.
Every request is appended to ROOT/requests.log as "METHOD PATH".

  GET  /<name>                   the file ROOT/<name>
  GET  /redirect/<n>/<name>      n redirects, then /<name>
  GET  /loop                     redirects to itself
  GET  /status/<code>            an empty answer with that status
  GET  /nolength/<name>          the file without Content-Length
  GET  /gate/<name>              the first half of the file; the rest once
                                 ROOT/<name>.go exists, never when the client
                                 goes first
  GET  /cut/<name>               half the file, then the connection closes
  GET  /retry/<name>             ROOT/<name>.bad without a query, else ROOT/<name>
  POST /post                     stores the body in ROOT/posted.bin and the
                                 headers in ROOT/posted.headers; answers
                                 ROOT/answer.bin
  POST /status/<code>            that status
  POST /hang                     reads the body and never answers
A request in absolute form (through a proxy) is served by its path.
"""
import http.server
import os
import select
import socket
import sys
import time
import urllib.parse

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.command, self.path))

    def target(self):
        url = urllib.parse.urlsplit(self.path)
        return url.path, url.query

    def send_bytes(self, code, data, length=True):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(data)

    def file_bytes(self, name):
        path = os.path.join(ROOT, name)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        self.record()
        path, query = self.target()
        parts = [p for p in path.split("/") if p]
        if parts[:1] == ["redirect"] and len(parts) == 3 and int(parts[1]) > 0:
            n = int(parts[1])
            where = "/redirect/%d/%s" % (n - 1, parts[2]) if n > 1 else "/" + parts[2]
            return self.redirect(where)
        if parts == ["loop"]:
            return self.redirect("/loop")
        if parts[:1] == ["status"] and len(parts) == 2:
            return self.send_bytes(int(parts[1]), b"")
        name = "/".join(parts[1:]) if parts[:1] in (["nolength"], ["gate"], ["retry"], ["cut"]) else "/".join(parts)
        if parts[:1] == ["retry"] and not query:
            name += ".bad"
        data = self.file_bytes(name)
        if data is None:
            return self.send_bytes(404, b"")
        if parts[:1] == ["cut"]:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if parts[:1] == ["gate"]:
            return self.send_gated(data, os.path.join(ROOT, name + ".go"))
        if parts[:1] == ["nolength"]:
            return self.send_bytes(200, data, length=False)
        self.send_bytes(200, data)

    def send_gated(self, data, gate):
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        # The test opens the gate once it has seen what it waits for; a
        # client that stops first closes its end, and the answer ends too.
        deadline = time.monotonic() + 120
        while not os.path.exists(gate):
            readable, _, _ = select.select([self.connection], [], [], 0.02)
            try:
                gone = bool(readable) and not self.connection.recv(1, socket.MSG_PEEK)
            except OSError:
                gone = True
            if gone or time.monotonic() > deadline:
                self.close_connection = True
                return
        self.wfile.write(data[len(data) // 2:])
        self.wfile.flush()

    def redirect(self, where):
        self.send_response(302)
        self.send_header("Location", where)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        self.record()
        path, _ = self.target()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        parts = [p for p in path.split("/") if p]
        if parts[:1] == ["status"] and len(parts) == 2:
            return self.send_bytes(int(parts[1]), b"")
        if parts == ["hang"]:
            time.sleep(60)
            return
        with open(os.path.join(ROOT, "posted.bin"), "wb") as f:
            f.write(body)
        with open(os.path.join(ROOT, "posted.headers"), "w") as f:
            f.write(str(self.headers))
        self.send_bytes(200, self.file_bytes("answer.bin") or b"")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) == 4:
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
