#!/usr/bin/env python3
"""Figures of the meeting in zorvex's windows against the headless road, in one run.

Each run holds two meetings one after the other on loopback, with the same
media for the same seconds: both cameras sending and shown, audio both ways
(each one's file microphone saying its phrases, each loudspeaker recorded
into a file), alice's screen (a 1600x1000 display) shared to bob, the
whiteboard open.

  windows   two `zorvex` programs on a private Xvfb with openbox, driven
            through their windows as the windowed road drives them
            (tools/windowed_road): enter, ask to speak, alice broadcasts
            both cameras and opens a whiteboard: --seconds measured with
            the board and both cameras on the screen; then she shares her
            screen: --seconds measured again (bob's share tab fills his
            window and alice's window steps aside for her screen, so
            neither video wall is on the screen then, though the cameras
            still go both ways);
  headless  the headless road (tools/meeting_road) with its audio, video,
            sharing and whiteboard steps, 640x480 cameras at 15 pictures a
            second as zorvex's are, for the same seconds after a warm-up,
            then on until as many phrases went each way as the windows
            measured (at least 30), so that both medians stand on samples
            of like size.

Per participant: cores (CPU seconds over the measured seconds, from /proc)
and peak resident set, for each road, and the windows' share (windowed
minus headless, for each measured part of the windows; the goal: at most 0.3 cores and 80 MB; in
all at most 1.5 cores and 300 MB). Then mouth-to-ear (each phrase said to
its start in the other's loudspeaker file, as the headless road measures
it) and glass-to-tile (the synthetic camera's making of a picture in one
program to the paint of the other program's tile that showed it, over
the meeting: the tiles are painted until the share), p50 and p99, and their ratios to the headless road's mouth-to-ear and
glass-to-glass of the same run (the goal: p50 within 1.2x).

The windowed times come from the programs' media-time notes
(ZORVEX_TEST_MEDIA_TIMES, one file per program): the file sound devices'
start moments, the camera's pictures ("captured N") and the tiles' paints
("painted N", N read from the stamp the camera drew into the picture). The
headless drivers write the same notes, so the headless road's
camera-to-screen time is given beside its own glass-to-glass (which starts
after the camera's processing).

  python3 bench/windowed_figures.py BUILD [--seconds N] [--runs N]

Every run gives its rows and the machine's load (1-minute average at its
start and end); with several runs the last lines give the ranges. Exits 0
when every run measured every figure. Runs on loopback; its files go to a
temporary folder, removed at the end.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(ROOT, "tools", "meeting_road"))
sys.path.insert(0, os.path.join(ROOT, "tools", "windowed_road"))
import meeting_road as mr  # noqa: E402
import windowed_road as wr  # noqa: E402

NOTES_VARIABLE = "ZORVEX_TEST_MEDIA_TIMES"
# What zorvex's camera sends by default; the headless cameras send the same.
CAMERA_SIZE, CAMERA_FPS = "640x480", 15
# The shared display of both roads.
SCREEN = "1600x1000"
# Seconds of the headless road before its measured part: entering, the
# whiteboard's drawing and the first pictures.
HEADLESS_WARMUP_S = 12
# A picture's paint farther than this from a making of the same number is
# taken for another picture of that number.
MATCH_LIMIT_NS = 5_000_000_000
GOALS = {"share_cores": 0.3, "share_mb": 80, "cores": 1.5, "mb": 300, "ratio": 1.2}
# The fewest phrases each direction of the headless road says: a median of
# eight phrases moves by tens of milliseconds from run to run on a busy
# machine, which alone moved the ratio from 0.75 to 1.24. The headless road
# stays long enough for this many, or for as many as the windows measured.
HEADLESS_PHRASES = 30


class FiguresError(Exception):
    pass


def read_notes(path):
    """The notes of one program: (kind, number, ns, who) per line; lines
    that do not parse are left out."""
    out = []
    try:
        with open(path, errors="replace") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 4:
                    try:
                        out.append((parts[0], int(parts[1]), int(parts[2]), int(parts[3])))
                    except ValueError:
                        continue
    except OSError:
        pass
    return out


def glass_to_tile(sender_notes, watcher_notes, sender_id):
    """Milliseconds from each picture's making in the sender's program to
    the first paint of it in one of the watcher's tiles of the sender. A
    paint is matched to the latest making of its stamp's number before it
    (the stamp holds 16 bits; a camera opened again counts from 0 again)."""
    made = {}
    for kind, number, ns, _ in sender_notes:
        if kind == "captured" and number >= 0:
            made.setdefault(number & 0xFFFF, []).append(ns)
    for times in made.values():
        times.sort()
    delays, seen = [], set()
    for kind, stamp, ns, who in sorted(watcher_notes, key=lambda n: n[2]):
        if kind != "painted" or who != sender_id or stamp < 0:
            continue
        times = made.get(stamp, [])
        before = [t for t in times if t <= ns]
        if not before or ns - before[-1] > MATCH_LIMIT_NS:
            continue
        made_at = before[-1]
        if (stamp, made_at) in seen:
            continue  # painted again (a repaint of the same picture)
        seen.add((stamp, made_at))
        delays.append((ns - made_at) / 1e6)
    return delays


def last_note(notes, kind):
    found = [n for n in notes if n[0] == kind]
    return found[-1] if found else None


def proc_cpu_s(pid):
    """CPU seconds (user and system) of a running process, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(") ", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return None


def proc_peak_rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError):
        pass
    return 0


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def mouth_to_ear(said, speaker_file, capture_start_ns, playback_start_ns, who):
    """Mouth-to-ear of `who`'s phrases into the other's loudspeaker file,
    as the headless road measures it."""
    if not capture_start_ns or not playback_start_ns or not os.path.isfile(speaker_file):
        return []
    heard, rate = mr.read_wav(speaker_file)
    heard16 = mr.to_16k(heard, rate)
    heard_f = mr.features(heard16)
    phrase = mr.features(mr.phrase_samples(mr.PHRASES[who]))
    said = {"samples": [float(x) for x in said["samples"]], "starts": said["starts"]}
    return mr.mouth_to_ear(said, phrase, heard16, heard_f, {"capture_start_ns": capture_start_ns},
                           {"playback_start_ns": playback_start_ns})


