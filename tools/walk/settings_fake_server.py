#!/usr/bin/env python3
"""A loopback stand-in of the maker's server for looking at the settings side
in the real window: the content sync (home background, function tile,
promotion), the feedback count and chat, the version check.

    settings_fake_server.py <port> <files folder>

The files folder holds the pictures it serves under /files/ (bg.jpg, fn.png,
promo.png). Replies are plain JSON; signed bodies are not checked.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
FILES = sys.argv[2]
BASE = "http://127.0.0.1:%d" % PORT


def sync_reply():
    return {"code": 1, "info": {
        "shownsxy": True,
        "promotions": [{"id": "P1", "icon": BASE + "/files/promo.png", "begindate": 20260101,
                        "enddate": 0, "url": "https://example.org/promotion"}],
        "functions": [{"id": 1, "icon": BASE + "/files/fn.png", "iconmd5": "", "url": "https://example.org/f",
                       "title": "Function"}],
        "background": [{"url": BASE + "/files/bg.jpg", "begindate": 20260101, "enddate": 0}],
        "puzzleversion": 1,
        "recommend": [{"id": 2, "icon": BASE + "/files/fn.png", "iconmd5": ""}],
    }}


REPLIES = {
    "/qzpd/Service/UpdateDeviceToken2": sync_reply,
    "/qzpd/Service/Checkreply": lambda: {"code": 1, "num": 2},
    "/qzpd/Service/ClearMsgBadge": lambda: {"code": 1},
    "/qzpd/Service/GetReplyList2": lambda: {"code": 1, "list": [
        {"mtype": 0, "description": "Welcome back! How can we help?"}]},
    "/qzpd/Service/feedback2": lambda: {"code": 1, "auto": 1, "msg": {
        "mtype": 0, "description": "Thanks! The robot read it: a colleague will answer soon."}},
    "/qzpd/Service/AutoReplyNotify": lambda: {"code": 1},
}


class Handler(BaseHTTPRequestHandler):
    def _send(self, status, body, ctype):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path.startswith("/files/") and "/" not in path[7:] and ".." not in path:
            try:
                with open(FILES + "/" + path[7:], "rb") as f:
                    return self._send(200, f.read(), "application/octet-stream")
            except OSError:
                pass
        self._send(404, b"", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        reply = REPLIES.get(self.path.split("?")[0])
        if reply is None:
            return self._send(404, b"", "text/plain")
        self._send(200, json.dumps(reply()).encode(), "application/json")

    def log_message(self, fmt, *args):
        sys.stderr.write("fake: " + (fmt % args) + "\n")


ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
