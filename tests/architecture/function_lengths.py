#!/usr/bin/env python3
"""Lists the product's functions longer than a number of lines, longest first.

    function_lengths.py <source root> [<lines, default 100>]

A function counts from the line its declaration starts on to its closing
brace; lambdas and local classes count with the function around them. It
reads the sources as text (comments, strings and raw strings blanked out,
then braces matched), so a function hidden behind a macro may be missed.
Tests, tools, benchmarks and fuzz targets are not product code. A long
function is a place to look, not a fault: one that does several jobs reads
better as named steps, one long table or switch of one job may stay.
"""
import os
import re
import sys

NOT_PRODUCT = {"tests", "tools", "bench", "fuzz", "build", "resources", "docs", "scripts", "cmake"}
SOURCE_EXT = (".cpp", ".cc", ".c", ".h", ".hpp")
KEYWORD_HEAD = re.compile(r"(if|for|while|switch|catch|do|else)\b")
TYPE_HEAD = re.compile(r"\b(class|struct|namespace|enum|union)\b[^()]*$")
FUNCTION_HEAD = re.compile(r"\)\s*(const|noexcept|override|final|mutable|->\s*[\w:<>,\s*&]+|\s)*$")
CTOR_HEAD = re.compile(r"\)\s*:[\s\S]*$")
NAME = re.compile(r"([~\w:]+(?:operator\s*\S+?)?)\s*\(")


def blank(text):
    """The text with comments, strings and character literals blanked out
    (line breaks kept, so line numbers stay)."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text.startswith('R"', i) and re.match(r'R"([^(\s]*)\(', text[i:]):
            delim = re.match(r'R"([^(\s]*)\(', text[i:]).group(1)
            j = text.find(")" + delim + '"', i)
            j = n if j < 0 else j + len(delim) + 2
        elif text[i] in "\"'":
            quote = text[i]
            if quote == "'" and i > 0 and text[i - 1].isalnum() and text[i + 1:i + 2].isalnum():
                out.append(quote)  # a digit separator (1'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def functions(text):
    """(first line, last line, name) of every function body outside another."""
    t = blank(text)
    stack = []  # (is function, start offset, name)
    for m in re.finditer(r"[{}]", t):
        pos = m.start()
        if m.group() == "}":
            if stack:
                is_function, start, name = stack.pop()
                if is_function:
                    yield t.count("\n", 0, start) + 1, t.count("\n", 0, pos) + 1, name
            continue
        window = t[max(0, pos - 600):pos]
        cut = max(window.rfind(";"), window.rfind("{"), window.rfind("}"))
        head = window[cut + 1:]
        start = pos - len(head) + (len(head) - len(head.lstrip()))
        head = "\n".join(line for line in head.strip().split("\n") if not line.lstrip().startswith("#"))
        head = head.strip()
        inside = any(f for f, _, _ in stack)
        is_function = (not inside and not KEYWORD_HEAD.match(head) and not TYPE_HEAD.search(head)
                       and (FUNCTION_HEAD.search(head) is not None
                            or (CTOR_HEAD.search(head) is not None and not TYPE_HEAD.search(head.split("(")[0]))))
        name = ""
        if is_function:
            found = NAME.search(head)
            name = found.group(1) if found else head[:40]
        stack.append((is_function, start, name))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    long = []
    for top in sorted(os.listdir(root)):
        if top in NOT_PRODUCT or top.startswith(".") or not os.path.isdir(os.path.join(root, top)):
            continue
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(x for x in dirs if not x.startswith("."))
            for f in sorted(files):
                if not f.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(d, f)
                text = open(path, encoding="utf-8", errors="replace").read()
                for first, last, name in functions(text):
                    if last - first + 1 > limit:
                        long.append((last - first + 1, os.path.relpath(path, root), first, name))
    for lines, path, first, name in sorted(long, key=lambda x: (-x[0], x[1])):
        print("%4d %s:%d %s" % (lines, path, first, name))
    print("%d function(s) over %d lines" % (len(long), limit))
    return 0


if __name__ == "__main__":
    sys.exit(main())
