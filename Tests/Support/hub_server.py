#!/usr/bin/env python3
"""A local stand-in of the model hub over HTTPS, for the download tests of the voice helper and the studio.

Serves the repositories below --root: the file list at /api/models/<repo>/revision/main and each file at
/<repo>/resolve/main/<file>, with byte ranges ("Range: bytes=N-"). <root>/behaviour.json maps a file name to
403, 404, 500, "truncate" (half the body under the full length), "slow" (the body in small pieces), "cut" (the
first request gets half the body, then the connection closes), "noranges" (ranges ignored), "html" (a web
page), "redirect-http" (a redirect to an http: address), "redirect-store" (a redirect to the same file under
/store/, as the hub sends its large files to a file store that names no digest), "wrong-etag" (the linked
SHA-256 of other bytes), "wrong-size" (a linked size one byte more), "odd-etag" (a linked etag that is no SHA-256) or "no-etag" (no
linked headers). Every
other answer of a file carries the hub's "X-Linked-Etag" (its quoted SHA-256) and "X-Linked-Size", as the
hub sends them for LFS files; <root>/<repo>.siblings.json replaces the list.
Every request path (and its range) is appended to <root>/requests.log. The port goes to --port-file once it listens.
"""
import argparse, hashlib, http.server, json, os, ssl, sys, time, urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--port-file", required=True)
args = parser.parse_args()


def behaviour():
    path = os.path.join(args.root, "behaviour.json")
    return json.load(open(path)) if os.path.exists(path) else {}


class Hub(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, status, body, declared=None, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if declared is None else declared))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        return body

    def do_GET(self):
        path = urllib.parse.unquote(self.path)
        with open(os.path.join(args.root, "requests.log"), "a") as log:
            log.write(path + (" " + self.headers["Range"] if "Range" in self.headers else "") + "\n")
        if path.startswith("/api/models/") and path.endswith("/revision/main"):
            repo = path[len("/api/models/"):-len("/revision/main")]
            override = os.path.join(args.root, repo + ".siblings.json")
            if os.path.exists(override):
                siblings = json.load(open(override))
            else:
                folder = os.path.join(args.root, repo)
                siblings = [{"rfilename": os.path.relpath(os.path.join(d, f), folder)}
                            for d, _, files in os.walk(folder) for f in files]
            self.wfile.write(self.reply(200, json.dumps({"id": repo, "siblings": siblings}).encode()))
            return
        stored = path.startswith("/store/")
        if stored:
            path = path[len("/store"):]
        if "/resolve/main/" not in path:
            self.wfile.write(self.reply(404, b"{}"))
            return
        repo, name = path[1:].split("/resolve/main/", 1)
        rule = behaviour().get(name)
        # The file store behind the redirect serves the bytes only.
        if stored:
            rule = None
        if rule in (403, 404, 500):
            self.wfile.write(self.reply(rule, b"{}"))
            return
        if rule == "html":
            page = b"<!DOCTYPE html><html><body>Anmelden</body></html>"
            self.wfile.write(self.reply(200, page, headers=[("Content-Type", "text/html; charset=utf-8")]))
            return
        if rule == "redirect-http":
            where = "http://127.0.0.1:%d%s" % (self.server.server_address[1], self.path)
            self.wfile.write(self.reply(302, b"", headers=[("Location", where)]))
            return
        if not os.path.isfile(os.path.join(args.root, repo, name)):
            self.wfile.write(self.reply(404, b"{}"))
            return
        body = open(os.path.join(args.root, repo, name), "rb").read()
        linked = []
        if not stored and rule != "no-etag":
            digest = hashlib.sha256(body + b"x" if rule == "wrong-etag" else body).hexdigest()
            size = len(body) + (1 if rule == "wrong-size" else 0)
            linked = [("X-Linked-Etag", '"%s"' % (digest[:40] if rule == "odd-etag" else digest)),
                      ("X-Linked-Size", str(size))]
        if rule == "redirect-store":
            where = "https://127.0.0.1:%d/store%s" % (self.server.server_address[1], self.path)
            self.wfile.write(self.reply(302, b"", headers=[("Location", where)] + linked))
            return
        cut_mark = os.path.join(args.root, "cut-" + name.replace("/", "_"))
        if rule == "cut" and not os.path.exists(cut_mark):
            open(cut_mark, "w").close()
            self.reply(200, b"", declared=len(body), headers=[("Accept-Ranges", "bytes")] + linked)
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and ranged.endswith("-") and rule != "noranges":
            start = int(ranged[len("bytes="):-1])
            if start >= len(body):
                self.wfile.write(self.reply(416, b"", headers=[("Content-Range", "bytes */%d" % len(body))]))
                return
            part = body[start:]
            self.wfile.write(self.reply(206, part, headers=[
                ("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body))),
                ("Content-Type", "application/octet-stream")] + linked))
            return
        if rule == "truncate":
            self.wfile.write(self.reply(200, body[: len(body) // 2], declared=len(body), headers=linked))
            self.wfile.flush()
            self.close_connection = True
            return
        self.reply(200, b"", declared=len(body), headers=[("Content-Type", "application/octet-stream")] + linked)
        step = 65536 if rule == "slow" else len(body) or 1
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            if rule == "slow":
                time.sleep(0.02)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hub)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(args.port_file + ".tmp", args.port_file)
sys.stdout.close()
server.serve_forever()
