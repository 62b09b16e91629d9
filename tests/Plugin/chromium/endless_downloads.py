#!/usr/bin/env python3
"""Downloads that never finish, for the browser plug-in's tests.

Binds a free port of 127.0.0.1, prints it on its first line and runs until
it is ended. GET /<name> answers an attachment <name> of 50 MiB: the head
and 64 KiB at once, then nothing more until the client goes away.
"""
import http.server
import select
import socketserver


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(50 * 1024 * 1024))
        self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
        self.end_headers()
        self.wfile.write(b"z" * 65536)
        self.wfile.flush()
        # Readable again only when the client closed its end (or after ten
        # minutes, so that nothing is left behind).
        select.select([self.connection], [], [], 600)
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