# ---- the windows

class FiguresRoad(wr.WindowedRoad):
    """The windowed road's programs and steps, with the media-time notes on
    and the measured part added; no screenshots (they cost the programs'
    time)."""

    def __init__(self, build, tmp, seconds):
        super().__init__(build, os.path.join(tmp, "windowed"), seconds, drive=True, private=True)
        self.hold_s = seconds
        # The phrases go on through the steps before the measured part.
        self.seconds = 2 * seconds + 150

    def notes_file(self, who):
        return os.path.join(self.out, f"{who}-media-times.txt")

    def start_client(self, who):
        saved = os.environ.get(NOTES_VARIABLE)
        os.environ[NOTES_VARIABLE] = self.notes_file(who)
        try:
            super().start_client(who)
        finally:
            if saved is None:
                os.environ.pop(NOTES_VARIABLE, None)
            else:
                os.environ[NOTES_VARIABLE] = saved

    def screenshot(self, step):
        pass

    def hold(self):
        """--seconds with the programs left alone: each one's cores over
        them and its peak resident set so far."""
        time.sleep(2.0)  # the last step's first pictures
        start = {who: (proc_cpu_s(c.proc.pid), time.monotonic()) for who, c in self.clients.items()}
        end_at = time.monotonic() + self.hold_s
        while time.monotonic() < end_at:
            self.check_alive()
            time.sleep(0.5)
        usage = {}
        for who, c in self.clients.items():
            cpu, wall = proc_cpu_s(c.proc.pid), time.monotonic()
            if cpu is None or start[who][0] is None:
                raise FiguresError(f"{who}'s zorvex ended during the measured part")
            usage[who] = ((cpu - start[who][0]) / (wall - start[who][1]), proc_peak_rss(c.proc.pid))
        return usage

    def measure(self):
        """Everything up, measured twice for --seconds: with the whiteboard
        open (both cameras in the video walls beside it), then with alice's
        screen shared as well (bob's share tab then fills his window and
        alice's window steps aside for her screen: neither wall is painted,
        the cameras still go both ways). Returns per part and participant
        (cores, peak bytes) and the failed steps."""
        help_text = subprocess.run([self.zorvex, "--help"], capture_output=True, text=True, timeout=wr.ANSWER_S)
        self.dumps = wr.DUMP_VARIABLE in help_text.stdout + help_text.stderr
        if not self.dumps:
            raise FiguresError("this zorvex cannot tell its widgets (no widget dump): the windows cannot be driven")
        os.makedirs(self.out)
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for who in wr.PEOPLE:
            self.start_client(who)
        self.wait_windows()
        failed, usage = [], {}
        if not self.step_enter():
            return {}, ["enter"]
        steps = [("people", self.step_people), ("speak", self.step_speak), ("faces", self.step_faces),
                 ("board", self.step_board), ("board", None), ("share", self.step_share), ("share", None)]
        for name, fn in steps:
            if fn is None:
                usage[name] = self.hold()
            # The cameras can be broadcast only once the room let both
            # speak, which a loaded machine may tell late: asked once more.
            elif not fn() and not (name == "faces" and self.step_speak() and fn()):
                failed.append(name)
        if not self.step_leave():
            failed.append("leave")
        return usage, failed

    def latencies(self):
        """mouth-to-ear and glass-to-tile per speaker/sender."""
        notes = {who: read_notes(self.notes_file(who)) for who in wr.PEOPLE}
        m2e, g2t = {}, {}
        for who in wr.PEOPLE:
            listener = wr.other(who)
            capture = last_note(notes[who], "capture_start")
            playback = last_note(notes[listener], "playback_start")
            m2e[who] = mouth_to_ear(self.said[who], self.speaker_file(listener), capture and capture[2],
                                    playback and playback[2], who)
            g2t[who] = glass_to_tile(notes[who], notes[listener], wr.USERS[who])
        return m2e, g2t


