#!/usr/bin/env python3
"""An MCP client in a few lines: starts the bridge, initialises and calls tools against the running app.

Usage: external_access_mcp.py WENDMOOR rename NEW_NAME   -> prints "<ok> <code> <jobID>"
       external_access_mcp.py WENDMOOR job JOB_ID        -> prints the job's state
       external_access_mcp.py WENDMOOR tracks            -> prints the track names, one a line
       external_access_mcp.py WENDMOOR repeat N          -> asks session_get_info N times on one connection;
           prints {"count", "distinct" (answers that differ but for the request id), "first"} as JSON, then keeps the bridge
           connected until a line (or the end) comes on standard input
"""
import json
import subprocess
import sys


class Bridge:
    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.next = 0
        self.ask("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "e2e", "version": "1"}})

    def ask(self, method, params):
        self.next += 1
        self.process.stdin.write(json.dumps({"jsonrpc": "2.0", "id": self.next, "method": method,
                                             "params": params}) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            sys.exit("the bridge ended without an answer")
        return json.loads(line)

    def call(self, tool, arguments):
        result = self.ask("tools/call", {"name": tool, "arguments": arguments})["result"]
        return result["structuredContent"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


def main():
    bridge = Bridge(sys.argv[1])
    command = sys.argv[2]
    if command == "rename":
        info = bridge.call("session_get_info", {})
        tracks = bridge.call("tracks_list", {})["output"]["tracks"]
        context = info["context"]
        response = bridge.call("tracks_rename", {"trackID": tracks[0]["id"], "name": sys.argv[3],
                                                 "projectID": context["projectID"],
                                                 "expectedRevision": context["revision"]})
        code = response.get("error", {}).get("code", "-")
        job = response.get("output", {}).get("jobID", "-")
        print(response["ok"], code, job)
    elif command == "job":
        response = bridge.call("jobs_status", {"jobID": sys.argv[3]})
        print(response["output"]["jobs"][0]["state"])
    elif command == "tracks":
        for track in bridge.call("tracks_list", {})["output"]["tracks"]:
            print(track["name"])
    elif command == "repeat":
        answers = []
        for _ in range(int(sys.argv[3])):
            answer = bridge.call("session_get_info", {})
            answer.pop("requestID", None)  # the bridge numbers its requests
            answers.append(json.dumps(answer, sort_keys=True))
        print(json.dumps({"count": len(answers), "distinct": len(set(answers)), "first": json.loads(answers[0])}),
              flush=True)
        sys.stdin.readline()
    bridge.close()


if __name__ == "__main__":
    main()
