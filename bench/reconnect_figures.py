#!/usr/bin/env python3
"""Figures of the way back into a meeting after the service was lost, in
zorvex's own windows (the reconnect road of
tools/windowed_road/tests/reconnect_road_test.py, on a private Xvfb with
openbox, the loopback service and two programs, alice and bob):

  the service is killed (SIGKILL) mid-meeting and started again at once
  on the same ports; per program, the seconds from the kill to its
  start-up window in reconnect mode, and to its meeting window again;

against the baseline of the same run: each program's first entry, from
its start by a launch link to its meeting window. --runs N repeats the
whole road and gives each figure's median and range.

With --share, the figure of a watched desktop share instead: alice shares
her screen, bob watches it in his tab, the service's ports drop every
packet for 10 s (the reconnect road's share road, in a network namespace
of its own; needs root and iptables), and at the packets' return alice's
screen changes: the seconds from the packets' return to bob's tab showing
the change ("outage end -> share picture").

  python3 bench/reconnect_figures.py BUILD [--runs N] [--share]

Runs on loopback only; its homes and logs go to a temporary folder,
removed at the end.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing written into the source tree


def one_run(out):
    import reconnect_road_test as rr
    road = rr.ReconnectRoad(out)
    try:
        road.open()
        if not road.step_enter():
            raise RuntimeError("the meeting windows did not open")
        entered = {who: c.entered_s for who, c in road.clients.items()}
        lost = time.monotonic()
        road.end_service(signal.SIGKILL)
        road.restart_service()
        back = road.wait_reentered(lost, rr.RECONNECT_S)
        return {who: (entered[who], *back[who]) for who in road.clients}
    finally:
        road.stop_all()


SHARE_ROAD = "ReconnectRoadTest.test_desktop_share_follows_the_screen_again_after_ten_seconds_without_packets"
SHARE_LINE = re.compile(r"share figures: 10 s without packets; packets back -> share picture ([0-9.]+) s")


def share_runs(runs):
    """The share road run `runs` times (each a process of its own, which
    makes its own network namespace): the seconds of each run, None for a
    run whose tab never followed."""
    road = os.path.join(ROOT, "tools", "windowed_road", "tests", "reconnect_road_test.py")
    seconds = []
    for i in range(runs):
        done = subprocess.run([sys.executable, road, SHARE_ROAD], env=dict(os.environ), capture_output=True,
                              text=True, errors="replace", timeout=900)
        said = done.stdout + done.stderr
        if "skipped" in said and "share figures" not in said:
            raise RuntimeError("the share road was skipped: " + said.strip()[-300:])
        found = SHARE_LINE.search(said)
        seconds.append(float(found.group(1)) if found else None)
        print(f"run {i + 1}: packets back -> share picture "
              + (f"{seconds[-1]:.1f} s" if found else "never") + ("" if done.returncode == 0 else " (road failed)"),
              flush=True)
    values = [v for v in seconds if v is not None]
    print()
    if values:
        print(f"outage end -> share picture: median {statistics.median(values):.1f} s, {min(values):.1f} to "
              f"{max(values):.1f} s over {len(values)} runs" + (f" ({runs - len(values)} never)"
                                                               if len(values) < runs else ""))
    else:
        print("outage end -> share picture: never seen")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--share", action="store_true", help="the watched share through 10 s without packets")
    args = parser.parse_args()
    os.environ["ZORVEX_ROAD_BUILD"] = os.path.abspath(args.build)
    if args.share:
        share_runs(args.runs)
        return
    sys.path.insert(0, os.path.join(ROOT, "tools", "windowed_road", "tests"))
    place = tempfile.mkdtemp(prefix="zvreconnect-figures-")
    runs = []
    try:
        for i in range(args.runs):
            figures = one_run(os.path.join(place, f"run{i}"))
            runs.append(figures)
            for who, (entered, startup, room) in figures.items():
                said = lambda v: f"{v:.1f} s" if v is not None else "never"
                print(f"run {i + 1}: {who}: first entry {entered:.1f} s; lost -> start-up window {said(startup)}"
                      f" -> meeting window {said(room)}", flush=True)
    finally:
        shutil.rmtree(place, ignore_errors=True)
    print()
    for index, name in ((0, "first entry (baseline): start -> meeting window"),
                        (1, "service lost -> start-up window in reconnect mode"),
                        (2, "service lost -> meeting window again")):
        values = [f[who][index] for f in runs for who in f if f[who][index] is not None]
        missing = sum(1 for f in runs for who in f if f[who][index] is None)
        if values:
            print(f"{name}: median {statistics.median(values):.1f} s, {min(values):.1f} to {max(values):.1f} s "
                  f"over {len(values)} entries" + (f" ({missing} never)" if missing else ""))
        else:
            print(f"{name}: never seen")


if __name__ == "__main__":
    main()