def run_windowed(build, tmp, seconds):
    road = FiguresRoad(build, tmp, seconds)
    try:
        usage, failed = road.measure()
        m2e, g2t = road.latencies() if usage else ({}, {})
    finally:
        road.stop_all()
    return usage, failed, m2e, g2t


# ---- the headless road

def headless_stay_s(seconds, phrases):
    """How long the headless road stays: its warm-up and measured seconds,
    and at least long enough for `phrases` phrases each way (the road says
    them in turns, each phrase and a pause of 0.6 s, after its lead)."""
    lead = 4.0
    gap = len(mr.PHRASES["alice"]) * mr.NOTE_MS / 1000 + 0.6
    return max(seconds + HEADLESS_WARMUP_S + 4, int(lead + 1 + phrases * 2 * gap + 0.999)), lead


def run_headless(build, tmp, seconds, phrases=HEADLESS_PHRASES):
    """The headless road with the same media; per participant (cores over
    `seconds` after the warm-up, peak bytes), the failed steps, the road
    (its latencies) and the camera-to-screen delays from the notes. It stays
    on after the measured seconds until `phrases` phrases went each way."""
    notes = {who: os.path.join(tmp, f"headless-{who}-media-times.txt") for who in ("alice", "bob")}
    stay_s, lead = headless_stay_s(seconds, phrases)
    road = mr.Road(build, stay_s, 8, [], lead)
    road.video_size, road.video_fps = CAMERA_SIZE, CAMERA_FPS
    road.only = {"audio", "video", "sharing", "whiteboard"}
    # Each driver its own notes: Road.start hands the environment on.
    starts = []
    original_start = road.start

    def start(args, log, env):
        who = next((w for w in ("alice", "bob") if log.endswith(f"{w}.story")), None)
        if who:
            env = dict(env, **{NOTES_VARIABLE: notes[who]})
        proc = original_start(args, log, env)
        if who:
            starts.append((who, proc))
        return proc

    road.start = start
    result = {}

    def go():
        try:
            result["failed"] = road.go()
        except mr.RoadError as e:
            result["failed"] = [f"the road ({e})"]

    thread = threading.Thread(target=go)
    thread.start()
    usage = {}
    try:
        deadline = time.monotonic() + mr.ANSWER_LIMIT_S
        while len(starts) < 2 and thread.is_alive() and time.monotonic() < deadline:
            time.sleep(0.05)
        if len(starts) == 2:
            time.sleep(HEADLESS_WARMUP_S)
            first = {who: (proc_cpu_s(p.pid), time.monotonic()) for who, p in starts}
            time.sleep(seconds)
            for who, p in starts:
                cpu = proc_cpu_s(p.pid)
                if cpu is not None and first[who][0] is not None:
                    usage[who] = (cpu - first[who][0]) / (time.monotonic() - first[who][1])
        thread.join()
        # The drivers' video logs: when each watcher drew each picture.
        shown = {who: mr.Video.read_log(os.path.join(road.run, f"{who}-video.log")).get("shown", {})
                 for who in ("alice", "bob")}
    finally:
        road.stop_all()
        shutil.rmtree(road.run, ignore_errors=True)
    failed = result.get("failed", ["the road"])
    peaks = {who: road.usage.get(who, {}).get("rss", 0) for who in ("alice", "bob")}
    # From the camera's making of a picture (the notes) to the watcher's
    # drawing of it (its video log, in milliseconds of the same clock).
    camera = {}
    for who in ("alice", "bob"):
        drawn = [("painted", number, at_ms * 1_000_000, mr.USERS[who]) for number, (at_ms, _) in
                 shown[mr.other(who)].items() if number >= 0]
        camera[who] = glass_to_tile(read_notes(notes[who]), drawn, mr.USERS[who])
    return ({who: (usage.get(who), peaks[who]) for who in ("alice", "bob")}, failed, road, camera)


