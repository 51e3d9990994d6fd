#!/usr/bin/env python3
"""Prints the telling lines of each failed test of a ctest run.

Usage: failed_tests_digest.py BUILD_DIR [--lines N]

ctest prints each failed test's whole output where it ended, in the middle
of thousands of lines; a reader of the run's end (a CI summary shows only
its head and tail) sees the names of the failed tests and not why. This
prints, after the run, for each failed test: the assertions that failed,
the sanitizer's and the signal's reports, and the last lines of its output.
"""
import argparse
import os
import re
import sys

# Lines that say why a test failed.
TELLING = re.compile(
    r"Failure$|^Expected|^  Actual|^Value of|^Which is|^  Which is|ERROR: |SUMMARY: |^    #[0-9]+ |"
    r"runtime error|Segmentation|Aborted|terminate called|what\(\)|Assertion|FATAL|\*\*\*Exception|"
    r"^\[  FAILED")


def failed_tests(log_text):
    """(name, output lines, ctest's verdict) of each test that did not pass."""
    out = []
    for block in re.split(r"^(?=\d+/\d+ Testing: )", log_text, flags=re.M):
        m = re.match(r"\d+/\d+ Testing: (.+)\n", block)
        if not m:
            continue
        output, _, after = block.partition("<end of output>")
        verdicts = [line.strip() for line in after.splitlines()
                    if line.startswith("Test ") and not line.startswith("Test time")]
        verdict = verdicts[0] if verdicts else "(no verdict)"
        # A skipped test passes with a reason ("Test Pass Reason:").
        if verdict.startswith(("Test Passed", "Test Pass Reason", "Test Not Run")):
            continue
        output = output.split("Output:\n" + "-" * 58 + "\n", 1)[-1]
        out.append((m.group(1).strip(), output.splitlines(), verdict))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--lines", type=int, default=12, help="how many of the last output lines to show")
    a = parser.parse_args()
    path = os.path.join(a.build, "Testing", "Temporary", "LastTest.log")
    try:
        with open(path, errors="replace") as f:
            text = f.read()
    except OSError as e:
        print(f"(no test log to digest: {e})")
        return 0
    tests = failed_tests(text)
    if not tests:
        return 0
    print(f"Why the failed tests failed (from {os.path.relpath(path)}):")
    for name, lines, verdict in tests:
        print(f"== {name} {verdict}".rstrip())
        telling = [line for line in lines if TELLING.search(line)][:24]
        for line in telling:
            print(f"   {line[:300]}")
        shown = set(telling)
        last = [line for line in lines[-a.lines:] if line not in shown]
        if last:
            print("   ... its last lines:")
            for line in last:
                print(f"   {line[:300]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
