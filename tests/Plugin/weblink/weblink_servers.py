#!/usr/bin/env python3
"""Loopback servers for the HTTP client plug-in's script runs.

Usage: weblink_servers.py CERT KEY
Binds three servers on free ports of 127.0.0.1 and prints "HTTP RAW TLS"
(their ports) on its first line; runs until it is ended.

HTTP (and TLS, the same paths over https with CERT and KEY):
  /echo            "METHOD PATH", the request headers and the body
  /upload          the body's size and text, gunzipped when it came gzip-encoded
  /gzip            a gzip-encoded answer
  /redirect/<n>    n redirects, then "arrived"
  /loop            redirects to itself
  /tohttp?PORT     redirects to http://127.0.0.1:PORT/echo
  /stall/<ms>      waits ms before it answers
  /latin1          bytes that are not UTF-8
  /zero            a body with a zero byte inside
  /status/<code>   that status, reason "Custom Reason"
  /auth-basic      401 asking for Basic; with an Authorization header, its scheme
  /auth-ntlm       the same asking for NTLM
A request through a proxy (absolute form) is echoed with its whole target.

RAW: reads one request (head and Content-Length body) and answers the
scripted bytes of its path (see SCRIPTS); any other path is answered with
the request's exact bytes as the body.
"""
import gzip
import http.server
import socket
import socketserver
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, data, headers=(), reason=None):
        self.send_response(code, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def handle_any(self):
        path = self.path
        if path.startswith("http://") or path.startswith("https://"):
            # Through a proxy: show the whole target.
            self.answer(200, ("proxied %s %s\n" % (self.command, path)).encode())
            return
        data = self.body()
        if path == "/echo":
            text = "%s %s\n" % (self.command, path)
            for name, value in self.headers.items():
                text += "%s: %s\n" % (name, value)
            text += "body: " + data.decode("utf-8", "replace")
            self.answer(200, text.encode(), [("Content-Type", "text/plain")])
        elif path == "/upload":
            coding = self.headers.get("Content-Encoding")
            if coding == "gzip":
                data = gzip.decompress(data)
            text = "%d bytes%s: %s" % (len(data), " (gzip)" if coding == "gzip" else "",
                                        data.decode("utf-8", "replace"))
            self.answer(200, text.encode())
        elif path == "/gzip":
            packed = gzip.compress(("compressed answer, " * 2000 + "end").encode())
            self.answer(200, packed, [("Content-Encoding", "gzip")])
        elif path.startswith("/redirect/"):
            n = int(path[10:])
            if n > 0:
                self.answer(302, b"", [("Location", "/redirect/%d" % (n - 1))])
            else:
                self.answer(200, b"arrived")
        elif path == "/loop":
            self.answer(302, b"", [("Location", "/loop")])
        elif path.startswith("/tohttp?"):
            self.answer(302, b"", [("Location", "http://127.0.0.1:%s/echo" % path[8:])])
        elif path.startswith("/stall/"):
            time.sleep(int(path[7:]) / 1000.0)
            self.answer(200, b"late")
        elif path == "/latin1":
            self.answer(200, b"caf\xe9 cr\xe8me \x80")
        elif path == "/zero":
            self.answer(200, b"before\x00after")
        elif path == "/auth-basic" or path == "/auth-ntlm":
            # Offers one scheme; tells which credentials came, if any.
            given = self.headers.get("Authorization")
            if given:
                self.answer(200, ("credentials by %s" % given.split(" ")[0]).encode())
            else:
                scheme = "Basic realm=\"test\"" if path == "/auth-basic" else "NTLM"
                self.answer(401, b"", [("WWW-Authenticate", scheme)])
        elif path.startswith("/status/"):
            self.answer(int(path[8:]), b"status body", reason="Custom Reason")
        else:
            self.answer(404, b"not here")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "5")
        self.end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (a time-out test) is no failure here


# The raw server's answers: a list of byte pieces, sent with a pause of
# 0.15 s between them; "close" ends the connection there, "wait N" pauses N s.
SCRIPTS = {
    "/split": [b"HTTP/1.1 2", b"00 OK\r\nContent-Le", b"ngth: 11\r\nX-Part: yes\r\n\r\nhello",
               b" world"],
    "/chunked": [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"],
    "/chunked-split": [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi",
                       b"ki\r\n5\r\npedia\r\n", b"E\r\n in\r\n\r\nchunks.\r\n", b"0\r\n\r\n"],
    "/chunked-garbage": [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n"],
    "/chunked-huge": [b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      b"ffffffffffffffffffff\r\nhello\r\n"],
    "/zero-length": [b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"],
    "/close-body": [b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil ", b"the end",
                    "close"],
    "/404": [b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nno"],
    "/garbage-status": [b"FOO 200 OK\r\nContent-Length: 2\r\n\r\nok"],
    "/long-status": [b"HTTP/1.1 200 " + b"x" * 70 + b"\r\nContent-Length: 2\r\n\r\nok"],
    "/headers": [b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A: first\r\n"
                 b"X-A: second\r\nBad line without colon\r\n  X-Spaced  :  padded value  \r\n"
                 b"Content-Length: 4\r\n\r\nbody"],
    "/stall": ["wait 3", "close"],
    "/early-close": ["close"],
    "/delayed": ["wait 0.5", b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nlater"],
}


class RawHandler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(10)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                piece = conn.recv(65536)
                if not piece:
                    return
                data += piece
            head, _, rest = data.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            while len(rest) < length:
                piece = conn.recv(65536)
                if not piece:
                    break
                rest += piece
                data += piece
            parts = head.split(b" ")
            path = parts[1].decode("latin-1") if len(parts) > 1 else ""
            if path not in SCRIPTS:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data) + data)
                time.sleep(0.5)
                return
            pieces = SCRIPTS[path]
            for i, piece in enumerate(pieces):
                if piece == "close":
                    # A full close at once: between the handler's shutdown and
                    # close, a client's send would be taken in without the
                    # reset a closed peer answers with.
                    conn.close()
                    return
                if isinstance(piece, str) and piece.startswith("wait "):
                    time.sleep(float(piece[5:]))
                    continue
                if i:
                    time.sleep(0.15)
                conn.sendall(piece)
            # Keep the connection open a while, as a keep-alive server does.
            time.sleep(1.0)
        except OSError:
            pass


class RawServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    http_server = Server(("127.0.0.1", 0), Handler)
    raw_server = RawServer(("127.0.0.1", 0), RawHandler)
    tls_server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    tls_server.socket = context.wrap_socket(tls_server.socket, server_side=True)
    for server in (http_server, raw_server, tls_server):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("%d %d %d" % (http_server.server_address[1], raw_server.server_address[1],
                        tls_server.server_address[1]), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