def pct(values, p):
    return mr.percentile(values, p) if values else None


def fmt(value, spec=".0f"):
    return "-" if value is None else format(value, spec)


def one_run(build, seconds, index):
    tmp = tempfile.mkdtemp(prefix="zorvex-figures.")
    load_start = load()
    try:
        print(f"-- run {index}: the windows", flush=True)
        w_usage, w_failed, m2e, g2t = run_windowed(build, tmp, seconds)
        print(f"-- run {index}: the headless road", flush=True)
        # The median on both sides over samples of like size.
        most = max([len(v) for v in m2e.values()] + [HEADLESS_PHRASES])
        h_usage, h_failed, road, h_camera = run_headless(build, tmp, seconds, most)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return {"load": (load_start, load()), "w_usage": w_usage, "w_failed": w_failed, "m2e": m2e, "g2t": g2t,
            "h_usage": h_usage, "h_failed": h_failed, "h_m2e": road.latencies, "h_g2g": road.glass_to_glass, "h_camera": h_camera}


def report(run, seconds, index):
    """Prints one run's rows; returns its figures and whether all were
    measured."""
    ok = not run["w_failed"] and not run["h_failed"]
    figures = {}
    print(f"\nRun {index}: load {run['load'][0]:.1f} at the start, {run['load'][1]:.1f} at the end; "
          f"{seconds} s measured on each road")
    print(f"{'':8}{'windows: board':>16}{'and share':>11}{'headless':>18}{'the windows add':>24}")
    print(f"{'':8}{'cores':>9}{'cores':>9}{'MB':>9}{'cores':>9}{'MB':>9}{'cores':>8}{'cores':>8}{'MB':>8}")
    for who in wr.PEOPLE:
        board = run["w_usage"].get("board", {}).get(who)
        share = run["w_usage"].get("share", {}).get(who)
        h = run["h_usage"].get(who, (None, 0))
        if board is None or share is None or h[0] is None:
            print(f"{who:8}  not measured")
            ok = False
            continue
        mb_w, mb_h = share[1] / 1e6, h[1] / 1e6
        figures[f"{who} cores"] = (board[0], share[0], h[0], board[0] - h[0], share[0] - h[0])
        figures[f"{who} MB"] = (mb_w, mb_h, mb_w - mb_h)
        print(f"{who:8}{board[0]:9.3f}{share[0]:9.3f}{mb_w:9.0f}{h[0]:9.3f}{mb_h:9.0f}{board[0] - h[0]:8.3f}"
              f"{share[0] - h[0]:8.3f}{mb_w - mb_h:8.0f}")
    for who in wr.PEOPLE:
        listener = wr.other(who)
        m_w, m_h = run["m2e"].get(who, []), run["h_m2e"].get(who, [])
        g_w, g_h = run["g2t"].get(who, []), run["h_g2g"].get(listener, [])
        for name, windowed, headless, what in (("mouth-to-ear", m_w, m_h, "phrases"),
                                               ("glass-to-tile", g_w, g_h, "pictures")):
            p50w, p99w, p50h, p99h = pct(windowed, 50), pct(windowed, 99), pct(headless, 50), pct(headless, 99)
            ratio = p50w / p50h if p50w is not None and p50h else None
            ratio99 = p99w / p99h if p99w is not None and p99h else None
            if p50w is None or p50h is None:
                ok = False
            figures[f"{name} {who}->{listener}"] = (p50w, p99w, p50h, p99h, ratio)
            print(f"{name} {who} -> {listener}: windows p50 {fmt(p50w)} ms, p99 {fmt(p99w)} ms "
                  f"({len(windowed)} {what}); headless p50 {fmt(p50h)} ms, p99 {fmt(p99h)} ms "
                  f"({len(headless)}); ratio p50 {fmt(ratio, '.2f')}, p99 {fmt(ratio99, '.2f')}")
    for who in wr.PEOPLE:
        c = run["h_camera"].get(who, [])
        print(f"headless camera-to-screen {who} -> {wr.other(who)}: p50 {fmt(pct(c, 50))} ms, p99 {fmt(pct(c, 99))} ms "
              f"({len(c)} pictures; glass-to-glass above starts after the camera's processing)")
    if run["w_failed"]:
        print(f"  windows: steps that did not go through: {', '.join(run['w_failed'])}")
    if run["h_failed"]:
        print(f"  headless: steps that did not go through: {', '.join(run['h_failed'])}")
    return figures, ok


