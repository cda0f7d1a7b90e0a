#!/usr/bin/env python3
"""HTTPS server for the download tests, on localhost only.

Paths (sizes in bytes; bodies are the repeating test pattern, see pattern()):
  /blob/N            200 with Content-Length
  /chunked/N         200, chunked, no Content-Length
  /drop/N/AT         announces N bytes, sends AT of them, then drops the connection
  /redirect/PATH     302 to /PATH
  /files/NAME        the file NAME from the folder in CV_HTTPS_FILES, with Content-Length;
                     while NAME.drop exists there, half of it and then the connection drops;
                     while NAME.hold exists, half of it, then the rest once NAME.hold is gone
                     (waits at most two minutes)
  /repos/OWNER/NAME/releases?per_page=10
                     a release listing: the file releases_OWNER_NAME.json from that folder;
                     each such request is logged as a line "OWNER/NAME" in requests.log there
  /fault/KEY/PLAN/blob/N, /fault/KEY/PLAN/files/NAME
                     the same bodies with faults on request, for resume and retry tests:
                     Range and If-Range are honoured (206 from the asked byte, 416 past the
                     end, 200 when If-Range does not match), with an ETag and a Last-Modified.
                     PLAN is steps separated by ",": the n-th request of that path takes the
                     n-th step, the last one repeats. A step is
                       ok           serve
                       drop=X       serve up to byte X of the file, then drop the connection
                       stall=X      serve up to byte X, then send nothing more (a dead network)
                       status=C     answer C with no body
                       whole        ignore Range: 200 with the whole file
                       range[=F]    honour Range but ignore If-Range (206 whatever the validator);
                                    with F, serve from byte F whatever was asked
                       longer=N     as range, with a file N bytes longer than asked for
                       trickle=R[:X] serve R bytes a second in pieces of R/8 bytes; with X,
                                    fall silent at byte X (a slow link, then a dead one)
                       dead         send the headers, then nothing (stall at the first byte)
                       hang         answer nothing at all (logged as status 0)
                     and may end in @TAG: the file's version from then on (default A). Its
                     ETag is "TAG" (a tag beginning with "w" gives the weak W/"TAG", which
                     cannot validate a range); a blob's version TAG is the pattern moved
                     by ord(last letter of TAG) - ord("A") bytes. TAG~OLD serves version TAG
                     under the ETag and Last-Modified of OLD: a server that changed the
                     file and not its validator. X is a byte offset, or a
                     fraction of the file when it holds a "." (0.5: half).
  /faultlog/KEY      one line per request under /fault/KEY/: "STATUS FIRST SENT" (the first
                     byte served and the body bytes sent)
  anything else      404

usage: server.py CERT KEY PORT_FILE
Writes the port it listens on to PORT_FILE once it is ready.
"""
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 65536


def pattern():
    # The same 64 KiB block the tests regenerate: printable, byte j = 33 + (j * 7 + (j >> 8)) % 94.
    return bytes(33 + (j * 7 + (j >> 8)) % 94 for j in range(BLOCK))


