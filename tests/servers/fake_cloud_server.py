#!/usr/bin/python3
"""A fake of the cloud drive APIs for Korvale's tests: Google Drive v3, Microsoft Graph and Dropbox v2,
with their token and authorisation endpoints. It listens on 127.0.0.1 only, on a port chosen at start
(printed as "PORT <n>" on the first line of stdout), and answers from scripted rules that a test
posts to /_control/script. Every other request is recorded; GET /_control/log returns the record.

A rule: {"method", "path", "query_contains"?, "body_contains"?, "header_contains"?, "times"?, "status",
         "headers"?, "body"? | "json"? | "no_body"? | "drop_mid_body"? | "generate"? | "body_size"?,
         "ranges"?, "no_length"?, "drop_after"?, "drop_request_after"?, "read_rate"?, "write_rate"?}
The text "{base}" in headers and bodies becomes this server's address. A request that no rule
matches gets 404 with a JSON error object.

Large transfers: a request body is read in pieces into a digest, never held whole (the log keeps
its size and SHA-256, and its text only when it is small); "body_size" answers that many bytes of a
fixed pattern (byte i is i % 251), written in pieces. With "ranges" a "Range: bytes=N-" is honoured
(206 and Content-Range); "no_length" sends the body without Content-Length (the connection closes
after it); "drop_after" closes the connection after that many body bytes; "drop_request_after"
closes it after reading that many bytes of the request body; "read_rate" and "write_rate" (bytes
per second) slow the reading of the request body and the writing of the answer, so that a test can
act in the middle of a transfer.
"""
import hashlib
import json
import socket
import time
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
rules = []
log = []


def generated_page(generator, query):
    """Pages of a large folder, built on demand (the benchmark's 20,000 items)."""
    total, size = generator["total"], generator["page_size"]
    kind = generator["kind"]
    if kind == "gdrive":
        params = urllib.parse.parse_qs(query)
        page = int(params.get("pageToken", ["0"])[0])
        files = [{"id": "f%06d" % i, "name": "File %d.txt" % i, "mimeType": "text/plain", "size": str(i),
                  "modifiedTime": "2024-05-01T10:20:30.123Z"}
                 for i in range(page * size, min(total, (page + 1) * size))]
        answer = {"files": files}
        if (page + 1) * size < total:
            answer["nextPageToken"] = str(page + 1)
        return answer
    raise ValueError(kind)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def base(self):
        host, port = self.server.server_address[:2]
        return "http://127.0.0.1:%d" % port

    def send(self, status, body=b"", headers=None, content_type="application/json"):
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value.replace("{base}", self.base()))
        if content_type and not any(k.lower() == "content-type" for k in (headers or {})):
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    SMALL_BODY = 1 << 20

    def handle_one_request(self):
        # A client that stops a transfer closes its connection mid-request: that is no fault here.
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def read_body(self, rule_for_headers):
        """Reads the request body in pieces: its size, digest and (when small) its bytes."""
        length = int(self.headers.get("Content-Length") or 0)
        digest = hashlib.sha256()
        kept = bytearray()
        done = 0
        rate = rule_for_headers.get("read_rate") if rule_for_headers else None
        drop = rule_for_headers.get("drop_request_after") if rule_for_headers else None
        started = time.monotonic()
        while done < length:
            piece = self.rfile.read(min(65536, length - done))
            if not piece:
                break
            digest.update(piece)
            if done < self.SMALL_BODY:
                kept += piece[: self.SMALL_BODY - done]
            done += len(piece)
            if drop is not None and done >= drop:
                return done, digest.hexdigest(), bytes(kept), True
            if rate:
                ahead = done / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        return done, digest.hexdigest(), bytes(kept), False

    def find_rule(self, parsed, body_text, consume):
        for candidate in rules:
            if candidate.get("method", self.command) != self.command or candidate["path"] != parsed.path:
                continue
            if candidate.get("query_contains") and candidate["query_contains"] not in urllib.parse.unquote(parsed.query):
                continue
            if candidate.get("body_contains") and (body_text is None or candidate["body_contains"] not in body_text):
                continue
            wanted = candidate.get("header_contains")
            if wanted and not any(wanted[0].lower() == k.lower() and wanted[1] in v for k, v in self.headers.items()):
                continue
            if candidate.get("times", 1) <= 0:
                continue
            if consume and "times" in candidate:
                candidate["times"] -= 1
            return candidate
        return None

    def handle_any(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/_control/"):
            length = int(self.headers.get("Content-Length") or 0)
            return self.control(parsed.path, self.rfile.read(length) if length else b"")
        with lock:
            # Pacing and dropping of the request body come from the rule the headers point at.
            early = self.find_rule(parsed, None, False)
        size, digest, kept, dropped = self.read_body(early)
        # A client that went away before its whole body arrived gets no answer, and its request uses
        # up no counted rule.
        dropped = dropped or size < int(self.headers.get("Content-Length") or 0)
        entry = {"method": self.command, "path": parsed.path, "query": parsed.query,
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": kept.decode("utf-8", "replace") if size <= self.SMALL_BODY else "",
                 "body_size": size, "body_sha256": digest}
        with lock:
            log.append(entry)
            rule = self.find_rule(parsed, entry["body"], not dropped)
        if dropped:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if rule is None:
            return self.send(404, b'{"error":{"message":"no scripted answer"}}')
        status = rule.get("status", 200)
        headers = rule.get("headers", {})
        if "body_size" in rule:
            return self.send_pattern(rule, status, headers)
        if rule.get("drop_mid_body"):
            self.send_response(status)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b'{"files": [')
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "generate" in rule:
            payload = json.dumps(generated_page(rule["generate"], parsed.query)).encode()
        elif "json" in rule:
            payload = json.dumps(rule["json"]).replace("{base}", self.base()).encode()
        elif "body_hex" in rule:
            payload = bytes.fromhex(rule["body_hex"])
        else:
            payload = rule.get("body", "").replace("{base}", self.base()).encode()
        self.send(status, payload, headers, None if "body" in rule else "application/json")

    def send_pattern(self, rule, status, headers):
        total = rule["body_size"]
        start = 0
        wanted = self.headers.get("Range", "")
        if rule.get("ranges") and wanted.startswith("bytes=") and wanted.endswith("-") and status == 200:
            start = min(int(wanted[6:-1]), total)
            status = 206
            headers = dict(headers, **{"Content-Range": "bytes %d-%d/%d" % (start, total - 1, total)})
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value.replace("{base}", self.base()))
        self.send_header("Content-Type", "application/octet-stream")
        if rule.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(total - start))
        self.end_headers()
        pattern = bytes(i % 251 for i in range(251 * 261))  # 65,511 bytes, a whole number of periods
        drop = rule.get("drop_after")
        rate = rule.get("write_rate")
        began = time.monotonic()
        offset, sent = start, 0
        while offset < total:
            piece = min(len(pattern), total - offset)
            if drop is not None:
                piece = min(piece, drop - sent)
            if piece <= 0:
                break
            phase = offset % 251
            self.wfile.write((pattern[phase:] + pattern[:phase])[:piece])
            offset += piece
            sent += piece
            if rate:
                ahead = sent / rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)
        self.wfile.flush()
        if drop is not None and offset < total:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def control(self, path, body):
        global rules, log
        with lock:
            if path == "/_control/script":
                rules.extend(json.loads(body)["rules"])
                return self.send(200, b"{}")
            if path == "/_control/reset":
                rules, log = [], []
                return self.send(200, b"{}")
            if path == "/_control/log":
                return self.send(200, json.dumps(log).encode())
        self.send(404, b"{}")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    # The test program holds our stdin; when it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
