#!/usr/bin/env python3
"""Prints the telling lines of each failed test of a ctest run.

Usage: failed_tests_digest.py BUILD_DIR [--lines N]

ctest prints each failed test's whole output where it ended, in the middle
of thousands of lines; a reader of the run's end (a CI summary shows only
its head and tail) sees the names of the failed tests and not why. This
prints, after the run, for each failed test: the GoogleTest cases that
failed (a CTest test runs a whole test suite) or the case that was running
when the program died or ran out of time, the assertions that failed, the
sanitizer's and the signal's reports, and the last lines of its output.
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


RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(?:OK|FAILED|SKIPPED) +\] (\S+)")
FAILED_CASE = re.compile(r"^\[  FAILED  \] (\S+?)(?:,| \(|$)")


def failed_cases(lines):
    """(the cases that failed, the case still running at the output's end)."""
    failed = []
    running = None
    for line in lines:
        m = RUN.match(line)
        if m:
            running = m.group(1)
            continue
        m = ENDED.match(line)
        if m and m.group(1) == running:
            running = None
        m = FAILED_CASE.match(line)
        # The summary's "[  FAILED  ] 2 tests, listed below:" names no case.
        if m and not m.group(1).isdigit() and m.group(1) not in failed:
            failed.append(m.group(1))
    return failed, running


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
        failed, running = failed_cases(lines)
        if failed:
            print(f"   failed: {' '.join(failed)}")
        if running:
            print(f"   ended while running: {running}")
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
