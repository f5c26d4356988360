#!/usr/bin/env python3
"""Checks that the engine's parameter words and the makeup part ids are
written by name outside their tables.

    check_named_words.py <source root>

  - a parameter word as a number: `w[12]`, `W(12)`, `On(12)` in the engine's
    API (engine/api/src) and the object layer (bridge/), or a table row there
    that starts with three or more word-sized whole numbers (`{13, 15, -1,`:
    words go into tables by name, QFF_W_FOUNDATION), or a word enum
    (`QFF_W_... = 12`) outside engine/api/include/qff/qff_words.h;
  - in the same places and the engine's feature table
    (engine/api/include/qff/internal/qff_features.h), a table cell that takes
    a word, a model slot, a module call or a model kind written as a number
    (`.level = 12`, `.slot = 3`, `.render = 9`, `.reshape = 6`, `{QFF_MKV_LIP_COLOR, 83}`,
    `{83, QFF_TAKE_ALWAYS}`, `.modelKind = 2`), or a module call of the makeup
    phase by number (`s.Render(9)`); slots are QFF_SLOT_*, calls QFF_MK*_*;
  - in the engine's API, a phase's step or feature as a number: a call of the
    skin phase (`s.Feature(7, ...`, `s.Value(9, ...`), the step or feature of
    a module call, a failure or a step's log line (`QFF_CALL(e, 7, ...`,
    `QFF_LogStep(e, 10, ...`; 0 is a run's set-up), or a step table row that
    starts with a number before its word (`{2, QFF_W_DEPOUCH, ...`): steps
    come from their place in the phase, features from the feature table's
    rows (eSkinMend);
  - a makeup part id (each `part::k...` of makeup/services/MakeupParts.h) in the application's sources, the
    screenshot tool and the makeup page benchmark outside
    makeup/services/MakeupParts.h;
  - a look section ("Lipstick", each `.section` of
    bridge/include/bridge/LookFeatures.h) as a bare string in the
    application's sources outside that table, the part table (held against it
    when it compiles) and the compile-time checked `feature("...")` of the
    style writer.
Prints every place; exit status 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
APP_TOPS = ["platform", "Common", "bridge", "shell", "server", "widgets", "camera", "makeup", "collage", "albums",
            "share", "community", "settings", "app", "tools/screenshots", "bench/makeup_page"]

WORD_USE = re.compile(r"(?:\bw\[|\bW\(|\bOn\()\s*\d+\s*[\])]")
WORD_ROW = re.compile(r"^\s*\{\s*-?\d{1,2}\s*,\s*-?\d{1,2}\s*,\s*-?\d{1,2}\s*,")
WORD_ENUM = re.compile(r"\bQFF_W_\w+\s*=\s*\d+")
# A cell of a feature, style, step or render table that names a word, a slot,
# a module call or a model kind, given as a non-negative number (-1 is "none").
NAMED_CELL = re.compile(r"\.(?:status|level|slot|model|listWord|modelWord|modelSetter|render|setter|word|needs|"
                        r"statusWord|levelWord|colorWord|thicknessWord|lowerStatusWord|modelKind|upperModelKind|"
                        r"lowerModelKind|reshape)\s*=\s*\d")
NUMBER_PAIR = re.compile(r"\{\s*QFF_MK[VML]?_\w+\s*,\s*\d+\s*\}|\{\s*\d+\s*,\s*QFF_(?:TAKE|MK[VML]?)_")
CALL_NUMBER = re.compile(r"\bs\.(?:Render|Model|List|Feature)\(\s*\d|\bs\.Value\(\s*\d")
# The step (or, of a module call, the feature) of a call, failure or log line as
# a number; 0 marks a run's set-up calls.
STEP_NUMBER = re.compile(r"\b(?:QFF_CALL|QFF_LogStep|QFF_NoteFailure)\(\s*[^,()]+,\s*(?:[^,()]+,\s*)?[1-9]")
STEP_ROW = re.compile(r"\{\s*\d+\s*,\s*(?:QFF_W_|e[A-Z])")
FEATURE_TABLE = "engine/api/include/qff/internal/qff_features.h"
# An id where ids go: a case label, a comparison, an assignment, a table cell,
# the argument of a part call such as openPart (a duration of 3000 ms is no part id).
PART_ID_FORM = r"(?:\bcase\s+|[=!<>]=?\s*|[{,]\s*|Part\(\s*)(?:%s)(?![\w.])"
PART_ID_ROW = re.compile(r"inline constexpr int k\w+ = (\d+);")
# A named constant of another type (a fit score's bound as int64_t, a share as
# double) is no part id, whatever its value: part ids are ints.
OTHER_CONSTANT = re.compile(r"^\s*(?:static\s+|inline\s+)*constexpr\s+(?:u?int64_t|double|float|size_t)\s+k\w+\s*=")
WORD_TABLE = "engine/api/include/qff/qff_words.h"
PART_TABLE = "makeup/services/MakeupParts.h"
LOOK_TABLE = "bridge/include/bridge/LookFeatures.h"
SECTION_ROW = re.compile(r'\.section\s*=\s*"(\w+)"')
CHECKED_SECTION = re.compile(r'\bfeature\(\s*"\w+"\s*\)')


def part_ids():
    with open(os.path.join(ROOT, PART_TABLE), encoding="utf-8") as f:
        return sorted(set(PART_ID_ROW.findall(f.read())))


def look_sections():
    with open(os.path.join(ROOT, LOOK_TABLE), encoding="utf-8") as f:
        return set(SECTION_ROW.findall(f.read()))


def sources(top):
    base = os.path.join(ROOT, top)
    for d, dirs, files in os.walk(base):
        dirs[:] = [x for x in dirs if not x.startswith(".")]
        for f in files:
            if f.endswith(SOURCE_EXT):
                yield os.path.join(d, f)


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def code_only(line):
    return line.split("//", 1)[0]


def main():
    faults = []
    ids = part_ids()
    if not ids:
        faults.append("%s: no part ids found" % PART_TABLE)
    part_id = re.compile(PART_ID_FORM % "|".join(ids or ["-"]))
    sections = look_sections()
    if not sections:
        faults.append("%s: no look sections found" % LOOK_TABLE)
    section_literal = re.compile(r'"(%s)"' % "|".join(sorted(sections)))
    for top in ["engine"] + APP_TOPS:
        for path in sources(top):
            r = rel(path)
            words_here = r.startswith("engine/api/src/") or r.startswith("bridge/") or r == FEATURE_TABLE
            app = top != "engine"
            for n, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                code = code_only(line)
                if words_here and WORD_USE.search(code):
                    faults.append("%s:%d: parameter word as a number: %s" % (r, n, line.strip()))
                if words_here and WORD_ROW.search(code):
                    faults.append("%s:%d: table row of parameter words as numbers: %s" % (r, n, line.strip()))
                if words_here and (NAMED_CELL.search(code) or NUMBER_PAIR.search(code) or CALL_NUMBER.search(code)):
                    faults.append("%s:%d: word, slot, call or model kind as a number: %s" % (r, n, line.strip()))
                if r.startswith("engine/api/src/") and (STEP_NUMBER.search(code) or STEP_ROW.search(code)):
                    faults.append("%s:%d: phase step or feature as a number: %s" % (r, n, line.strip()))
                if r != WORD_TABLE and WORD_ENUM.search(code):
                    faults.append("%s:%d: parameter word defined outside its table: %s" % (r, n, line.strip()))
                if app and r != PART_TABLE and part_id.search(code) and not OTHER_CONSTANT.search(code):
                    faults.append("%s:%d: makeup part id as a number: %s" % (r, n, line.strip()))
                product = app and not top.startswith(("tools/", "bench/"))
                if (product and r not in (LOOK_TABLE, PART_TABLE) and
                        section_literal.search(CHECKED_SECTION.sub("", code))):
                    faults.append("%s:%d: look section outside its table: %s" % (r, n, line.strip()))
    for f in faults:
        print(f)
    print("%d fault(s)" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
