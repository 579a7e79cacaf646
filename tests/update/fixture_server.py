"""A small HTTP server for kavupdate's tests, on 127.0.0.1 at a port of the
system's choosing (written on standard output as the first line); HTTPS
when a certificate and its key are named after the folder.

It serves the files of a folder, laid out as the archives are published
(download/pub/uls/complete/, download/pub/uls/daily/, datafiles/), with the
ETag, Last-Modified, conditional requests (304) and ranges (206, If-Range)
of a real server, and misbehaves on demand: faults.json in the folder,
read again for every request, names a path and what to do with it:

  {"status": 404}               answer that status
  {"redirect": "URL"}           answer 302 to URL
  {"cut": true}                 send the headers and half the body, then hang up
  {"stall": SECONDS}            send half the body, then nothing for that long
  {"junk": true}                send bytes that are no zip archive as the file

each with "times": N to misbehave for the first N requests only.
Every request is added to requests.log as one JSON line (method, path and
the request headers that steer an answer).
"""

import email.utils
import json
import os
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]
LOCK = threading.Lock()
USED = {}  # path -> how many requests have met its fault


def fault_for(path):
    try:
        with open(os.path.join(ROOT, "faults.json")) as f:
            faults = json.load(f)
    except (OSError, ValueError):
        return None
    fault = faults.get(path)
    if not fault:
        return None
    with LOCK:
        used = USED.get(path, 0)
        USED[path] = used + 1
    if "times" in fault and used >= fault["times"]:
        return None
    return fault


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_plain(self, status, text, extra=()):
        body = text.encode()
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with LOCK:
            with open(os.path.join(ROOT, "requests.log"), "a") as log:
                log.write(json.dumps({
                    "method": self.command,
                    "path": path,
                    "if-none-match": self.headers.get("If-None-Match"),
                    "if-modified-since": self.headers.get("If-Modified-Since"),
                    "range": self.headers.get("Range"),
                    "if-range": self.headers.get("If-Range"),
                }) + "\n")
        fault = fault_for(path) or {}
        if "status" in fault:
            return self.send_plain(fault["status"], "fault\n")
        if "redirect" in fault:
            return self.send_plain(302, "moved\n", [("Location", fault["redirect"])])
        file = os.path.join(ROOT, path.lstrip("/"))
        if ".." in path.split("/") or not os.path.isfile(file):
            return self.send_plain(404, "not found\n")
        info = os.stat(file)
        etag = '"%x-%x"' % (info.st_mtime_ns, info.st_size)
        modified = email.utils.formatdate(info.st_mtime, usegmt=True)
        with open(file, "rb") as f:
            data = f.read()
        if fault.get("junk"):
            data = b"PK\x03\x04" + b"not a zip archive at all " * 40
        validators = [("ETag", etag), ("Last-Modified", modified), ("Accept-Ranges", "bytes")]
        inm = self.headers.get("If-None-Match")
        ims = self.headers.get("If-Modified-Since")
        if inm is not None and inm == etag or inm is None and ims is not None and ims == modified:
            self.send_response(304)
            for name, value in validators:
                self.send_header(name, value)
            self.end_headers()
            return
        status, start = 200, 0
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-") and \
                (if_range is None or if_range in (etag, modified)):
            start = int(wanted[6:-1])
            if start >= len(data):
                return self.send_plain(416, "range\n", [("Content-Range", "bytes */%d" % len(data))])
            status = 206
        self.send_response(status)
        for name, value in validators:
            self.send_header(name, value)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        body = data[start:]
        if fault.get("cut") or "stall" in fault:
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            if "stall" in fault:
                time.sleep(fault["stall"])
            self.close_connection = True
            return
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer (kavupdate giving up a stalled
        # transfer) is one of the cases, not a fault of the server.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 3:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