PATTERN = pattern()
LOG_LOCK = threading.Lock()
FAULT_LOCK = threading.Lock()
FAULT_COUNTS = {}  # path -> requests so far
FAULT_LOG = {}     # key -> ["STATUS FIRST SENT", ...]
FAULT_TAGS = {}    # path -> the file's current version


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def body(self, n):
        sent = 0
        while sent < n:
            k = min(BLOCK, n - sent)
            yield PATTERN[:k]
            sent += k

    def send_file(self, path):
        with open(path, "rb") as f:
            data = f.read()
        drop = os.path.exists(path + ".drop")
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        hold = path + ".hold"
        if not drop and os.path.exists(hold):
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            deadline = time.monotonic() + 120
            while os.path.exists(hold) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.wfile.write(data[len(data) // 2 :])
            return
        self.wfile.write(data[: len(data) // 2] if drop else data)
        if drop:
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def silent_until_closed(self):
        # Until the client gives up (it closes or sends an alert), 2 minutes at most.
        for _ in range(600):
            if select.select([self.connection], [], [], 0.2)[0]:
                break

    def fault(self, parts):
        key, plan = parts[1], parts[2].split(",")
        path = "/".join(parts)
        with FAULT_LOCK:
            n = FAULT_COUNTS.get(path, 0)
            FAULT_COUNTS[path] = n + 1
        step = plan[min(n, len(plan) - 1)]
        step, _, tag = step.partition("@")
        with FAULT_LOCK:
            if tag:
                FAULT_TAGS[path] = tag
            tag = FAULT_TAGS.get(path, "A")
        kind, _, arg = step.partition("=")
        tag, _, shown = tag.partition("~")
        shown = shown or tag
        shift = (ord(tag[-1]) - ord("A")) % BLOCK
        if parts[3] == "blob":
            size = int(parts[4]) + (int(arg) if kind == "longer" else 0)
            rotated = PATTERN[shift:] + PATTERN[:shift]

            def read(a, b):  # at most one block
                piece = rotated[a % BLOCK:a % BLOCK + (b - a)]
                return piece + rotated[:b - a - len(piece)]
        else:
            files = os.environ.get("CV_HTTPS_FILES", "")
            name = os.path.join(files, os.path.basename(parts[4]))
            if not files or not os.path.isfile(name):
                self.send_error(404)
                return
            data = open(name, "rb").read()
            size = len(data)
            read = lambda a, b: data[a:b]

        def log(status, first, sent):
            with FAULT_LOCK:
                FAULT_LOG.setdefault(key, []).append("%d %d %d" % (status, first, sent))

        if kind == "hang":
            log(0, 0, 0)
            self.close_connection = True
            self.silent_until_closed()
            return
        if kind == "status":
            log(int(arg), 0, 0)
            self.send_response(int(arg))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        etag = ('W/"%s"' if shown.startswith("w") else '"%s"') % shown
        modified = "Mon, 0%d Dec 2026 10:00:00 GMT" % (1 + ord(shown[-1]) % 9)
        first, status = 0, 200
        ranged = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        if ranged.startswith("bytes=") and ranged.endswith("-") and kind != "whole":
            valid = if_range is None or (if_range == etag and not etag.startswith("W/")) or if_range == modified
            if valid or kind in ("range", "longer"):
                first = int(arg) if kind == "range" and arg else int(ranged[6:-1])
                if first >= size:
                    log(416, first, 0)
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                status = 206
        end = size
        piece, pause = BLOCK, 0
        if kind in ("drop", "stall"):
            at = int(float(arg) * size) if "." in arg else int(arg)
            if at > first:
                end = min(at, size)
        elif kind == "trickle":
            rate, _, at = arg.partition(":")
            piece, pause = max(1, int(rate) // 8), 0.125
            if at and int(at) > first:
                end = min(int(at), size)
        elif kind == "dead":
            end = first
        self.send_response(status)
        self.send_header("Content-Length", str(size - first))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, size - 1, size))
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        sent = 0
        try:
            for j in range(first, end, piece):
                chunk = read(j, min(j + piece, end))
                self.wfile.write(chunk)
                sent += len(chunk)
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)
            self.wfile.flush()
        finally:
            log(status, first, sent)
        if end < size:
            if kind in ("stall", "trickle", "dead"):
                self.silent_until_closed()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        parts = path.strip("/").split("/")
        files = os.environ.get("CV_HTTPS_FILES")
        try:
            if parts[0] == "fault" and len(parts) == 5 and parts[3] in ("blob", "files"):
                self.fault(parts)
            elif parts[0] == "faultlog" and len(parts) == 2:
                with FAULT_LOCK:
                    text = "".join(line + "\n" for line in FAULT_LOG.get(parts[1], [])).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(text)))
                self.end_headers()
                self.wfile.write(text)
            elif parts[0] == "repos" and len(parts) == 4 and parts[3] == "releases" and files:
                with LOG_LOCK, open(os.path.join(files, "requests.log"), "a") as log:
                    log.write("%s/%s?%s\n" % (parts[1], parts[2], query))
                name = os.path.join(files, "releases_%s_%s.json" % (os.path.basename(parts[1]), os.path.basename(parts[2])))
                if query != "per_page=10" or not os.path.isfile(name):
                    self.send_error(404)
                    return
                self.send_file(name)
            elif parts[0] == "blob":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(n))
                self.end_headers()
                for chunk in self.body(n):
                    self.wfile.write(chunk)
            elif parts[0] == "chunked":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for chunk in self.body(n):
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            elif parts[0] == "drop":
                n, at = int(parts[1]), int(parts[2])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                for chunk in self.body(at):
                    self.wfile.write(chunk)
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif parts[0] == "files" and len(parts) == 2 and os.environ.get("CV_HTTPS_FILES"):
                path = os.path.join(os.environ["CV_HTTPS_FILES"], os.path.basename(parts[1]))
                if not os.path.isfile(path):
                    self.send_error(404)
                    return
                self.send_file(path)
            elif parts[0] == "redirect":
                self.send_response(302)
                self.send_header("Location", "/" + "/".join(parts[1:]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_error(404)
        except (ConnectionError, ssl.SSLError, OSError):
            self.close_connection = True


class DualStackServer(ThreadingHTTPServer):
    # "localhost" may resolve to ::1 or 127.0.0.1: listen on both.
    address_family = socket.AF_INET6
    daemon_threads = True

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()


def main():
    cert, key, port_file = sys.argv[1:4]
    try:
        server = DualStackServer(("::", 0), Handler)
    except OSError:
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
