#!/usr/bin/env python3
"""The rooms of the tree and who includes whom.

    python3 tools/include_graph.py [SOURCE_TREE]

A room is a folder at the top of the tree (e2e/windows/ belongs to e2e/). For
every tracked C++ source and header (every one, in a tree without git), each `#include "room/..."` of another
room is an arrow; an arrow is the program's when the including file is part
of the program, and the tests' when it is a test (`*_test.cpp`, a
`*_testing.h` header, or any file of the rooms that only tests and tools use:
e2e, fuzz, bench, testsupport). Printed: every arrow with its two counts, then
each program room's floor (one above the highest room it includes; base/,
which includes nothing of ours, is floor 1).

Fails (status 1) when the program's arrows make a circle: a room that
includes, through others, itself. Python's standard library only.
"""

import os
import re
import subprocess
import sys

TEST_ROOMS = {"e2e", "fuzz", "bench", "testsupport"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def is_test(path):
    room = path.split("/")[0]
    return room in TEST_ROOMS or path.endswith("_test.cpp") or path.endswith("_testing.h")


def arrows(tree):
    """{(from, to): [program count, test count]} over the tracked sources."""
    listed = subprocess.run(["git", "-C", tree, "ls-files", "*.cpp", "*.h"], capture_output=True, text=True)
    if listed.returncode == 0:
        files = listed.stdout.split()
    else:  # a tree without git: every source but the build folders' and the hidden ones
        files = []
        for folder, subfolders, names in os.walk(tree):
            subfolders[:] = [d for d in subfolders if not d.startswith(".") and d != "build"]
            for name in names:
                if name.endswith((".cpp", ".h")):
                    files.append(os.path.relpath(os.path.join(folder, name), tree).replace(os.sep, "/"))
    found = {}
    for path in files:
        room = path.split("/")[0]
        with open(os.path.join(tree, path), encoding="utf-8") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if target != room and os.path.isdir(os.path.join(tree, target)):
                found.setdefault((room, target), [0, 0])[1 if is_test(path) else 0] += 1
    return found


def circle(edges):
    """A circle among the rooms as a list of rooms, or None."""
    state = {}

    def visit(room, path):
        state[room] = "open"
        for target in sorted(edges.get(room, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[room] = "done"
        return None

    for room in sorted(edges):
        if room not in state:
            found = visit(room, [room])
            if found:
                return found
    return None


def floors(edges, rooms):
    memo = {}

    def floor(room):
        if room not in memo:
            memo[room] = 1 + max((floor(t) for t in edges.get(room, ())), default=0)
        return memo[room]

    return {room: floor(room) for room in rooms}


def main():
    tree = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = arrows(tree)
    program = {}
    for (a, b), (n, t) in sorted(found.items()):
        print(f"{a:12} -> {b:12} program {n:3}  tests {t:3}")
        if n:
            program.setdefault(a, set()).add(b)
    loop = circle(program)
    if loop:
        print("a circle among the program's rooms: " + " -> ".join(loop))
        return 1
    rooms = {a for (a, _), (n, _) in found.items() if n} | {b for (_, b), (n, _) in found.items() if n}
    rooms -= TEST_ROOMS
    by_floor = sorted(floors(program, rooms).items(), key=lambda item: (item[1], item[0]))
    print("floors of the program's rooms: " + ", ".join(f"{room} {level}" for room, level in by_floor))
    print("no circle among the program's rooms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
