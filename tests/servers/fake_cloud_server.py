#!/usr/bin/python3
"""A fake of the cloud drive APIs for Korvale's tests: Google Drive v3, Microsoft Graph and Dropbox v2,
with their token and authorisation endpoints. It listens on 127.0.0.1 only, on a port chosen at start
(printed as "PORT <n>" on the first line of stdout), and answers from scripted rules that a test
posts to /_control/script. Every other request is recorded; GET /_control/log returns the record.

A rule: {"method", "path", "query_contains"?, "body_contains"?, "times"?, "status", "headers"?,
         "body"? | "json"? | "no_body"? | "drop_mid_body"? | "generate"?}
The text "{base}" in headers and bodies becomes this server's address. A request that no rule
matches gets 404 with a JSON error object.
"""
import json
import socket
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

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/_control/"):
            return self.control(parsed.path, body)
        entry = {"method": self.command, "path": parsed.path, "query": parsed.query,
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace")}
        with lock:
            log.append(entry)
            rule = None
            for candidate in rules:
                if candidate.get("method", self.command) != self.command or candidate["path"] != parsed.path:
                    continue
                if candidate.get("query_contains") and candidate["query_contains"] not in urllib.parse.unquote(parsed.query):
                    continue
                if candidate.get("body_contains") and candidate["body_contains"] not in entry["body"]:
                    continue
                if candidate.get("times", 1) <= 0:
                    continue
                rule = candidate
                if "times" in candidate:
                    candidate["times"] -= 1
                break
        if rule is None:
            return self.send(404, b'{"error":{"message":"no scripted answer"}}')
        status = rule.get("status", 200)
        headers = rule.get("headers", {})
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
