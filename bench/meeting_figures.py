#!/usr/bin/env python3
"""Figures of the whole meeting on one machine (the run command's road).

1. Two participants for --seconds (default 60) with every step of the road
   (audio both ways at 16 kHz, camera video both ways at 1280x720 and
   30 fps, alice sharing a 1920x1080 screen that bob watches and clicks
   into, whiteboard, a file, bob recording the screen): CPU per participant
   process (cores: CPU seconds over the seconds it ran) and its peak
   resident memory, against the same two drivers staying in the room for
   the same time with no media and nothing to do (the same-run baseline);
   mouth-to-ear p50/p95/p99 over the phrases said and glass-to-glass
   p50/p99 with 0 % and 5 % loss on the media link (the service's
   impairment; the time of each audio stage is measured by
   bench_media_e2e's BM_AudioMouthToEar).
2. Scale of the loopback service: 2, 5 and 9 participants in one room, each
   speaking (a tone) and playing what it hears, sending a 640x360 camera at
   15 fps and watching the next participant's, for --scale-seconds
   (default 20): CPU of the service and of each client, and the delivery
   ratios (audio frames received by all over frames sent times the other
   participants; pictures drawn over pictures the watched cameras sent;
   joins and leaves a second apart lower both a little at every size
   alike), against 2 participants as the baseline.

3. The meeting in zorvex's windows against the headless road with the same
   media, for --windows-seconds (default 40): the windows' share of each
   participant's cores and memory, mouth-to-ear and glass-to-tile against
   the headless figures (bench/windowed_figures.py, which runs alone too,
   with --runs N).

  python3 bench/meeting_figures.py BUILD [--seconds N] [--scale-seconds N] [--sizes 2,5,9]
                                         [--windows-seconds N]

(--sizes "" leaves the scale run out, --windows-seconds 0 the windows.) CPU and memory are given for the
meetings at both losses, and per direction the pictures the camera sent and
the watcher drew.

Runs on loopback only; an Xvfb of its own when there is no DISPLAY; its
outputs go to a temporary home and data folder, removed at the end.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(ROOT, "tools", "meeting_road"))
import meeting_road as mr  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "bench"))
import windowed_figures  # noqa: E402


def run_meeting(build, seconds, loss, steps):
    service = ["--loss", str(loss), "--seed", "51"] if loss else []
    road = mr.Road(build, seconds, 8, service, 4.0)
    road.video_size, road.video_fps = "1280x720", 30
    road.only = steps
    try:
        failed = road.go()
    finally:
        road.stop_all()
        shutil.rmtree(road.run, ignore_errors=True)
    return road, failed


def pictures(road, who, what):
    """The driver's count of pictures its camera sent ("sent") or it drew of
    the watched camera ("shown"); 0 when it said none."""
    m = re.search(rf"^video\.{what} (\d+)", road.stories.get(who, ""), re.M)
    return int(m.group(1)) if m else 0


def cores(usage):
    return usage["cpu_s"] / usage["wall_s"] if usage["wall_s"] > 0 else 0.0


def demo_with_users(count, path):
    """The repository's demo file with users u1..uN (password "pw", ids
    2001...) added."""
    with open(os.path.join(ROOT, "tools/meeting_server/demo.xml")) as f:
        text = f.read()
    users = "".join(f'  <user name="u{i}" password="pw" id="{2000 + i}" nick="U{i}"/>\n' for i in range(1, count + 1))
    at = text.index("  <room ")
    with open(path, "w") as f:
        f.write(text[:at] + users + text[at:])


def run_scale(build, count, seconds):
    run = tempfile.mkdtemp(prefix="zorvex-scale.")
    procs = []
    try:
        demo = os.path.join(run, "demo.xml")
        demo_with_users(count, demo)
        entrance, front, room, media = mr.free_ports(4)
        env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(run, "service"))
        os.makedirs(env["ZORVEX_DATA_DIR"])
        log = os.path.join(run, "service.log")
        with open(log, "wb") as out:
            server = subprocess.Popen([os.path.join(build, "tools/meeting_server/zorvex_meeting_server"),
                                       "--entrance", str(entrance), "--front", str(front), "--room", str(room),
                                       "--media", str(media), "--demo", demo], stdout=out, stderr=subprocess.STDOUT,
                                      env=env, start_new_session=True)
        server.started = time.monotonic()
        procs.append(server)
        deadline = time.monotonic() + 30
        while "ready:" not in open(log, errors="replace").read():
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the meeting service did not start: {open(log).read()}")
            time.sleep(0.05)
        drivers = []
        for i in range(1, count + 1):
            data = os.path.join(run, f"u{i}")
            os.makedirs(data)
            story = os.path.join(run, f"u{i}.story")
            # Everyone waits to see the last to come, so the stays overlap,
            # and watches the camera of the next one round the room.
            wait = 2000 + (count if i != count else 1)
            watched = 2000 + (i % count) + 1
            with open(story, "wb") as out:
                p = subprocess.Popen([os.path.join(build, "tools/core_client/zorvex_core_client"),
                                      "--front", f"TCP:127.0.0.1:{front};", "--user", f"u{i}", "--password", "pw",
                                      "--room", "101", "--wait-user", str(wait), "--mic", "tone", "--mic-on", "1",
                                      "--speaker", os.path.join(data, "heard.wav"), "--stay", str(seconds * 1000),
                                      "--camera", "synthetic", "--camera-size", "640x360", "--camera-fps", "15",
                                      "--watch-video", str(watched), "--video-log", os.path.join(run, f"u{i}.video"),
                                      "--reply-timeout", "30000", "--log", os.path.join(run, f"u{i}.log")],
                                     stdout=out, stderr=subprocess.STDOUT,
                                     env=dict(os.environ, ZORVEX_DATA_DIR=data), start_new_session=True)
            p.started = time.monotonic()
            procs.append(p)
            drivers.append((p, story))
        limit = time.monotonic() + seconds + 120
        clients, sent, received, pictures_sent, pictures_shown, ok = [], [], [], [], [], True
        ended = mr.reap([p for p, _ in drivers], limit)
        for (p, story), (code, usage) in zip(drivers, ended):
            text = open(story, errors="replace").read()
            audio = mr.result_fields(text, "audio") or {"sent": "0", "received": "0"}
            ok = ok and code == 0
            clients.append(usage)
            sent.append(int(audio["sent"]))
            received.append(int(audio["received"]))
            video_sent = re.search(r"^video\.sent (\d+)", text, re.M)
            video_shown = re.search(r"^video\.shown (\d+)", text, re.M)
            pictures_sent.append(int(video_sent.group(1)) if video_sent else 0)
            pictures_shown.append(int(video_shown.group(1)) if video_shown else 0)
        server.send_signal(signal.SIGTERM)
        [(_, service)] = mr.reap([server], time.monotonic() + 10)
        expected = sum(sent) * (count - 1)
        ratio = sum(received) / expected if expected else 0.0
        # Each camera is watched by exactly one other participant.
        video_ratio = sum(pictures_shown) / sum(pictures_sent) if sum(pictures_sent) else 0.0
        return {"ok": ok, "service": service, "clients": clients, "ratio": ratio, "sent": sent,
                "received": received, "video_ratio": video_ratio, "pictures_sent": pictures_sent,
                "pictures_shown": pictures_shown}
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(run, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--scale-seconds", type=int, default=20)
    parser.add_argument("--sizes", default="2,5,9")
    parser.add_argument("--windows-seconds", type=int, default=40)
    a, _ = parser.parse_known_args()  # the bench command passes its own arguments to every program
    sizes = [int(x) for x in a.sizes.split(",") if x.strip()]  # none: the whole meeting only

    home = tempfile.mkdtemp(prefix="zorvex-bench-home.")
    saved = {k: os.environ.get(k) for k in ("HOME", "ZORVEX_DATA_DIR", "DISPLAY")}
    os.environ["HOME"] = home
    os.environ["ZORVEX_DATA_DIR"] = os.path.join(home, "data")
    xvfb = None
    status = 0
    try:
        if not os.environ.get("DISPLAY"):
            # The shared screen is 1080p.
            xvfb, os.environ["DISPLAY"] = mr.start_xvfb("1920x1080")
        print(f"== the whole meeting, two participants, {a.seconds} s")
        idle, idle_failed = run_meeting(a.build, a.seconds, 0, set())
        full = {}
        for loss in (0, 5):
            full[loss] = run_meeting(a.build, a.seconds, loss, None)
        print()
        print(f"Whole meeting, {a.seconds} s (baseline: the same drivers in the room doing nothing)")
        print(f"{'':22}{'cores':>8}{'baseline':>10}{'ratio':>8}{'peak MB':>9}{'baseline':>10}")
        for loss in (0, 5):
            for who in ("alice", "bob", "service"):
                u, b = full[loss][0].usage[who], idle.usage[who]
                print(f"{who + f', {loss} % loss':22}{cores(u):8.3f}{cores(b):10.3f}"
                      f"{cores(u) / max(cores(b), 1e-9):8.1f}{u['rss'] / 1e6:9.1f}{b['rss'] / 1e6:10.1f}")
        print("Goals per participant: at most 1.5 cores and 300 MB.")
        for loss in (0, 5):
            road, failed = full[loss]
            for who in ("alice", "bob"):
                sent, drawn = pictures(road, mr.other(who), "sent"), pictures(road, who, "shown")
                share = f" ({drawn / sent:.0%})" if sent else ""
                print(f"pictures {mr.other(who)} -> {who}, {loss} % loss: {sent} sent, {drawn} drawn{share}")
            for who in ("alice", "bob"):
                values = road.latencies.get(who, [])
                if values:
                    print(f"mouth-to-ear {who} -> {mr.other(who)}, {loss} % loss: p50 {mr.percentile(values, 50):.0f} ms, "
                          f"p95 {mr.percentile(values, 95):.0f} ms, p99 {mr.percentile(values, 99):.0f} ms "
                          f"over {len(values)} phrases")
                else:
                    print(f"mouth-to-ear {who} -> {mr.other(who)}, {loss} % loss: not measured")
                values = road.glass_to_glass.get(who, [])
                if values:
                    print(f"glass-to-glass {mr.other(who)} -> {who}, {loss} % loss: p50 {mr.percentile(values, 50):.0f} ms, "
                          f"p99 {mr.percentile(values, 99):.0f} ms over {len(values)} pictures")
                else:
                    print(f"glass-to-glass {mr.other(who)} -> {who}, {loss} % loss: not measured")
            if failed:
                print(f"  ({loss} % loss: steps that did not go through: {', '.join(failed)})")
                status = 1
        if idle_failed:
            print(f"  (baseline: {', '.join(idle_failed)})")
            status = 1
        print("Video 1280x720 at 30 fps each way; alice's 1920x1080 display shared to bob.")

        if a.windows_seconds > 0:
            print()
            print(f"== the meeting in zorvex's windows against the headless road, {a.windows_seconds} s each")
            status |= windowed_figures.run_all(a.build, max(10, a.windows_seconds), 1)

        if not sizes:
            return status
        print()
        print(f"== scale of the loopback service, audio and 640x360 video each, {a.scale_seconds} s")
        results = {n: run_scale(a.build, n, a.scale_seconds) for n in sizes}
        base = results[sizes[0]]
        print(f"{'participants':>12}{'service cores':>15}{'ratio':>7}{'client cores (mean/max)':>26}"
              f"{'audio':>8}{'ratio':>7}{'video':>8}{'ratio':>7}")
        for n in sizes:
            r = results[n]
            c = [cores(u) for u in r["clients"]]
            print(f"{n:12}{cores(r['service']):15.3f}{cores(r['service']) / max(cores(base['service']), 1e-9):7.1f}"
                  f"{sum(c) / len(c):>17.3f} / {max(c):.3f}{r['ratio']:8.3f}"
                  f"{r['ratio'] / max(base['ratio'], 1e-9):7.2f}{r['video_ratio']:8.3f}"
                  f"{r['video_ratio'] / max(base['video_ratio'], 1e-9):7.2f}" +
                  ("" if r["ok"] else "  (a client failed)"))
            print(f"{'':12}audio frames sent {r['sent']}, received {r['received']}")
            print(f"{'':12}pictures sent {r['pictures_sent']}, drawn by the watcher {r['pictures_shown']}")
            if not r["ok"]:
                status = 1
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        shutil.rmtree(home, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
