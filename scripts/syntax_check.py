#!/usr/bin/env python3
"""A tree's sources through its compiler's front end only (-fsyntax-only):
no object is generated and nothing is linked, so a check of what the
compiler says costs a fraction of a build.

    syntax_check.py BUILD_DIR [JOBS] [--only FLAG] [--under DIR] [--werror] [--name NAME]

--only FLAG checks only the files compiled with FLAG: -Wthread-safety for
clang's lock analysis over the libraries that call zorvex_thread_safety()
in a tree configured with ZORVEX_THREAD_SAFETY=ON (the analysis runs in
clang's front end). --werror turns the compiler's warnings into errors:
the test command builds with clang, and checks the program's own code
(a tree configured without tests) with GCC, which the optimised builds
use, so that neither compiler's warnings nor errors go unseen. In a tree
that compiles in unity batches each batch is checked as one file: the
headers its files share are parsed once, and every function of every file
in it is still checked. --under DIR checks only the targets of the source
folder DIR (relative to the source tree, e.g. bench): the test command
checks the benchmarks' code this way, in a tree that builds them only on
request.

Exits 1 and prints the compiler's messages when any file has a finding.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def analysis_command(entry, only=None, werror=False):
    """The entry's compile command with its output replaced by -fsyntax-only;
    None for a file compiled without the flag `only` (when given)."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if only is not None and only not in args:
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
    return out + ["-fsyntax-only"] + (["-Werror"] if werror else [])


def object_path(entry):
    """The absolute path of the object the entry compiles (its "-o"), or None."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    for flag, value in zip(args, args[1:]):
        if flag == "-o":
            return os.path.realpath(os.path.join(entry["directory"], value))
    return None


def is_unity_batch(path):
    """A unity batch CMake generates: <target>.dir/Unity/unity_<n>_<lang>.<ext>."""
    return os.path.basename(os.path.dirname(path)) == "Unity" and os.path.basename(path).startswith("unity_")


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("jobs", nargs="?", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", help="check only the files compiled with this flag")
    parser.add_argument("--under", help="check only the targets of this source folder (e.g. bench)")
    parser.add_argument("--werror", action="store_true", help="warnings are findings")
    parser.add_argument("--name", default="syntax check", help="what the summary line calls the check")
    opts = parser.parse_args()
    build, jobs = opts.build, opts.jobs
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    build_root = os.path.realpath(build) + os.sep
    # A target's objects go to its binary folder, which mirrors its source
    # folder.
    under = os.path.join(os.path.realpath(build), opts.under.strip("/")) + os.sep if opts.under else None
    for entry in entries:
        if under is not None:
            output = object_path(entry)
            if output is None or not output.startswith(under):
                continue
        # Sources the build generates (Qt's meta-object files) exist only
        # once the tree is built, and hold no lock of ours: the headers they
        # include are analysed with the sources that include them. Unity
        # batches are written when the tree is configured and hold the
        # libraries' own files.
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(build_root) and not is_unity_batch(path):
            continue
        command = analysis_command(entry, opts.only, opts.werror)
        if command is not None:
            work.append((entry["file"], entry["directory"], command))
    if not work:
        what = (f"with {opts.only} " if opts.only else "") + (f"under {opts.under} " if opts.under else "")
        print(f"syntax_check: no file is compiled {what}in {build}", file=sys.stderr)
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
    print(f"{opts.name}: {len(work)} files, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
