#!/usr/bin/env python3
"""Checks that the source folders include only downward, as their targets link.

Each folder of the kit below is one job and one target; LAYERS says which
folders each may include headers from (a folder's internal/ headers are its
own). A quoted include is found by its file name among the folders' headers.
Fails, naming the file and the include, for an include that runs up or across
(a folder reaching one it does not link), for a header that no folder holds,
and for a circle of includes between files. Tests, benchmarks, tools and
examples may include anything of the tree and are not read.

    tools/check-layers.py [SOURCE_DIR]
"""
import os
import re
import sys

# folder: the folders it may include from, besides itself (its links, as in its CMakeLists.txt)
LAYERS = {
    "support": [],
    "interface": ["support"],
    "engine": ["interface", "support"],
    "display": ["engine", "interface", "support"],
    "teams": ["interface", "support"],
    "protocol": ["interface", "support"],
    "process": ["protocol", "interface", "support"],
    "modules": ["process", "protocol", "engine", "interface", "support"],
    "isolation": ["process", "protocol", "modules", "teams", "engine", "interface", "support"],
    "replay": ["display", "modules", "engine", "interface", "support"],
    "app": ["replay", "isolation", "process", "protocol", "modules", "teams", "display", "engine", "interface",
            "support"],
    "runner": ["app", "replay", "isolation", "process", "protocol", "modules", "teams", "display", "engine",
               "interface", "support"],
    "uploads": ["modules", "process", "protocol", "engine", "interface", "support"],
    # The ladder's database: SQLite and zstd, nothing of the game.
    "store": ["support"],
    # The team host links the team's face and the protocol, none of the engine.
    "teamhost": ["protocol", "teams", "interface", "support"],
    # The web server and its secrets stand on the support layer at most.
    "web": ["support"],
    "ladder": ["runner", "app", "replay", "isolation", "process", "protocol", "modules", "teams", "display",
               "engine", "interface", "support", "store", "uploads", "web", "ratings"],
    # The ladder's rating model: arithmetic alone.
    "ratings": [],
}
SOURCE = re.compile(r"\.(cpp|h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    files = {}  # path from the root: its folder
    for folder in LAYERS:
        top = os.path.join(root, folder)
        for where, _, names in os.walk(top):
            for name in names:
                if SOURCE.search(name):
                    files[os.path.relpath(os.path.join(where, name), root)] = folder
    headers = {}
    for path in files:
        if path.endswith(".h"):
            headers.setdefault(os.path.basename(path), []).append(path)
    faults = []
    for name, paths in headers.items():
        if len(paths) > 1:
            faults.append("two headers named %s: %s" % (name, ", ".join(sorted(paths))))
    edges = {}
    for path, folder in sorted(files.items()):
        with open(os.path.join(root, path), encoding="utf-8") as text:
            for included in INCLUDE.findall(text.read()):
                name = os.path.basename(included)
                if name not in headers:
                    faults.append("%s includes %s, which no folder of the kit holds" % (path, included))
                    continue
                target = headers[name][0]
                other = files[target]
                if other != folder and other not in LAYERS[folder]:
                    faults.append("%s includes %s: %s/ does not build on %s/" % (path, target, folder, other))
                edges.setdefault(path, []).append(target)
    faults += circles(edges)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("%d files of %d folders include only downward, with no circle" % (len(files), len(LAYERS)))
    return 0


def circles(edges):
    """The include circles between files, one line each."""
    found, state, stack = [], {}, []

    def visit(path):
        state[path] = "open"
        stack.append(path)
        for target in edges.get(path, []):
            if state.get(target) == "open":
                found.append("a circle of includes: " + " -> ".join(stack[stack.index(target):] + [target]))
            elif target not in state:
                visit(target)
        stack.pop()
        state[path] = "done"

    for path in sorted(edges):
        if path not in state:
            visit(path)
    return found


if __name__ == "__main__":
    sys.exit(main())
