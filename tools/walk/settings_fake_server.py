#!/usr/bin/env python3
"""A loopback stand-in of the maker's server for looking at the settings side
in the real window: the content sync (home background, function tile,
promotion), the feedback count and chat, the version check.

    settings_fake_server.py <port> <files folder> [sync info file]

The files folder holds the pictures it serves under /files/ (bg.jpg, fn.png,
promo.png). Replies are plain JSON; signed bodies are not checked. With a
sync info file (JSON), the content sync answers with that "info" instead of
the built-in one (another walk's server content, e.g. only a share promotion).
The makeup template catalogue is the files folder's catalogue.json when there
is one (else empty); an upload answers after two seconds with upload.json
from the files folder (else a failure). A POST to a file under /files/ gets
the file, as a signed page load expects.
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
FILES = sys.argv[2]
SYNC_INFO = sys.argv[3] if len(sys.argv) > 3 else None
BASE = "http://127.0.0.1:%d" % PORT


def sync_reply():
    if SYNC_INFO:
        with open(SYNC_INFO, encoding="utf-8") as f:
            return {"code": 1, "info": json.load(f)}
    return {"code": 1, "info": {
        "shownsxy": True,
        "promotions": [{"id": "P1", "icon": BASE + "/files/promo.png", "begindate": 20260101,
                        "enddate": 0, "url": "https://example.org/promotion"}],
        "functions": [{"id": 1, "icon": BASE + "/files/fn.png", "iconmd5": "", "url": "https://example.org/f",
                       "title": "Function"}],
        "background": [{"url": BASE + "/files/bg.jpg", "begindate": 20260101, "enddate": 0}],
        "puzzleversion": 1,
        "recommend": [{"id": 2, "icon": BASE + "/files/fn.png", "iconmd5": "", "title": "Editor's picks",
                       "description": "Apps that go well with your photos", "url": "https://example.org/r"}],
    }}


def file_reply(name, fallback):
    path = os.path.join(FILES, name)
    if not os.path.exists(path):
        return fallback
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def upload_reply():
    time.sleep(2)  # long enough to see the upload box
    return file_reply("upload.json", {"code": 0, "msg": "Uploads are closed"})


REPLIES = {
    "/qzpd/Service/UpdateDeviceToken2": sync_reply,
    "/qzpd/Service/GetMakeupTemplates": lambda: file_reply("catalogue.json", {"code": 1, "list": []}),
    "/qzpd/upload.ashx": upload_reply,
    "/qzpd/Service/Checkreply": lambda: {"code": 1, "num": 2},
    "/qzpd/Service/ClearMsgBadge": lambda: {"code": 1},
    "/qzpd/Service/GetReplyList2": lambda: {"code": 1, "list": [
        {"mtype": 0, "description": "Welcome back! How can we help?"},
        {"mtype": 1, "title": "Spring looks", "description": "Three fresh looks to try this week.",
         "pic": BASE + "/files/card.png", "url": BASE + "/files/tpl.html"}]},
    "/qzpd/Service/feedback2": lambda: {"code": 1, "auto": 1, "msg": {
        "mtype": 0, "description": "Thanks! The robot read it: a colleague will answer soon."}},
    "/qzpd/Service/AutoReplyNotify": lambda: {"code": 1},
}


# GET replies: the version check, the launch ping, the social service's profile.
GETS = {
    "/update": lambda: {"update": "YES", "version": "2.1.3",
                        "update_log": "Faster start\r\nThree new makeup looks\r\nFixes for the collage",
                        "path": BASE + "/files/tpl.html"},
    "/2/users/show.json": lambda: {"screen_name": "Walker", "gender": "f", "location": "Here"},
}
POSTS_SOCIAL = {
    "/2/friendships/create.json": lambda: {"id": 1, "screen_name": "lumvi"},
}


def content_type(path):
    for ext, ctype in ((".html", "text/html; charset=utf-8"), (".png", "image/png"), (".jpg", "image/jpeg")):
        if path.endswith(ext):
            return ctype
    return "application/octet-stream"


class Handler(BaseHTTPRequestHandler):
    def _send(self, status, body, ctype):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path in GETS:
            return self._send(200, json.dumps(GETS[path]()).encode(), "application/json")
        if path.startswith("/ping/"):
            return self._send(200, b"ok", "text/plain")
        if path.startswith("/files/") and "/" not in path[7:] and ".." not in path:
            try:
                with open(FILES + "/" + path[7:], "rb") as f:
                    # A page must come as a page: the browser keeps an
                    # octet-stream body as a download and shows nothing.
                    return self._send(200, f.read(), content_type(path))
            except OSError:
                pass
        self._send(404, b"", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if self.path.startswith("/files/"):
            return self.do_GET()
        reply = REPLIES.get(self.path.split("?")[0]) or POSTS_SOCIAL.get(self.path.split("?")[0])
        if reply is None:
            return self._send(404, b"", "text/plain")
        self._send(200, json.dumps(reply()).encode(), "application/json")

    def log_message(self, fmt, *args):
        sys.stderr.write("fake: " + (fmt % args) + "\n")


ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
