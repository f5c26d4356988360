#!/usr/bin/env python3
"""Checks that every include and every library link points down the layers.

    check_layers.py <source root> [<library graph file>]

Layers, lowest first (a file may include its own layer and those below):
  engine/                         the imaging engine
  platform/                       stand-ins for the phone platform
  Common/                         shared services
  bridge/                         the object layer over the engine
  server/                         the server client
  shell/kit/                      the UI kit (nothing below it includes it)
  widgets/                        widgets over the kit and services, shared by screens
  shell/ (the rest)               the shell's screens, router and delegate
  camera/ makeup/ collage/ ...    the subsystems (peers: one subsystem may use
                                  another's services/, never its screen folders)
  app/                            the program

Also: engine headers are included only inside engine/ and bridge/; a
subsystem never includes another subsystem's screen folder (the folders its
CMakeLists.txt adds with lumvi_add_screen). With a library graph (lines
"target: dep dep ...", written by CMake at configure time), the graph of the
project's libraries must have no cycle.
Prints every fault; exit status 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
GRAPH = sys.argv[2] if len(sys.argv) > 2 else None

# Folders of the product (tests, tools, benchmarks and fuzz targets may reach anything).
PRODUCT_TOP = None  # every top folder except the ones below
NOT_PRODUCT = {"tests", "tools", "bench", "fuzz", "build", "resources", "docs", "scripts", "cmake", ".git"}
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def unit_of(path):
    """(rank, subsystem) of a product file."""
    p = rel(path)
    top = p.split("/")[0]
    if top == "engine":
        return 0, "engine"
    if top == "platform":
        return 10, "platform"
    if top == "Common":
        return 20, "Common"
    if top == "bridge":
        return 30, "bridge"
    if top == "server":
        return 40, "server"
    if p.startswith("shell/kit/"):
        return 45, "shell/kit"
    if top == "widgets":
        return 50, "widgets"
    if top == "shell":
        return 60, "shell"
    if top == "app":
        return 90, "app"
    if top == "community":
        return 70, "/".join(p.split("/")[:2])
    return 70, top


def product_files():
    for top in sorted(os.listdir(ROOT)):
        if top in NOT_PRODUCT or top.startswith(".") or not os.path.isdir(os.path.join(ROOT, top)):
            continue
        for d, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [x for x in dirs if not x.startswith(".")]
            for f in files:
                if f.endswith(SOURCE_EXT):
                    yield os.path.join(d, f)


def subsystem_root(sub):
    return os.path.join(ROOT, sub if sub != "shell/kit" else "shell")


def include_roots():
    """Every folder a product include may be relative to."""
    roots = set()
    for top in os.listdir(ROOT):
        if top in NOT_PRODUCT or top.startswith("."):
            continue
        base = os.path.join(ROOT, top)
        if not os.path.isdir(base):
            continue
        roots.add(base)
        for d, dirs, _ in os.walk(base):
            dirs[:] = [x for x in dirs if not x.startswith(".")]
            if os.path.basename(d) in ("include", "services") or os.path.basename(d) == "core":
                roots.add(d)
            for x in dirs:
                if x == "include":
                    roots.add(os.path.join(d, x))
    return sorted(roots)


def engine_headers():
    names = set()
    for d, _, files in os.walk(os.path.join(ROOT, "engine")):
        if "/include" in rel(d) + "/" or rel(d).endswith("/include"):
            for f in files:
                if f.endswith((".h", ".hpp")):
                    full = os.path.join(d, f)
                    inc = full[full.index("/include/") + len("/include/"):]
                    names.add(inc)
    return names


def screen_folders():
    """subsystem -> its screen folders, from lumvi_add_screen lines."""
    out = {}
    for d, dirs, files in os.walk(ROOT):
        dirs[:] = [x for x in dirs if not x.startswith(".") and x not in NOT_PRODUCT]
        if "CMakeLists.txt" not in files:
            continue
        text = open(os.path.join(d, "CMakeLists.txt"), encoding="utf-8").read()
        found = set(re.findall(r"lumvi_add_screen\([^)]*FOLDER\s+([\w/]+)\)", text))
        for loop in re.finditer(r"foreach\(\w+\s+([^)]*)\)\s*\n\s*lumvi_add_screen", text):
            found.update(loop.group(1).split())
        found = {f for f in found if not f.startswith("$")}
        if found:
            out[rel(d)] = found
    return out


def resolve(inc, src, roots):
    """The file an include names: beside the source, in its subsystem, then anywhere."""
    here = os.path.join(os.path.dirname(src), inc)
    if os.path.isfile(here):
        return here
    sub = unit_of(src)[1]
    own = [os.path.join(r, inc) for r in roots if rel(r).split("/")[0] == sub.split("/")[0]]
    for c in own:
        if os.path.isfile(c):
            return c
    for r in roots:
        c = os.path.join(r, inc)
        if os.path.isfile(c):
            return c
    return None


def check_includes():
    faults = []
    roots = include_roots()
    engine = engine_headers()
    screens = screen_folders()
    for src in product_files():
        rank, sub = unit_of(src)
        text = open(src, encoding="utf-8", errors="replace").read()
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            where = "%s:%d" % (rel(src), line)
            target = resolve(inc, src, roots)
            if target is None:
                if rank > 30 and inc in engine:
                    faults.append("%s: engine header \"%s\" outside engine/ and bridge/" % (where, inc))
                continue
            trank, tsub = unit_of(target)
            if tsub == "engine" and rank > 30:
                faults.append("%s: engine header \"%s\" outside engine/ and bridge/" % (where, inc))
            elif trank > rank:
                faults.append("%s: \"%s\" (%s) is above %s" % (where, inc, tsub, sub))
            elif tsub != sub and trank == rank == 70:
                folder = rel(target)[len(tsub) + 1:].split("/")[0]
                if folder in screens.get(tsub, set()):
                    faults.append("%s: screen folder %s/%s of another subsystem" % (where, tsub, folder))
    return faults


def check_graph(path):
    graph = {}
    for line in open(path, encoding="utf-8"):
        if ":" not in line:
            continue
        name, deps = line.split(":", 1)
        graph[name.strip()] = [d for d in deps.split() if d]
    known = set(graph)
    faults, state, stack = [], {}, []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for d in graph.get(n, []):
            if d not in known:
                continue
            if state.get(d) == 1:
                faults.append("library cycle: " + " -> ".join(stack[stack.index(d):] + [d]))
            elif d not in state:
                visit(d)
        stack.pop()
        state[n] = 2

    for n in sorted(graph):
        if n not in state:
            visit(n)
    return faults


def main():
    faults = check_includes()
    if GRAPH:
        faults += check_graph(GRAPH)
    for f in faults:
        print(f)
    print("%d fault(s)" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
