#!/usr/bin/env python3
"""Runs check_layers.py over small made-up trees: each fault it must catch
(an arrow up between engine modules or inside a subsystem, an include cycle
between folders) is caught, and a tree that keeps the order passes.

    check_layers_test.py
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# A tree that keeps the order: engine makeup below retouch, a subsystem with
# services, two screen folders and its register function at its root.
GOOD = {
    "engine/makeup/include/qfm_makeup.h": "",
    "engine/retouch/include/qfs_skin.h": '#include "qfm_makeup.h"\n',
    "albums/CMakeLists.txt": "lumvi_add_screen(TARGET a FOLDER list)\nlumvi_add_screen(TARGET a FOLDER crop)\n",
    "albums/services/Rules.h": "",
    "albums/list/ListView.h": '#include "services/Rules.h"\n#include "crop/CropView.h"\n',
    "albums/crop/CropView.h": '#include "services/Rules.h"\n',
    "albums/AlbumScreens.cpp": '#include "list/ListView.h"\n#include "crop/CropView.h"\n',
    # a subsystem whose screens are in a library folder of their own
    "community/content/reading/CMakeLists.txt": "lumvi_add_screen(TARGET r FOLDER feed)\n",
    "community/content/reading/services/Rows.h": "",
    "community/content/reading/feed/FeedView.h": '#include "services/Rows.h"\n',
    "community/content/reading/ReadingScreens.cpp": '#include "feed/FeedView.h"\n',
}

# Each case: files added to GOOD, and a text every fault line it must print holds.
CASES = [
    ("engine module above", {"engine/makeup/src/qfm_engine.cpp": '#include "qfs_skin.h"\n'}, ["engine/retouch, which lies above it", "include cycle between engine/makeup, engine/retouch"]),
    ("services include their screens", {"albums/services/Rules.cpp": '#include "list/ListView.h"\n'}, ["albums/services includes albums/list, which lies above it", "include cycle between"]),
    ("a library's services include its screens",
     {"community/content/reading/services/Rows.cpp": '#include "feed/FeedView.h"\n'},
     ["community/content/services includes community/content/reading/feed, which lies above it"]),
    ("another subsystem's screen folder in a library folder",
     {"albums/services/Feed.cpp": '#include "feed/FeedView.h"\n'},
     ["screen folder community/content/reading/feed of another subsystem"]),
    ("screens in a cycle", {"albums/crop/CropView.cpp": '#include "list/ListView.h"\n'}, ["include cycle between albums/crop, albums/list"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = []
    code, out = run(GOOD)
    if code != 0:
        failures.append("a tree in order was refused:\n" + out)
    for name, extra, expected in CASES:
        code, out = run({**GOOD, **extra})
        if code == 0:
            failures.append("%s: not caught" % name)
        for text in expected:
            if text not in out:
                failures.append("%s: no fault saying \"%s\" in:\n%s" % (name, text, out))
    for f in failures:
        print(f)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
