#!/usr/bin/env python3
"""HTTPS stand-in for a provider, for the transport tests.

Usage: provider_replay_server.py CERT KEY LOG [SCRIPT]
Listens on 127.0.0.1 at a free port, prints "PORT=n", and logs every request as one JSON line
{"method", "path", "headers": [[name, value], ...], "body"} to LOG. The path picks the exchange:
  /status/N       answer N with a small JSON body
  /redirect       302 with Location /target (which must never be asked for)
  /cookie         200 with Set-Cookie
  /delay/S        wait S seconds, then 200
  /trickle/S      200, then one body byte every 0.3 s for S seconds
  /close          close the connection without an answer
  /garbage        send bytes that are no HTTP answer, then close
  /big/N          200 with a body of N bytes
  /v1/...         the next answer of SCRIPT, a JSON array of {"status", "body", optional "delay" in
                  seconds} the test writes; in a body, {{projectID}}, {{revision}} and {{firstTrackID}} are
                  replaced by the values of the newest tool results the request carries (a model that
                  builds its next call from what it read)
  anything else   200 echoing the request body
"""
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, LOG = sys.argv[1], sys.argv[2], sys.argv[3]
SCRIPT = sys.argv[4] if len(sys.argv) > 4 else None
log_lock = threading.Lock()


def tool_values(request_body):
    """The session context and first track id found in the tool results of an Anthropic or OpenAI request."""
    values = {}
    try:
        request = json.loads(request_body)
    except ValueError:
        return values
    texts = []
    for message in request.get("messages", []):
        content = message.get("content")
        for block in content if isinstance(content, list) else []:
            if isinstance(block, dict) and block.get("type") == "tool_result":
                inner = block.get("content")
                if isinstance(inner, str):
                    texts.append(inner)
                elif isinstance(inner, list):
                    texts.extend(part.get("text", "") for part in inner if isinstance(part, dict))
    for item in request.get("input", []):
        if isinstance(item, dict) and item.get("type") == "function_call_output":
            texts.append(item.get("output", ""))
    for text in texts:
        try:
            result = json.loads(text)
        except ValueError:
            continue
        context = result.get("context") or {}
        if "projectID" in context:
            values["projectID"] = context["projectID"]
            values["revision"] = str(context.get("revision", 0))
        tracks = (result.get("output") or {}).get("tracks") if isinstance(result.get("output"), dict) else None
        if tracks:
            values["firstTrackID"] = tracks[0]["id"]
    return values


def next_answer(request_body=b""):
    with log_lock:
        with open(SCRIPT, encoding="utf-8") as f:
            answers = json.load(f)
        if not answers:
            return 500, b'{"error":{"message":"script exhausted"}}', 0
        first = answers.pop(0)
        with open(SCRIPT, "w", encoding="utf-8") as f:
            json.dump(answers, f)
        body = first["body"]
        if "{{" in body:
            for name, value in tool_values(request_body.decode("utf-8", "replace")).items():
                body = body.replace("{{" + name + "}}", value)
        return first["status"], body.encode("utf-8"), first.get("delay", 0)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with log_lock, open(LOG, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "headers": [[k, v] for k, v in self.headers.items()],
                                "body": body.decode("utf-8", "replace")}) + "\n")
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        if kind == "v1" and SCRIPT:
            status, answer, delay = next_answer(body)
            time.sleep(delay)
            try:
                self.answer(status, answer)
            except OSError:
                pass  # the client gave up waiting
        elif kind == "status":
            status = int(parts[2])
            self.answer(status, json.dumps({"status": status}).encode())
        elif kind == "redirect":
            port = self.server.server_address[1]
            self.answer(302, b"{}", [("Location", f"https://127.0.0.1:{port}/target")])
        elif kind == "cookie":
            self.answer(200, b"{}", [("Set-Cookie", "session=krume; Path=/; Secure")])
        elif kind == "delay":
            time.sleep(float(parts[2]))
            self.answer(200, b"{}")
        elif kind == "trickle":
            end = time.monotonic() + float(parts[2])
            self.send_response(200)
            self.end_headers()
            try:
                while time.monotonic() < end:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.3)
            except OSError:
                pass
            self.close_connection = True
        elif kind == "close":
            self.close_connection = True
        elif kind == "garbage":
            self.wfile.write(b"this is no HTTP answer\n\n")
            self.wfile.flush()
            self.close_connection = True
        elif kind == "big":
            size = int(parts[2])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * 65536
            left = size
            try:
                while left > 0:
                    n = min(left, len(chunk))
                    self.wfile.write(chunk[:n])
                    left -= n
            except OSError:
                pass  # the client stops reading at its cap
            self.close_connection = True
        else:
            self.answer(200, body)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections are part of the tests


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server = Server(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(f"PORT={server.server_address[1]}", flush=True)
server.serve_forever()