def run_all(build, seconds, runs):
    """`runs` runs, each reported; the ranges when more than one. Starts
    its own display for the headless road's shared screen. 0 when every
    figure of every run was measured."""
    saved = {k: os.environ.get(k) for k in ("DISPLAY", NOTES_VARIABLE)}
    os.environ.pop(NOTES_VARIABLE, None)
    xvfb = None
    status = 0
    all_figures = []
    try:
        # The headless road's shared screen, as large as the windows' one.
        os.environ.pop("DISPLAY", None)
        xvfb, os.environ["DISPLAY"] = mr.start_xvfb(SCREEN)
        for i in range(1, runs + 1):
            try:
                figures, ok = report(one_run(build, seconds, i), seconds, i)
            except (FiguresError, wr.RoadError, mr.RoadError) as e:
                print(f"Run {i} failed: {e}")
                figures, ok = {}, False
            all_figures.append(figures)
            status |= 0 if ok else 1
        if runs > 1:
            print(f"\nRanges over {runs} runs (low - high):")
            for key in sorted({k for f in all_figures for k in f}):
                cols = list(zip(*[f[key] for f in all_figures if key in f]))
                if key.endswith("cores"):
                    names = ("windows with the board", "with the share", "headless", "the windows add (board)",
                             "(share)")
                elif key.endswith("MB"):
                    names = ("windows", "headless", "the windows add")
                else:
                    names = ("windows p50", "windows p99", "headless p50", "headless p99", "ratio p50")
                parts = []
                for name, values in zip(names, cols):
                    values = [v for v in values if v is not None]
                    spec = ".2f" if name == "ratio p50" else ".3f" if key.endswith("cores") else ".0f"
                    parts.append(f"{name} {fmt(min(values), spec)}-{fmt(max(values), spec)}" if values else
                                 f"{name} -")
                print(f"  {key}: " + ", ".join(parts))
        print(f"Goals per participant: the windows add at most {GOALS['share_cores']} cores and "
              f"{GOALS['share_mb']} MB; in all at most {GOALS['cores']} cores and {GOALS['mb']} MB; "
              f"p50 within {GOALS['ratio']}x the headless road's.")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder (zorvex, the meeting service, the headless driver)")
    parser.add_argument("--seconds", type=int, default=40, help="the measured seconds of each road (default 40)")
    parser.add_argument("--runs", type=int, default=1, help="how many runs (default 1)")
    a = parser.parse_args()
    if a.seconds < 10:
        parser.error("--seconds must be at least 10")
    if a.runs < 1:
        parser.error("--runs must be at least 1")

    def on_signal(number, _):
        raise KeyboardInterrupt(number)

    signal.signal(signal.SIGTERM, on_signal)
    home = tempfile.mkdtemp(prefix="zorvex-figures-home.")
    saved = {k: os.environ.get(k) for k in ("HOME", "ZORVEX_DATA_DIR")}
    os.environ["HOME"] = home
    os.environ["ZORVEX_DATA_DIR"] = os.path.join(home, "data")
    try:
        return run_all(a.build, a.seconds, a.runs)
    except KeyboardInterrupt:
        print("Interrupted; everything started is stopped.")
        return 130
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
