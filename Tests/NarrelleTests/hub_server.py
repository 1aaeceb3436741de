#!/usr/bin/env python3
"""A local stand-in of the model hub over HTTPS, for the voice helper's download tests.

Serves the repositories below --root: the file list at /api/models/<repo>/revision/main and each file at
/<repo>/resolve/main/<file>. <root>/behaviour.json maps a file name to 404, 500, "truncate" (half the body
under the full length) or "slow" (the body in small pieces); <root>/<repo>.siblings.json replaces the list.
Every request path is appended to <root>/requests.log. The port goes to --port-file once it listens.
"""
import argparse, http.server, json, os, ssl, sys, time, urllib.parse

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

    def reply(self, status, body, declared=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if declared is None else declared))
        self.end_headers()
        return body

    def do_GET(self):
        path = urllib.parse.unquote(self.path)
        with open(os.path.join(args.root, "requests.log"), "a") as log:
            log.write(path + "\n")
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
        if "/resolve/main/" not in path:
            self.wfile.write(self.reply(404, b"{}"))
            return
        repo, name = path[1:].split("/resolve/main/", 1)
        rule = behaviour().get(name)
        if rule in (404, 500):
            self.wfile.write(self.reply(rule, b"{}"))
            return
        body = open(os.path.join(args.root, repo, name), "rb").read()
        if rule == "truncate":
            self.wfile.write(self.reply(200, body[: len(body) // 2], declared=len(body)))
            self.wfile.flush()
            self.close_connection = True
            return
        self.reply(200, b"", declared=len(body))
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
