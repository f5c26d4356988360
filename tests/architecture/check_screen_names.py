#!/usr/bin/env python3
"""Checks that every screen the application asks the router for is registered.

    check_screen_names.py <source root>

A screen is named by its class name, a text such as "CameraViewController" in
the application's sources; the router makes an unregistered one as a
placeholder page. Every such name written in code (comments do not count)
must be registered somewhere with the router's `add("Name", ...)`.
Prints every unregistered name with its places; exit status 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
SOURCE_EXT = (".h", ".cpp")
APP_TOPS = ["Common", "shell", "server", "widgets", "camera", "makeup", "collage", "albums", "share", "community",
            "settings", "app"]

SCREEN_NAME = re.compile(r'"([A-Z][A-Za-z0-9]*Controller)"')
REGISTRATION = re.compile(r'\badd\(\s*(?:QStringLiteral\(\s*)?"([A-Z][A-Za-z0-9]*)"')
LINE_COMMENT = re.compile(r'(^|\s)//.*$')
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)


def sources():
    for top in APP_TOPS:
        base = os.path.join(ROOT, top)
        for d, dirs, files in os.walk(base):
            dirs[:] = [x for x in dirs if not x.startswith(".")]
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    yield os.path.join(d, f)


def code_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), f.read())
    return "\n".join(LINE_COMMENT.sub(r"\1", line) for line in text.split("\n"))


def main():
    registered = set()
    asked = {}
    for path in sources():
        code = code_of(path)
        registered.update(REGISTRATION.findall(code))
        for number, line in enumerate(code.split("\n"), 1):
            for name in SCREEN_NAME.findall(line):
                asked.setdefault(name, []).append("%s:%d" % (os.path.relpath(path, ROOT), number))
    missing = sorted(set(asked) - registered)
    for name in missing:
        print("%s is asked for but never registered: %s" % (name, ", ".join(asked[name])))
    if not registered:
        print("no registration found under %s" % ROOT)
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
