#!/usr/bin/env python3
"""Checks that every text the application looks up by a literal key
(`tr("key")`, `tr(QStringLiteral("key"))`, and through the bundle:
`localizedString("key")`, the settings' `LV_TEXT("key")` defaults) is in both
string tables (resources/strings/en.json and zh-Hans.json; a bundle lookup
may also find it in resources/bundle/Localizable.json): a missing key shows
the user the key itself, or nothing. A key without a letter (a glyph such as
" ›") is drawn as it is and needs no entry; so is a key written in Chinese in
the Chinese table: there the key is its own text (the lookups never take
the English text for it).

    check_string_keys.py <source root>

Prints every missing key with a file that uses it; exit status 1 when there
is one.
"""
import json
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
APP_TOPS = ["platform", "Common", "bridge", "shell", "server", "widgets", "camera", "makeup", "collage", "albums",
            "share", "community", "settings", "app"]
TABLES = ["resources/strings/en.json", "resources/strings/zh-Hans.json"]
KEY = re.compile(r'\btr\(\s*(?:QStringLiteral\(\s*)?"((?:[^"\\]|\\.)+)"')
BUNDLE_KEY = re.compile(r'\b(?:localizedString|LV_TEXT)\(\s*(?:QStringLiteral\(\s*)?"((?:[^"\\]|\\.)+)"')
BUNDLE_TABLE = "resources/bundle/Localizable.json"


def keys_in_sources(pattern):
    found = {}
    for top in APP_TOPS:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for m in pattern.finditer(f.read()):
                        found.setdefault(m.group(1), os.path.relpath(path, ROOT))
    return found


def main():
    missing = []
    used = keys_in_sources(KEY)
    through_bundle = keys_in_sources(BUNDLE_KEY)
    with open(os.path.join(ROOT, BUNDLE_TABLE), encoding="utf-8") as f:
        bundle_entries = json.load(f)
    for key, where in through_bundle.items():
        if key not in bundle_entries:
            used.setdefault(key, where)
    for table in TABLES:
        with open(os.path.join(ROOT, table), encoding="utf-8") as f:
            entries = json.load(f)
        for key, where in sorted(used.items()):
            if not any(c.isalpha() for c in key):
                continue
            if table.endswith("zh-Hans.json") and any("\u4e00" <= c <= "\u9fff" for c in key):
                continue
            if key not in entries:
                missing.append("%s: \"%s\" (used in %s)" % (table, key, where))
    for line in missing:
        print(line)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
