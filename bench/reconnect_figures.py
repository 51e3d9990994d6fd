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

  python3 bench/reconnect_figures.py BUILD [--runs N]

Runs on loopback only; its homes and logs go to a temporary folder,
removed at the end.
"""

import argparse
import os
import shutil
import signal
import statistics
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.environ["ZORVEX_ROAD_BUILD"] = os.path.abspath(args.build)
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
