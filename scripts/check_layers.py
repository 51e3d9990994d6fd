#!/usr/bin/env python3
"""Checks the layering of the libraries: who links whom, and who includes whom.

Every target exports the project root as include folder, so the compiler lets
any file include any header; this check is what keeps a library to the
libraries below it. It reads the libraries CMake defined (written by the
configure step to a targets file: name, folder, sources, links) and holds
them to four rules:

  1. Order. The top CMakeLists.txt lists the library folders lowest layer
     first. A library may link a library of its own listed folder or of one
     listed before it, never one listed after it.
  2. Includes. A library's files (its sources and the headers of its folders)
     may include ("..." or <...> resolving to a file of the tree) only headers
     of libraries it links, directly or through others, or its own. A header
     belongs to the library with sources in its folder, else in the nearest
     folder above it; headers of folders no library builds from (the shared
     interface headers) belong to none and may be included by anyone.
  3. Windows. The window libraries (folders under app/ui, the reusable
     controls among them) stand on the adaptors: neither their files nor
     their links reach a library of the components, the engines or the
     core (the layers from vezororod/framework up to, not including,
     app/models), even where a library they link would let them. A library
     in a folder named "adaptor" under app/ui is a window family's own
     adaptor and is held to rule 2 only.
  4. No circles between windows. Taking a source and its header as one
     unit, no two windows (units named "..._window", or whose header
     derives a window controller) of the window libraries include each
     other, directly or round a longer circle through other units: the way
     from one window to the next belongs to whoever owns both, not to the
     windows.

Test and fuzz folders, and tools/ and bench/, may include more than their
library and are not checked; neither are executables.

Usage: check_layers.py <project root> <targets file>
Prints one line per breach (an include's with its file and line) and exits 1
when there is any.
"""

import os
import re
import sys

FREE_PARTS = {"tests", "fuzz"}
FREE_TOP = {"tools", "bench", "build"}
SOURCE_EXT = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include\s*([<"])([^">]+)[">]', re.M)
# The window libraries, and the layers they reach only through an adaptor.
WINDOW_TOP = "app/ui"
ADAPTOR_PART = "adaptor"
BELOW_WINDOWS_FROM = "vezororod/framework"
BELOW_WINDOWS_TO = "app/models"
# A window: a unit named "..._window", or one whose header derives a class
# from the window controller base.
WINDOW_SUFFIX = "_window"
WINDOW_BASE_RE = re.compile(r"\bclass\s+\w+\s*(?:final\s*)?:[^{;]*\bZVWindowController\b")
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


def circles(edges, is_window):
    """For each group of units that reach each other and hold two windows or
    more, the shortest circle from its first window back to itself."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(start):
        # Tarjan's strongly connected components, without recursion.
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, it = work[-1]
            nxt = next(it, None)
            if nxt is not None:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, {})))))
                elif nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    group.append(top)
                    if top == node:
                        break
                if sum(1 for u in group if is_window(u)) > 1:
                    groups.append(set(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    found = []
    for group in groups:
        first = min(u for u in group if is_window(u))
        # Breadth first from the group's first unit back to itself.
        came = {first: None}
        queue = [first]
        end = None
        while queue and end is None:
            node = queue.pop(0)
            for nxt in sorted(edges.get(node, {})):
                if nxt not in group:
                    continue
                if nxt == first:
                    end = node
                    break
                if nxt not in came:
                    came[nxt] = node
                    queue.append(nxt)
        path = []
        while end is not None:
            path.append(end)
            end = came[end]
        found.append(path[::-1])
    return found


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
    def includes(rel):
        """(line number, tree file) for each #include of rel that names a file of the tree."""
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        found = []
        for m in INCLUDE_RE.finditer(text):
            kind, inc = m.group(1), m.group(2)
            candidates = [inc] if kind == "<" else [inc, os.path.join(os.path.dirname(rel), inc)]
            for cand in candidates:
                cand = os.path.normpath(cand)
                if not cand.startswith("..") and os.path.isfile(os.path.join(root, cand)):
                    found.append((text.count("\n", 0, m.start()) + 1, cand))
                    break
        return found

    included = {rel: includes(rel) for rel in sorted(files)}
    for rel, found in included.items():
        mine = owners(rel) & checked
        if not mine:
            continue
        allowed = set()
        for name in mine:
            allowed |= closure(name, targets, memo)
        for line, cand in found:
            theirs = owners(cand)
            if theirs and not theirs & allowed:
                breaches.append(f"{rel}:{line} ({'/'.join(sorted(mine))}) includes {cand} of "
                                f"{'/'.join(sorted(theirs))}, which it does not link")

    # Rule 3: the windows reach the core and the engines through the adaptors.
    def in_folder(folder, top):
        return folder == top or folder.startswith(top + "/")

    windows = {n for n in checked
               if in_folder(targets[n][0], WINDOW_TOP) and ADAPTOR_PART not in targets[n][0].split("/")}
    low, high = (layers.index(d) if d in layers else None for d in (BELOW_WINDOWS_FROM, BELOW_WINDOWS_TO))
    if low is None or high is None:
        # Renamed folders must not switch the window rule off unnoticed.
        breaches.append(f"the window rule's bounds {BELOW_WINDOWS_FROM} and {BELOW_WINDOWS_TO} are not both "
                        "library folders of the top CMakeLists.txt")
        low = high = 0
    below = {n for n in targets if (i := layer_of(targets[n][0], layers)) is not None and low <= i < high}
    for name in sorted(windows):
        for dep in sorted(targets[name][2] & below):
            breaches.append(f"{name} ({targets[name][0]}) links {dep} ({targets[dep][0]}); a window "
                            "library reaches it through an adaptor")
    window_files = {rel for rel in included if owners(rel) & windows}
    for rel in sorted(window_files):
        for line, cand in included[rel]:
            theirs = owners(cand) & below
            if theirs:
                breaches.append(f"{rel}:{line} includes {cand} of {'/'.join(sorted(theirs))}; a window "
                                "reaches the core and the engines through an adaptor")

    # Rule 4: no circles between window units (a source with its header).
    def unit(rel):
        return os.path.splitext(rel)[0]

    edges = {}  # unit -> {unit: (file, line, included file)}
    for rel in sorted(window_files):
        for line, cand in included[rel]:
            if cand in window_files and unit(cand) != unit(rel):
                edges.setdefault(unit(rel), {}).setdefault(unit(cand), (rel, line, cand))
    def is_window(u):
        if os.path.basename(u).endswith(WINDOW_SUFFIX):
            return True
        try:
            with open(os.path.join(root, u + ".h"), encoding="utf-8", errors="replace") as f:
                return WINDOW_BASE_RE.search(f.read()) is not None
        except FileNotFoundError:
            return False

    for circle in circles(edges, is_window):
        steps = []
        for a, b in zip(circle, circle[1:] + circle[:1]):
            rel, line, cand = edges[a][b]
            steps.append(f"{rel}:{line} includes {cand}")
        breaches.append("windows include each other in a circle: " + "; ".join(steps))

    for line in breaches:
        print(line)
    print(f"layering: {len(checked)} libraries, {len(files)} files, {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
