#!/usr/bin/env python3
"""Checks the layering of the libraries: who links whom, and who includes whom.

Every target exports the project root as include folder, so the compiler lets
any file include any header; this check is what keeps a library to the
libraries below it. It reads the libraries CMake defined (written by the
configure step to a targets file: name, folder, sources, links) and holds
them to two rules:

  1. Order. The top CMakeLists.txt lists the library folders lowest layer
     first. A library may link a library of its own listed folder or of one
     listed before it, never one listed after it.
  2. Includes. A library's files (its sources and the headers of its folders)
     may include ("..." or <...> resolving to a file of the tree) only headers
     of libraries it links, directly or through others, or its own. A header
     belongs to the library with sources in its folder, else in the nearest
     folder above it; headers of folders no library builds from (the shared
     interface headers) belong to none and may be included by anyone.

Test and fuzz folders, and tools/ and bench/, may include more than their
library and are not checked; neither are executables.

Usage: check_layers.py <project root> <targets file>
Prints one line per breach and exits 1 when there is any.
"""

import os
import re
import sys

FREE_PARTS = {"tests", "fuzz"}
FREE_TOP = {"tools", "bench", "build"}
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
SUBDIR_RE = re.compile(r"^\s*add_subdirectory\(\s*([^\s)]+)\s*\)", re.M)


def is_free(rel):
    parts = rel.split("/")
    return parts[0] in FREE_TOP or any(p in FREE_PARTS for p in parts[:-1])


def read_targets(root, path):
    """name -> (folder, [source rel paths], [linked names])"""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, folder, sources, links = line.split("|")
            folder = os.path.relpath(folder, root)
            rels = []
            for s in filter(None, sources.split(";")):
                if "$<" in s:
                    continue
                full = s if os.path.isabs(s) else os.path.join(root, folder, s)
                rel = os.path.relpath(os.path.normpath(full), root)
                if not rel.startswith(".."):
                    rels.append(rel)
            names = set()
            for item in filter(None, links.split(";")):
                # Generator expressions ($<LINK_ONLY:x>) name their target last.
                names.update(re.findall(r"[A-Za-z0-9_.+-]+", item.replace("LINK_ONLY", "")))
            targets[name] = (folder, rels, names)
    for name, (folder, rels, names) in targets.items():
        names.intersection_update(targets)
        names.discard(name)
    return targets


def layer_folders(root):
    """The library folders of the top CMakeLists.txt, lowest first."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        return [d.rstrip("/") for d in SUBDIR_RE.findall(f.read())]


def layer_of(folder, layers):
    best = None
    for i, d in enumerate(layers):
        if folder == d or folder.startswith(d + "/"):
            if best is None or len(d) > len(layers[best]):
                best = i
    return best


def closure(name, targets, memo):
    if name in memo:
        return memo[name]
    memo[name] = {name}
    out = {name}
    for dep in targets[name][2]:
        out |= closure(dep, targets, memo)
    memo[name] = out
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root = os.path.realpath(sys.argv[1])
    targets = read_targets(root, sys.argv[2])
    layers = layer_folders(root)
    breaches = []

    # Libraries built from at least one source outside test and fuzz folders.
    checked = {n for n, (_, rels, _) in targets.items() if any(not is_free(r) for r in rels)}

    # The folders each library builds from.
    owners_of_dir = {}
    for name, (_, rels, _) in targets.items():
        for rel in rels:
            owners_of_dir.setdefault(os.path.dirname(rel), set()).add(name)

    def owners(rel):
        d = os.path.dirname(rel)
        while True:
            if d in owners_of_dir:
                return owners_of_dir[d]
            if not d:
                return set()
            d = os.path.dirname(d)

    # Rule 1: links go to the same or a lower layer.
    for name in sorted(checked):
        folder, _, deps = targets[name]
        mine = layer_of(folder, layers)
        if mine is None:
            continue
        for dep in sorted(deps):
            theirs = layer_of(targets[dep][0], layers)
            if theirs is not None and theirs > mine:
                breaches.append(f"{name} ({layers[mine]}) links {dep} ({layers[theirs]}), a layer above it")

    # Rule 2: includes stay within what a library links.
    memo = {}
    files = set()
    for name in checked:
        for rel in targets[name][1]:
            if not is_free(rel):
                files.add(rel)
    for d, names in owners_of_dir.items():
        if not names & checked or not os.path.isdir(os.path.join(root, d)):
            continue
        for entry in os.listdir(os.path.join(root, d)):
            rel = os.path.join(d, entry)
            if entry.endswith(SOURCE_EXT) and not is_free(rel):
                files.add(rel)
    for rel in sorted(files):
        mine = owners(rel) & checked
        if not mine:
            continue
        allowed = set()
        for name in mine:
            allowed |= closure(name, targets, memo)
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        for kind, inc in INCLUDE_RE.findall(text):
            candidates = [inc] if kind == "<" else [inc, os.path.join(os.path.dirname(rel), inc)]
            for cand in candidates:
                cand = os.path.normpath(cand)
                if not cand.startswith("..") and os.path.isfile(os.path.join(root, cand)):
                    theirs = owners(cand)
                    if theirs and not theirs & allowed:
                        breaches.append(f"{rel} ({'/'.join(sorted(mine))}) includes {cand} of "
                                        f"{'/'.join(sorted(theirs))}, which it does not link")
                    break

    for line in breaches:
        print(line)
    print(f"layering: {len(checked)} libraries, {len(files)} files, {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
