#!/usr/bin/env python3
"""Figures of the way back into a meeting after the service was lost, in
zorvex's own windows (the roads of
tools/windowed_road/tests/reconnect_road_test.py, on a private Xvfb with
openbox, the loopback service and two programs, alice and bob). Three
modes, each repeated --runs N times, each figure given as its median and
range:

  (default) the service is killed (SIGKILL) mid-meeting and started again
  at once on the same ports; per program, the seconds from the kill to its
  start-up window in reconnect mode, and to its meeting window again;
  against the baseline of the same run: each program's first entry, from
  its start by a launch link to its meeting window.

  --camera: both speak and alice, the chair, broadcasts both cameras; the
  service is killed and started again at once; per program, the seconds
  from the service's return (ready again) to its meeting window again and
  to its own camera on the other one's video wall, with nobody
  broadcasting it by hand (the program asks for it again once the room is
  entered again). Each wall is looked at twice half a second apart (the
  picture must move), the two walls in turn: the figures are good to about
  a second.

  --share: alice shares her screen, bob watches it in his tab, the
  service's ports drop every packet for 10 s (the reconnect road's share
  road, in a network namespace of its own; needs root and iptables), and
  at the packets' return alice's screen changes: the seconds from the
  packets' return to bob's tab showing the change ("outage end -> share
  picture"), beside what a change of her screen took without a cut just
  before in the same run.

  python3 bench/reconnect_figures.py BUILD [--runs N] [--camera | --share]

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


def said(value):
    return f"{value:.1f} s" if value is not None else "never"


def summary(name, values, missing, unit):
    """One figure's line: median and range of `values`, `missing` the runs
    (or entries) in which it was never seen."""
    if not values:
        print(f"{name}: never seen")
        return
    print(f"{name}: median {statistics.median(values):.1f} s, {min(values):.1f} to {max(values):.1f} s "
          f"over {len(values)} {unit}" + (f" ({missing} never)" if missing else ""))


def killed_run(rr, out):
    """The killed road: per program (first entry, lost -> start-up window,
    lost -> meeting window)."""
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


def camera_run(rr, out):
    """The restarted road with speaking and cameras: per program (service
    back -> meeting window, service back -> own camera on the other's
    wall)."""
    road = rr.ReconnectRoad(out)
    try:
        road.open()
        if not road.step_enter() or not road.step_people():
            raise RuntimeError("the meeting windows did not open")
        road.step_speak()
        if not road.step_faces():
            raise RuntimeError("the cameras were not on the walls before the outage")
        road.watch_windows()
        road.end_service(signal.SIGKILL)
        road.restart_service()
        back = time.monotonic()
        rooms = road.wait_reentered(back, rr.RECONNECT_S)
        cameras = road.cameras_back(back, rr.CAMERAS_BACK_S)
        return {who: (rooms[who][1], cameras[who]) for who in road.clients}
    finally:
        if road.watch is not None:
            road.watch.stop()
        road.stop_all()


# What each in-process mode measures: the run, how a run's line reads, and
# the names of its figures by their place in a program's tuple.
MODES = {
    "killed": (killed_run,
               lambda who, f: (f"{who}: first entry {said(f[0])}; lost -> start-up window {said(f[1])} -> meeting "
                               f"window {said(f[2])}"),
               ("first entry (baseline): start -> meeting window",
                "service lost -> start-up window in reconnect mode",
                "service lost -> meeting window again")),
    "camera": (camera_run,
               lambda who, f: (f"{who}: service back -> meeting window {said(f[0])} -> own camera on the other's "
                               f"wall {said(f[1])}"),
               ("service back -> meeting window again",
                "service back (outage end) -> own camera on the other's wall")),
}


def road_runs(mode, runs):
    run, line, names = MODES[mode]
    sys.path.insert(0, os.path.join(ROOT, "tools", "windowed_road", "tests"))
    import reconnect_road_test as rr
    place = tempfile.mkdtemp(prefix=f"zvreconnect-{mode}-figures-")
    results = []
    try:
        for i in range(runs):
            figures = run(rr, os.path.join(place, f"run{i}"))
            results.append(figures)
            for who, f in figures.items():
                print(f"run {i + 1}: " + line(who, f), flush=True)
    finally:
        shutil.rmtree(place, ignore_errors=True)
    print()
    for index, name in enumerate(names):
        values = [f[who][index] for f in results for who in f if f[who][index] is not None]
        missing = sum(1 for f in results for who in f if f[who][index] is None)
        summary(name, values, missing, "entries")


SHARE_ROAD = "ReconnectRoadTest.test_desktop_share_follows_the_screen_again_after_ten_seconds_without_packets"
SHARE_LINE = re.compile(r"share figures: 10 s without packets; packets back -> share picture ([0-9.]+) s"
                        r"(?: \(a change without a cut: ([0-9.]+) s[;)])?")


def share_runs(runs):
    """The share road run `runs` times (each a process of its own, which
    makes its own network namespace): the seconds of each run, None for a
    run whose tab never followed; beside them what a change without a cut
    took in the same run."""
    road = os.path.join(ROOT, "tools", "windowed_road", "tests", "reconnect_road_test.py")
    seconds, usual = [], []
    for i in range(runs):
        done = subprocess.run([sys.executable, road, SHARE_ROAD], env=dict(os.environ), capture_output=True,
                              text=True, errors="replace", timeout=900)
        output = done.stdout + done.stderr
        if "skipped" in output and "share figures" not in output:
            raise RuntimeError("the share road was skipped: " + output.strip()[-300:])
        found = SHARE_LINE.search(output)
        seconds.append(float(found.group(1)) if found else None)
        if found and found.group(2):
            usual.append(float(found.group(2)))
        print(f"run {i + 1}: packets back -> share picture {said(seconds[-1])}"
              + (f" (a change without a cut: {usual[-1]:.1f} s)" if found and found.group(2) else "")
              + ("" if done.returncode == 0 else " (road failed)"), flush=True)
    print()
    values = [v for v in seconds if v is not None]
    summary("outage end -> share picture", values, runs - len(values), "runs")
    if usual:
        summary("a change without a cut -> share picture", usual, 0, "runs")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--camera", action="store_true", help="own camera on the other's wall after a restart")
    which.add_argument("--share", action="store_true", help="the watched share through 10 s without packets")
    args = parser.parse_args()
    os.environ["ZORVEX_ROAD_BUILD"] = os.path.abspath(args.build)
    if args.share:
        share_runs(args.runs)
    else:
        road_runs("camera" if args.camera else "killed", args.runs)


if __name__ == "__main__":
    main()
