#!/usr/bin/env python3
"""Checks that every include and every library link points down the layers.

    check_layers.py <source root> [<library graph file>]
    check_layers.py --summary <source root>

Layers, lowest first (a file may include its own layer and those below):
  engine/                         the imaging engine; inside it, lowest first:
                                  foundation, detect, points, makeup, retouch,
                                  reshape, api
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
CMakeLists.txt adds with lumvi_add_screen). Inside a subsystem, its
services/ and other folders that are not screens lie below its screen
folders, and the files at its root (its register...Screens) above them; the
folders' include graph has no cycle. With a library graph (lines
"target: dep dep ...", written by CMake at configure time), the graph of the
project's libraries must have no cycle.
Prints every fault; exit status 1 when there is one. --summary prints the
include graph between those folders instead: its arrows, the arrows that
point up and its cycles.
"""
import os
import re
import sys

ARGS = [a for a in sys.argv[1:] if a != "--summary"]
SUMMARY = "--summary" in sys.argv[1:]
ROOT = os.path.abspath(ARGS[0] if ARGS else os.path.join(os.path.dirname(__file__), "..", ".."))
GRAPH = ARGS[1] if len(ARGS) > 1 else None
ENGINE_MODULES = ["foundation", "detect", "points", "makeup", "retouch", "reshape", "api"]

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


def folder_of(path, screens):
    """(folder, rank) of a product file in the include graph: an engine module,
    a layer, or a subsystem's services (and other folders that are not
    screens), one of its screen folders, or its root files."""
    rank, sub = unit_of(path)
    parts = rel(path).split("/")
    if sub == "engine":
        module = parts[1] if len(parts) > 2 else ""
        return "engine/" + module, ENGINE_MODULES.index(module) if module in ENGINE_MODULES else 0
    if rank != 70:
        return sub, rank
    depth = len(sub.split("/"))
    if "/".join(parts[depth:-1]) in LIBRARY_FOLDERS.get(sub, {""}) or len(parts) == depth + 1:
        return sub, rank + 0.2
    folder = screen_of(path, sub, screens)
    if folder:
        return sub + "/" + folder, rank + 0.1
    return sub + "/services", rank


def folder_arrows():
    """{(from folder, to folder): [where, ...]} over every product include."""
    roots = include_roots()
    screens = screen_folders()
    arrows = {}
    for src in product_files():
        a, _ = folder_of(src, screens)
        text = open(src, encoding="utf-8", errors="replace").read()
        for m in INCLUDE.finditer(text):
            target = resolve(m.group(1), src, roots)
            if target is None:
                continue
            b, _ = folder_of(target, screens)
            if a != b:
                line = text.count("\n", 0, m.start()) + 1
                arrows.setdefault((a, b), []).append("%s:%d \"%s\"" % (rel(src), line, m.group(1)))
    return arrows


def arrow_is_up(a, b, screens):
    """An arrow between folders against the order (peers' services are level)."""
    ta = a.split("/")
    ra = folder_rank(a, screens)
    rb = folder_rank(b, screens)
    if ta[0] == "engine" and b.split("/")[0] == "engine":
        return ENGINE_MODULES.index(ta[1]) < ENGINE_MODULES.index(b.split("/")[1])
    if b.split("/")[0] == "engine":
        return False
    if int(ra) == int(rb) == 70:
        return own_subsystem(a) == own_subsystem(b) and rb > ra
    return rb > ra


def own_subsystem(folder):
    parts = folder.split("/")
    return "/".join(parts[:2]) if parts[0] == "community" else parts[0]


def folder_rank(folder, screens):
    sub = own_subsystem(folder)
    if folder.startswith("engine"):
        return 0
    rank = {"platform": 10, "Common": 20, "bridge": 30, "server": 40, "widgets": 50, "app": 90}.get(folder)
    if folder == "shell/kit":
        return 45
    if folder == "shell":
        return 60
    if rank is not None:
        return rank
    if folder == sub:
        return 70.2
    return 70 if folder.endswith("/services") else 70.1


def cycles(arrows):
    """The strongly connected groups of more than one folder."""
    graph = {}
    for a, b in arrows:
        graph.setdefault(a, set()).add(b)
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def check_folders():
    faults = []
    screens = screen_folders()
    arrows = folder_arrows()
    for (a, b), where in sorted(arrows.items()):
        if arrow_is_up(a, b, screens):
            faults.append("%s: %s includes %s, which lies above it" % (where[0], a, b))
    for group in cycles(arrows):
        inside = [w for (a, b), ws in sorted(arrows.items()) if a in group and b in group for w in ws[:1]]
        faults.append("include cycle between %s (%s)" % (", ".join(group), "; ".join(inside)))
    return faults


def summary():
    screens = screen_folders()
    arrows = folder_arrows()
    up = [(a, b) for (a, b) in sorted(arrows) if arrow_is_up(a, b, screens)]
    groups = cycles(arrows)
    print("%d arrows between %d folders, %d up, %d cycles" % (len(arrows), len({x for e in arrows for x in e}), len(up), len(groups)))
    for a, b in up:
        print("up: %s -> %s (%s)" % (a, b, arrows[(a, b)][0]))
    for g in groups:
        print("cycle: " + ", ".join(g))
    return 0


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
            if os.path.isfile(os.path.join(d, "CMakeLists.txt")):
                roots.add(d)  # a library's folder, its own include root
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
    """subsystem -> its screen folders (relative to the subsystem), from
    lumvi_add_screen lines."""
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
            sub = unit_of(os.path.join(d, "CMakeLists.txt"))[1]
            below = rel(d)[len(sub) + 1:] if rel(d) != sub else ""
            out.setdefault(sub, set()).update((below + "/" + f) if below else f for f in found)
            LIBRARY_FOLDERS.setdefault(sub, set()).add(below)
    return out


# subsystem -> the folders (relative to it) of its libraries with screens:
# the files right in them are above their screen folders (register...Screens).
LIBRARY_FOLDERS = {}


def screen_of(path, sub, screens):
    """The screen folder (relative to `sub`) a file lies in, or None."""
    inside = rel(path)[len(sub) + 1:].rsplit("/", 1)[0] if "/" in rel(path)[len(sub) + 1:] else ""
    for folder in screens.get(sub, set()):
        if inside == folder or inside.startswith(folder + "/"):
            return folder
    return None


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
                folder = screen_of(target, tsub, screens)
                if folder:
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
    if SUMMARY:
        return summary()
    faults = check_includes() + check_folders()
    if GRAPH:
        faults += check_graph(GRAPH)
    for f in faults:
        print(f)
    print("%d fault(s)" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
