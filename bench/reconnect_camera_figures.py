#!/usr/bin/env python3
"""How long a person waits for their camera after the service comes back,
in zorvex's own windows (the restarted road of
tools/windowed_road/tests/reconnect_road_test.py, on a private Xvfb with
openbox, the loopback service and two programs, alice and bob):

  both speak and alice, the chair, broadcasts both cameras; the service is
  killed (SIGKILL) and started again at once on the same ports; per
  program, the seconds from the service's return (ready again) to its own
  camera on the other one's video wall, with nobody broadcasting it by
  hand (the program asks for it again once the room is entered again).
  Each wall is looked at twice half a second apart (the picture must move),
  the two walls in turn: the figures are good to about a second.

Beside it, from the same run, the service's return to each meeting window
again. --runs N repeats the whole road and gives each figure's median and
range.

  python3 bench/reconnect_camera_figures.py BUILD [--runs N]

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.environ["ZORVEX_ROAD_BUILD"] = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(ROOT, "tools", "windowed_road", "tests"))
    place = tempfile.mkdtemp(prefix="zvreconnect-camera-figures-")
    runs = []
    said = lambda v: f"{v:.1f} s" if v is not None else "never"
    try:
        for i in range(args.runs):
            figures = one_run(os.path.join(place, f"run{i}"))
            runs.append(figures)
            for who, (room, camera) in figures.items():
                print(f"run {i + 1}: {who}: service back -> meeting window {said(room)} -> own camera on the "
                      f"other's wall {said(camera)}", flush=True)
    finally:
        shutil.rmtree(place, ignore_errors=True)
    print()
    for index, name in ((0, "service back -> meeting window again"),
                        (1, "service back (outage end) -> own camera on the other's wall")):
        values = [f[who][index] for f in runs for who in f if f[who][index] is not None]
        missing = sum(1 for f in runs for who in f if f[who][index] is None)
        if values:
            print(f"{name}: median {statistics.median(values):.1f} s, {min(values):.1f} to {max(values):.1f} s "
                  f"over {len(values)} entries" + (f" ({missing} never)" if missing else ""))
        else:
            print(f"{name}: never seen")


if __name__ == "__main__":
    main()
