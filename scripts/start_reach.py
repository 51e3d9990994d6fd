#!/usr/bin/env python3
"""Which source files zorvex's start links, by library.

    start_reach.py TREE            the files, and for every library the
                                   program links only partly, the line for
                                   app/shell/start_reach.cmake (from a tree
                                   configured as the batched one, with
                                   -DZORVEX_UNITY_LIBRARIES=OFF: an optimised
                                   tree may link other files)
    start_reach.py TREE OTHER      the files one tree's program links and
                                   the other's does not; exit status 1 when
                                   they differ (a tree with batches against
                                   one without)

The program is linked again from the tree's own objects, into a temporary
folder, with the linker (lld) asked why it takes each archive member; a
member that is a batch stands for every file the batch includes. Nothing
in the tree changes.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

PROGRAM = "app/shell/zorvex"


def linked_files(tree):
    """{library: set of source paths (relative to the source root)} the
    program takes from the static libraries."""
    tree = os.path.abspath(tree)
    commands = subprocess.run(["ninja", "-C", tree, "-t", "commands", PROGRAM], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    link = commands[-1]
    with open(os.path.join(tree, "CMakeCache.txt")) as cache:
        root = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache.read(), re.M).group(1)
    objects = {}  # (archive folder, member name) -> source
    with open(os.path.join(tree, "compile_commands.json")) as f:
        for entry in json.load(f):
            out = re.search(r"(?:^|\s)-o\s+(\S+)", entry["command"])
            if not out:
                continue
            obj = out.group(1)
            target_dir, _, rest = obj.partition("/CMakeFiles/")
            objects[(target_dir, os.path.basename(obj))] = entry["file"]
    with tempfile.TemporaryDirectory() as scratch:
        why = os.path.join(scratch, "why.txt")
        argv = shlex.split(link.removeprefix(": && "))
        argv = argv[:argv.index("&&")] if "&&" in argv else argv
        argv[argv.index("-o") + 1] = os.path.join(scratch, "program")
        argv.append("-Wl,--why-extract=" + why)
        subprocess.run(argv, cwd=tree, check=True)
        with open(why) as f:
            extracted = {line.split("\t")[1] for line in f.read().splitlines()[1:]}
    by_library = {}
    for member in extracted:
        m = re.match(r"(.*)/lib([^/]+)\.a\((.*)\)$", member)
        if not m or m.group(1).startswith("/"):
            continue  # a system archive
        folder, library, name = m.groups()
        if name.startswith("unity_"):
            batch = os.path.join(tree, folder, "CMakeFiles", library + ".dir", "Unity", name.removesuffix(".o"))
            with open(batch) as f:
                sources = re.findall(r'^#include "(.*)"$', f.read(), re.M)
        else:
            sources = [objects[(folder, name)]]
        by_library.setdefault(library, set()).update(os.path.relpath(s, root) for s in sources)
    return root, tree, by_library


def library_sources(tree, library, root):
    """The library's folder and the sources it compiles (generated ones
    left out), both relative to the source root."""
    sources, folder = [], None
    with open(os.path.join(tree, "compile_commands.json")) as f:
        for entry in json.load(f):
            out = re.search(r"(?:^|\s)-o\s+(\S+)/CMakeFiles/" + re.escape(library) + r"\.dir/", entry["command"])
            path = os.path.relpath(entry["file"], root)
            if out and "/Unity/" not in path and "_autogen/" not in path and not path.startswith(".."):
                folder = out.group(1)
                sources.append(path)
    return folder, sorted(set(sources))


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    root, tree, linked = linked_files(argv[1])
    if len(argv) == 3:
        _, _, other = linked_files(argv[2])
        differ = False
        for library in sorted(set(linked) | set(other)):
            only_first = linked.get(library, set()) - other.get(library, set())
            only_second = other.get(library, set()) - linked.get(library, set())
            for path in sorted(only_first):
                print(f"only in {argv[1]}: {path}")
            for path in sorted(only_second):
                print(f"only in {argv[2]}: {path}")
            differ = differ or bool(only_first or only_second)
        print("the same files" if not differ else "the programs link different files")
        return 1 if differ else 0
    for library in sorted(linked):
        print(f"{library}: {len(linked[library])} files")
    for library in sorted(linked):
        folder, every = library_sources(tree, library, root)
        start = [s for s in every if s in linked[library]]
        late = [s for s in every if s not in linked[library]]
        if not start or not late:
            continue
        side = start if len(start) < len(late) else late
        names = " ".join(os.path.relpath(s, folder) for s in side)
        print(f"zorvex_reach_apart({library} {names})  # {len(start)} of {len(every)} at start")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
