#!/usr/bin/python3
"""Static file server for tests, bound to 127.0.0.1 only.

Usage: loopback_server.py ROOT [--slow] [--rate BYTES_PER_SECOND]
                          [--cookie NAME=VALUE] [--fail PATH=COUNT]...
                          [--served-log FILE] [--drop PATH]...

Prints the port it listens on as one line on standard output, then serves
ROOT until standard input reaches end of file (the test process closed its
end or died) or the process is signalled. Supports GET and HEAD, single byte
ranges (bytes=a-b, a-, -n) with 206 and 416, and with --slow sends bodies in
64 KiB pieces 50 ms apart so a client can be stopped half-way. With --rate,
each connection sends its bodies at no more than that many bytes a second,
as a server that limits every connection does; several connections together
get that much each. With --cookie, only a request whose Cookie header
carries NAME=VALUE is served; any other gets 403 and a sign-in page, as a
site does for a visitor who is not signed in. With --fail, the first COUNT
GET requests for PATH (relative to ROOT; COUNT "always" for every one) get
500, as an overloaded server answers. With --drop, a GET for PATH gets its
headers and half its body, and then the connection closes, as a connection
that breaks half-way. With --served-log, every piece of a
body sent is written to FILE as one line "MONOTONIC_SECONDS BYTES PORT" (the
clock of CLOCK_MONOTONIC; the client's port names the connection), so that
a test can tell how fast the bytes went and over how many connections.
"""

import http.server
import math
import os
import posixpath
import socket
import sys
import threading
import time
import urllib.parse

CONTENT_TYPES = {
    ".mp4": "video/mp4",
    ".m4v": "video/mp4",
    ".m4a": "audio/mp4",
    ".m4s": "video/iso.segment",
    ".m3u8": "application/vnd.apple.mpegurl",
    ".ts": "video/mp2t",
    ".mpd": "application/dash+xml",
    ".mkv": "video/x-matroska",
    ".webm": "video/webm",
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".json": "application/json",
    ".txt": "text/plain; charset=utf-8",
    ".vtt": "text/vtt; charset=utf-8",
    ".jpg": "image/jpeg",
}

SIGN_IN_PAGE = """<!DOCTYPE html>
<html><head><title>Sign in</title></head>
<body><p>Sign in to watch this video.</p></body></html>
"""

