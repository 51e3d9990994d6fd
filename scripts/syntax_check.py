#!/usr/bin/env python3
"""Clang's lock analysis over the libraries with annotated locks, as analysis
only: every source file compiled with -Wthread-safety (the libraries that
call zorvex_thread_safety() in a tree configured with ZORVEX_THREAD_SAFETY=ON)
is checked with -fsyntax-only, so no object is generated and nothing is
linked. The analysis runs in clang's front end; what code generation would
add is time. In a tree that compiles the libraries in unity batches (the
check's tree does by default) each batch is analysed as one file: the
headers every file of a batch includes are parsed once for the batch, and
every function of every file in it is still analysed.

    thread_safety_check.py BUILD_DIR [JOBS]

Exits 1 and prints the compiler's messages when any file has a finding.
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def analysis_command(entry):
    """The entry's compile command with its output replaced by -fsyntax-only;
    None for a file outside the annotated libraries."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-Wthread-safety" not in args:
        return None
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg.startswith("-MF") or arg.startswith("-MT") or arg.startswith("-MQ"):
            if arg in ("-MF", "-MT", "-MQ"):
                skip = True
            continue
        out.append(arg)
    # A compiler launcher (ccache) caches objects, not analyses.
    while out and os.path.basename(out[0]) == "ccache":
        out.pop(0)
    return out + ["-fsyntax-only"]


def is_unity_batch(path):
    """A unity batch CMake generates: <target>.dir/Unity/unity_<n>_<lang>.<ext>."""
    return os.path.basename(os.path.dirname(path)) == "Unity" and os.path.basename(path).startswith("unity_")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 2
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    build_root = os.path.realpath(build) + os.sep
    for entry in entries:
        # Sources the build generates (Qt's meta-object files) exist only
        # once the tree is built, and hold no lock of ours: the headers they
        # include are analysed with the sources that include them. Unity
        # batches are written when the tree is configured and hold the
        # libraries' own files.
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(build_root) and not is_unity_batch(path):
            continue
        command = analysis_command(entry)
        if command is not None:
            work.append((entry["file"], entry["directory"], command))
    if not work:
        print("thread_safety_check: no file is compiled with -Wthread-safety in " + build, file=sys.stderr)
        return 2

    def check(item):
        source, directory, command = item
        done = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return source, done.returncode, done.stdout

    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, output in pool.map(check, work):
            if code != 0 or output.strip():
                print(output, end="" if output.endswith("\n") else "\n")
            if code != 0:
                failed += 1
    print(f"thread-safety analysis: {len(work)} files, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