PIECE = 64 * 1024
PAUSE = 0.05
COPY_CHUNK = 256 * 1024
# Pieces of a rate-limited body: small enough that the rate holds over a
# fraction of a second, large enough to cost little.
RATE_PIECE = 32 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "LoopbackServer"

    def log_message(self, format, *args):  # noqa: A002 - name fixed by the base class
        pass

    def setup(self):
        super().setup()
        # One handler serves one connection: the moment its next piece may
        # leave, under --rate.
        self.next_send = 0.0

    def do_GET(self):
        if self.server.fails(self.relative_path()):
            self.send_plain(500, "server error\n", True)
            return
        self.respond(send_body=True)

    def do_HEAD(self):
        self.respond(send_body=False)

    def relative_path(self):
        path = urllib.parse.urlsplit(self.path).path
        path = posixpath.normpath(urllib.parse.unquote(path))
        return "/".join(p for p in path.split("/") if p not in ("", ".", ".."))

    def local_path(self):
        full = os.path.join(self.server.root, *self.relative_path().split("/"))
        if os.path.isdir(full):
            full = os.path.join(full, "index.html")
        return full

    def send_plain(self, code, text, send_body, extra=()):
        body = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def signed_in(self):
        wanted = self.server.cookie
        if wanted is None:
            return True
        for header in self.headers.get_all("Cookie") or ():
            if wanted in (pair.strip() for pair in header.split(";")):
                return True
        return False

    def send_sign_in_page(self, send_body):
        body = SIGN_IN_PAGE.encode("utf-8")
        self.send_response(403)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def respond(self, send_body):
        if not self.signed_in():
            self.send_sign_in_page(send_body)
            return
        full = self.local_path()
        try:
            f = open(full, "rb")
        except OSError:
            self.send_plain(404, "not found\n", send_body)
            return
        with f:
            size = os.fstat(f.fileno()).st_size
            byte_range = parse_range(self.headers.get("Range"), size)
            if byte_range == "unsatisfiable":
                self.send_plain(416, "range not satisfiable\n", send_body,
                                [("Content-Range", "bytes */%d" % size)])
                return
            ext = os.path.splitext(full)[1].lower()
            ctype = CONTENT_TYPES.get(ext, "application/octet-stream")
            if byte_range is None:
                start, end = 0, size - 1
                self.send_response(200)
            else:
                start, end = byte_range
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
            length = end - start + 1 if size > 0 else 0
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(length))
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Last-Modified", self.date_time_string(int(os.fstat(f.fileno()).st_mtime)))
            self.end_headers()
            if send_body and length > 0:
                f.seek(start)
                if self.relative_path() in self.server.drops:
                    # Half the announced body, then the connection goes.
                    self.copy_body(f, length // 2)
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.copy_body(f, length)

    def copy_body(self, f, remaining):
        slow = self.server.slow
        rate = self.server.rate
        chunk = PIECE if slow else RATE_PIECE if rate else COPY_CHUNK
        while remaining > 0:
            data = f.read(min(chunk, remaining))
            if not data:
                break
            if rate:
                # Each piece leaves when the connection's rate allows it; a
                # connection that waited between requests gains no credit.
                now = time.monotonic()
                if self.next_send > now:
                    time.sleep(self.next_send - now)
                self.next_send = max(now, self.next_send) + len(data) / rate
            self.wfile.write(data)
            self.wfile.flush()
            self.server.served(len(data), self.client_address[1])
            remaining -= len(data)
            if slow and remaining > 0:
                time.sleep(PAUSE)


def parse_range(header, size):
    """Returns None (whole file), (start, end) inclusive, or "unsatisfiable".

    Only a single range is honoured; a header that cannot be read is ignored,
    as HTTP allows.
    """
    if not header:
        return None
    header = header.strip()
    if not header.startswith("bytes="):
        return None
    wanted = header[len("bytes="):].strip()
    if "," in wanted or "-" not in wanted:
        return None
    first, last = (s.strip() for s in wanted.split("-", 1))
    try:
        if first == "":
            if last == "":
                return None
            suffix = int(last)
            if suffix <= 0 or size == 0:
                return "unsatisfiable"
            return (max(0, size - suffix), size - 1)
        start = int(first)
        end = int(last) if last != "" else size - 1
    except ValueError:
        return None
    if start >= size:
        return "unsatisfiable"
    if end < start:
        return None
    return (start, min(end, size - 1))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.lock = threading.Lock()
        self.failures = {}  # relative path -> failures left (math.inf: always)
        self.served_log = None

    def fails(self, relative):
        with self.lock:
            left = self.failures.get(relative, 0)
            if left <= 0:
                return False
            self.failures[relative] = left - 1
            return True

    def served(self, size, connection):
        if self.served_log is None:
            return
        with self.lock:
            self.served_log.write("%.6f %d %d\n" % (time.monotonic(), size, connection))

    def handle_error(self, request, client_address):
        # Clients that hang up half-way (a cancelled download, yt-dlp
        # probing a response it does not need) are normal here.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, socket.timeout, TimeoutError)):
            return
        super().handle_error(request, client_address)


def watch_stdin(server):
    # The test process keeps the write end of our standard input; when it
    # closes it, on purpose or by dying, read() returns end of file.
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    os._exit(0)


USAGE = ("usage: loopback_server.py ROOT [--slow] [--rate BYTES_PER_SECOND] "
         "[--cookie NAME=VALUE] [--fail PATH=COUNT]... [--served-log FILE]\n")


def take_values(args, option):
    """Removes every "option value" pair from args; returns the values
    (None for an option without its value)."""
    values = []
    while option in args:
        at = args.index(option)
        values.append(args[at + 1] if at + 1 < len(args) else None)
        del args[at:at + 2]
    return values


def main():
    args = sys.argv[1:]
    slow = "--slow" in args
    args = [a for a in args if a != "--slow"]
    cookies = take_values(args, "--cookie")
    rates = take_values(args, "--rate")
    fails = take_values(args, "--fail")
    logs = take_values(args, "--served-log")
    drops = take_values(args, "--drop")
    cookie = cookies[-1] if cookies else None
    failures = {}
    try:
        rate = float(rates[-1]) if rates else 0.0
        for fail in fails:
            path, count = fail.rsplit("=", 1)
            failures[path.strip("/")] = math.inf if count == "always" else int(count)
    except (AttributeError, TypeError, ValueError):
        rate = -1.0
    if (len(args) != 1 or cookie == "" or (cookie is not None and "=" not in cookie)
            or None in cookies or None in logs or rate < 0 or not math.isfinite(rate)):
        sys.stderr.write(USAGE)
        return 2
    server = Server(("127.0.0.1", 0), Handler)
    server.root = os.path.abspath(args[0])
    server.slow = slow
    server.rate = rate
    server.cookie = cookie
    server.failures = failures
    server.drops = {d.strip("/") for d in drops if d}
    if logs:
        server.served_log = open(logs[-1], "a", buffering=1, encoding="ascii")
    threading.Thread(target=watch_stdin, args=(server,), daemon=True).start()
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever(poll_interval=0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
