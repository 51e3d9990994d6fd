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

Then the stroke figure, measured with the board open and both cameras on
(between the board's measured seconds and the share): alice draws short
strokes at fresh places of her page with XTest (press, a few motions,
release) and bob's window is watched through a direct X connection: the
X server tells of each drawing into it (DAMAGE), and after each drawing
that touched the small rectangle where the stroke must appear on his page
the rectangle is read once (XGetImage) until the stroke shows. Each delay
runs from the release of her button, as the core sends a pen stroke once
it is finished, to the telling of the drawing that brought it; so it
includes the X server's handling of the release and the wake-up of this
process (tens of microseconds), not a polling interval. Its p50 and p90 are
set beside the core's stroke latency without windows, both measured after
the windows in the same run: two headless drivers (tools/core_client) as
programs of their own through the loopback meeting service, as the windows
run (alice's hand-off of a stroke to her core to bob's core telling of it,
on the steady clock both share); the goal: at most 2x. Beside it, the one-
process benchmark (bench_multiwhiteboard's BM_StrokeLatencyAToB: both
clients and the document server in one process). --strokes-only measures just this: the
windows enter, alice opens a board and draws (no cameras, no sound, no
headless road).

The windowed times come from the programs' media-time notes
(ZORVEX_TEST_MEDIA_TIMES, one file per program): the file sound devices'
start moments, the camera's pictures ("captured N") and the tiles' paints
("painted N", N read from the stamp the camera drew into the picture). The
headless drivers write the same notes, so the headless road's
camera-to-screen time is given beside its own glass-to-glass (which starts
after the camera's processing).

  python3 bench/windowed_figures.py BUILD [--seconds N] [--runs N] [--strokes-only]

Every run gives its rows and the machine's load (1-minute average at its
start and end); with several runs the last lines give the ranges. Exits 0
when every run measured every figure. Runs on loopback; its files go to a
temporary folder, removed at the end.
"""

import argparse
import json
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
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import meeting_road as mr  # noqa: E402
import windowed_road as wr  # noqa: E402
import x_probe  # noqa: E402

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
GOALS = {"share_cores": 0.3, "share_mb": 80, "cores": 1.5, "mb": 300, "ratio": 1.2, "stroke_ratio": 2.0}
# The fewest phrases each direction of the headless road says: a median of
# eight phrases moves by tens of milliseconds from run to run on a busy
# machine, which alone moved the ratio from 0.75 to 1.24. The headless road
# stays long enough for this many, or for as many as the windows measured.
HEADLESS_PHRASES = 30


# Strokes alice draws for the stroke figure, each at a fresh place.
STROKES = 20
# The core's stroke latency without windows: one client's added stroke to
# the other client's notice, through the same loopback document server.
STROKE_BENCH, STROKE_FILTER = "bench_multiwhiteboard", "BM_StrokeLatencyAToB"
# Pixels of bob's probe rectangle that must change for the stroke to count
# as shown (a 1-pixel stroke's anti-aliased edge alone is not enough).
STROKE_PIXELS = 3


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

    def __init__(self, build, tmp, seconds, strokes_only=False):
        super().__init__(build, os.path.join(tmp, "windowed"), seconds, drive=True, private=True)
        self.hold_s = seconds
        self.strokes_only = strokes_only
        # (delays, how much later than the telling of their drawing each was
        # set, idle readings' round trips: in ms; how many showed before the
        # release)
        self.strokes = None
        self.resolution = []  # the probe's lateness telling of a drawing (ms)
        self.spans = []  # (release, seen) of each measured stroke, monotonic ns
        self.stages = None  # where the strokes' time went: stroke_stages()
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
        self.dumps = wr.tells_widgets(self.zorvex)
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
                 ("board", self.step_board), ("board", None), ("stroke", self.step_strokes),
                 ("share", self.step_share), ("share", None)]
        if self.strokes_only:
            steps = [("board", self.step_board), ("stroke", self.step_strokes)]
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

    def page(self, who):
        """`who`'s board page: (window id, the widget's box, the part of it
        its view shows), both boxes as (x0, y0, x1, y1) in the window."""
        dump = self.dump(who)
        pages = self.widgets(dump, name="WBPageItemView")
        if not pages:
            raise FiguresError(f"{who} shows no whiteboard page")
        wid, x, y, w, h = pages[0][:5]
        return wid, (x, y, x + w, y + h), self.shown_part(dump, pages[0])

    def stroke(self, probe, wid, points):
        """alice's pen: pressed at points[0], moved through the rest (each
        motion handled by the server before the next); the button stays
        down."""
        screen = [probe.to_root(wid, x, y) for x, y in points]
        probe.move(*screen[0])
        probe.sync()
        probe.button(True)
        probe.sync()
        for x, y in screen[1:]:
            time.sleep(0.01)
            probe.move(x, y)
            probe.sync()
        time.sleep(0.01)

    def mark(self, probe, a_wid, b_wid, b_box, at, limit_s=20):
        """A short stroke of alice's around `at` (her window's coordinates):
        the centre of what changed on bob's shown page for it."""
        x0, y0, x1, y1 = b_box
        w, h = x1 - x0, y1 - y0
        before = probe.pixels(b_wid, x0, y0, w, h)
        x, y = at
        self.stroke(probe, a_wid, [(x - 6, y), (x - 2, y), (x + 2, y), (x + 6, y)])
        probe.button(False)
        probe.sync()
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            self.check_alive()
            time.sleep(0.2)
            now = probe.pixels(b_wid, x0, y0, w, h)
            changed = x_probe.changed_pixels(before, now, w) if before and now else []
            if len(changed) >= STROKE_PIXELS:
                time.sleep(0.3)  # the whole mark
                now = probe.pixels(b_wid, x0, y0, w, h) or now
                changed = x_probe.changed_pixels(before, now, w) or changed
                return (x0 + sum(p[0] for p in changed) / len(changed),
                        y0 + sum(p[1] for p in changed) / len(changed))
        raise FiguresError(f"alice's mark at {at} did not show on bob's page within {limit_s} s")

    def measure_strokes(self, count):
        """Stroke from alice's mouse to bob's screen: alice draws `count`
        short strokes with XTest at fresh places of her board; for each,
        from the release of her button (the core sends a pen stroke when it
        is finished) to the moment the X server told (DAMAGE) of bob's
        drawing into his window that brought the stroke into the small
        rectangle where it must appear: the rectangle is read once after
        each drawing that touched it. Returns the delays (ms), per stroke
        how much later than that drawing's telling it was set (0, or the
        reading's round trip when another drawing of the rectangle came
        while it was read), each idle reading's round trip (ms) and how
        many strokes showed on bob's screen before alice's release."""
        a_wid, _, a_box = self.page("alice")
        b_wid, _, b_box = self.page("bob")
        probe = x_probe.XProbe(self.display.name)
        try:
            # bob's window is read under alice's, which must be on top for
            # her pointer: his is redirected while it is on top, so that its
            # picture is whole from the start.
            self.raise_window("bob")
            probe.redirect(b_wid)
            probe.watch(b_wid)
            time.sleep(0.5)
            self.raise_window("alice")
            # Where a point of alice's page lies on bob's: two marks far apart.
            ax0, ay0, ax1, ay1 = a_box
            aw, ah = ax1 - ax0, ay1 - ay0
            a_first, a_second = (ax0 + aw * 0.05, ay0 + ah * 0.06), (ax0 + aw * 0.95, ay0 + ah * 0.94)
            a_first, a_second = tuple(map(round, a_first)), tuple(map(round, a_second))
            b_first = self.mark(probe, a_wid, b_wid, b_box, a_first)
            b_second = self.mark(probe, a_wid, b_wid, b_box, a_second)
            sx = (b_second[0] - b_first[0]) / (a_second[0] - a_first[0])
            sy = (b_second[1] - b_first[1]) / (a_second[1] - a_first[1])
            if sx <= 0 or sy <= 0:
                raise FiguresError("alice's two marks showed on bob's page in another order")

            def on_bob(x, y):
                return b_first[0] + (x - a_first[0]) * sx, b_first[1] + (y - a_first[1]) * sy

            # Places in rows clear of the road's zigzag (the middle fifth
            # of the page's height) and of the marks.
            places = [(ax0 + aw * fx, ay0 + ah * fy) for fy in (0.14, 0.24, 0.32, 0.68, 0.78, 0.86)
                      for fx in (0.14, 0.28, 0.42, 0.56, 0.70, 0.84)]
            half = max(8, round(aw * 0.03))
            delays, gaps, idle, early, skipped = [], [], [], 0, 0
            for cx, cy in places:
                if len(delays) >= count:
                    break
                cx, cy = round(cx), round(cy)
                # bob's rectangle: the middle half of the stroke, 7 pixels
                # above and below its line (the map is good to a pixel or two).
                bx, by = on_bob(cx, cy)
                rw, rh = max(4, round(half * sx)), 15
                rx, ry = round(bx - rw / 2), round(by - rh / 2)
                if rx < b_box[0] or ry < b_box[1] or rx + rw > b_box[2] or ry + rh > b_box[3]:
                    skipped += 1
                    continue
                read_at = time.monotonic_ns()
                base = probe.pixels(b_wid, rx, ry, rw, rh)
                idle.append((time.monotonic_ns() - read_at) / 1e6)
                # Blank: all one colour.
                if base is None or any(base[k:k + 3] != base[0:3] for k in range(0, len(base), 4)):
                    skipped += 1
                    continue
                self.stroke(probe, a_wid, [(cx - half + k * half // 3, cy) for k in range(7)])
                now = probe.pixels(b_wid, rx, ry, rw, rh)
                if now is not None and x_probe.differs(base, now) >= STROKE_PIXELS:
                    early += 1
                probe.drawn(0)  # what bob drew before the release is no part of it

                def touches(rect):
                    x, y, w, h = rect
                    return x < rx + rw and rx < x + w and y < ry + rh and ry < y + h

                start = time.monotonic_ns()
                probe.button(False)
                probe.sync()
                deadline = time.monotonic() + 15
                seen = None
                while seen is None and time.monotonic() < deadline:
                    # bob's drawing into his window is told as it is done;
                    # his rectangle is read once per drawing that touched it.
                    at, rects = probe.drawn(max(0.0, deadline - time.monotonic()))
                    if not any(touches(r) for r in rects):
                        continue
                    now = probe.pixels(b_wid, rx, ry, rw, rh)
                    read = time.monotonic_ns()
                    if now is None or x_probe.differs(base, now) < STROKE_PIXELS:
                        continue
                    # The stroke came with a drawing told before the reading
                    # was answered: the one just taken, unless another that
                    # touched the rectangle came while it was read; then
                    # the reading's answer bounds it.
                    _, later = probe.drawn(0)
                    seen = read if any(touches(r) for r in later) else at
                    gaps.append((seen - at) / 1e6)
                if seen is None:
                    raise FiguresError(f"alice's stroke at ({cx}, {cy}) did not show on bob's screen within 15 s "
                                       f"(his rectangle {rw}x{rh} at ({rx}, {ry}))")
                delays.append((seen - start) / 1e6)
                self.spans.append((start, seen))
                self.check_alive()
                time.sleep(0.3)  # the stroke's own later paints are no part of the next one
            if len(delays) < count:
                raise FiguresError(f"only {len(delays)} of {count} strokes measured ({skipped} places not blank "
                                   "on bob's page or off it)")
            self.resolution = probe.resolution()
            return delays, gaps, idle, early, self.resolution
        finally:
            probe.close()

    def step_strokes(self):
        try:
            self.strokes = self.measure_strokes(STROKES)
        except (FiguresError, x_probe.XProbeError) as e:
            print(f"stroke figure: {e}", flush=True)
            return False
        self.stages = stroke_stages(self.spans, read_notes(self.notes_file("alice")),
                                    read_notes(self.notes_file("bob")))
        return True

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


def run_windowed(build, tmp, seconds, strokes_only=False):
    road = FiguresRoad(build, tmp, seconds, strokes_only)
    try:
        usage, failed = road.measure()
        m2e, g2t = road.latencies() if usage else ({}, {})
    finally:
        road.stop_all()
    if road.resolution:
        print(f"The probe's resolution: a drawing asked of the X server by another connection is told "
              f"{fmt(pct(road.resolution, 50), '.2f')} ms later (p50), {fmt(pct(road.resolution, 90), '.2f')} ms "
              f"(p90), {len(road.resolution)} drawings")
    if road.stages:
        print("Where the strokes' time went (p50 / p90 ms, from the programs' notes):")
        for name, values in road.stages.items():
            print(f"  {name}: {fmt(pct(values, 50), '.2f')} / {fmt(pct(values, 90), '.2f')} ({len(values)} strokes)")
    return usage, failed, m2e, g2t, road.strokes


# Where a stroke's time goes through the windows, from the programs' notes:
# (name, the note it ends at).
STROKE_STAGES = (
    ("X server to alice's release handling", "release"),
    ("alice's release handling to her core", "sent"),
    ("alice's core to bob's core (two programs)", "noticed"),
    ("bob's core to his main thread", "main"),
    ("bob's main thread to his page painted", "painted"),
    ("his page painted to the X server's telling of it", "seen"),
)


# The first stage split, where alice's program notes its GUI thread taking
# the release from the X connection.
TAKEN_STAGES = ("  of the first: to her GUI thread taking it from the X connection",
                "  of the first: Qt's handling of it to her release handler")
# The last stage split, where bob's program notes its paint's hand-over to
# the X connection ("board-flushed").
FLUSH_STAGES = ("  of the last: painted to sent to the X server", "  of the last: sent to the X server's telling")


def stroke_stages(spans, alice_notes, bob_notes):
    """Per stage of STROKE_STAGES, the ms each measured stroke spent there:
    alice's release handling ("stroke-release"), her hand-off to her core
    ("stroke-sent ID"), bob's core telling of the stroke ("stroke-noticed
    ID"), his main thread taking it ("stroke-main ID") and the end of his
    page view's next paint ("board-painted"). Strokes whose notes are not
    all there are left out."""
    def first_after(notes, kind, ns):
        return min((t for k, _, t, _ in notes if k == kind and t >= ns), default=None)

    by_id = {}
    for kind, n, ns, _ in bob_notes:
        if kind in ("stroke-noticed", "stroke-main"):
            by_id.setdefault((kind, n), ns)
    stages = {name: [] for name, _ in STROKE_STAGES}
    for start, seen in spans:
        at = {"start": start, "seen": seen, "release": first_after(alice_notes, "stroke-release", start)}
        if at["release"] is None:
            continue
        sent = [(t, n) for k, n, t, _ in alice_notes if k == "stroke-sent" and t >= at["release"]]
        if not sent:
            continue
        at["sent"], ident = min(sent)
        at["noticed"] = by_id.get(("stroke-noticed", ident))
        at["main"] = by_id.get(("stroke-main", ident))
        if at["main"] is not None:
            at["painted"] = first_after(bob_notes, "board-painted", at["main"])
        order = ["start"] + [key for _, key in STROKE_STAGES]
        if any(at.get(key) is None for key in order) or any(at[a] > at[b] for a, b in zip(order, order[1:])):
            continue
        for (name, key), before in zip(STROKE_STAGES, order):
            stages[name].append((at[key] - at[before]) / 1e6)
        # A paint made at once (not at Qt's update request) notes when it
        # was handed to the X connection: the last stage in two.
        # alice's GUI thread taking the release from the display connection
        # ("stroke-x-release"): the first stage in two.
        taken = first_after(alice_notes, "stroke-x-release", start)
        if taken is not None and taken <= at["release"]:
            for name, a, b in ((TAKEN_STAGES[0], start, taken), (TAKEN_STAGES[1], taken, at["release"])):
                stages.setdefault(name, []).append((b - a) / 1e6)
        flushed = first_after(bob_notes, "board-flushed", at["painted"])
        if flushed is not None and flushed <= at["seen"]:
            for name, a, b in ((FLUSH_STAGES[0], at["painted"], flushed), (FLUSH_STAGES[1], flushed, at["seen"])):
                stages.setdefault(name, []).append((b - a) / 1e6)
    return stages


def core_stroke_latency_processes(build, tmp, count=STROKES * 2):
    """The core's stroke latency without windows in the windows' process
    layout: two headless drivers (tools/core_client), each a program of its
    own, in the room of the loopback meeting service; alice's driver adds
    `count` pen strokes one at a time and bob's notes each as his core tells
    of it. Each delay runs from alice's hand-off of the stroke to her core
    to bob's core telling of it, on the steady clock both programs share
    (their media-time notes). (p50, p90, strokes) in ms, or None."""
    server = os.path.join(build, "tools/meeting_server/zorvex_meeting_server")
    driver = os.path.join(build, "tools/core_client/zorvex_core_client")
    if not all(os.access(p, os.X_OK) for p in (server, driver)):
        return None
    run = os.path.join(tmp, "core-strokes")
    os.makedirs(run, exist_ok=True)
    procs = []

    def start(args, who, env):
        log = os.path.join(run, f"{who}.log")
        with open(log, "wb") as out:
            procs.append(subprocess.Popen(mr.with_parent(args), stdout=out, stderr=subprocess.STDOUT, env=env,
                                          start_new_session=True))
        return procs[-1], log

    def wait_for(proc, log, text, limit_s):
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline and proc.poll() is None:
            with open(log, errors="replace") as f:
                if text in f.read():
                    return True
            time.sleep(0.05)
        return False

    try:
        front, room, files = mr.free_ports(3)
        env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(run, "service"))
        os.makedirs(env["ZORVEX_DATA_DIR"], exist_ok=True)
        service, service_log = start([server, "--front", str(front), "--room", str(room), "--files", str(files),
                                      "--demo", os.path.join(ROOT, "tools/meeting_server/demo.xml")], "service", env)
        if not wait_for(service, service_log, "ready:", mr.ANSWER_LIMIT_S):
            print(f"  two-program core strokes: the meeting service did not start (log {service_log})")
            return None
        scripts = {"bob": f"expect boards 1; expect shapes {count}; settle",
                   "alice": f"open Strokes; strokes {count} 100; settle"}
        drivers = {}
        for who in ("bob", "alice"):  # bob first: he watches from the start
            data = os.path.join(run, who)
            os.makedirs(data, exist_ok=True)
            args = [driver, "--front", f"TCP:127.0.0.1:{front};", "--user", who, "--password", f"{who}-pw",
                    "--room", str(mr.ROOM), "--board-script", scripts[who]]
            if who == "alice":
                args += ["--wait-user", str(mr.USERS["bob"])]
            drivers[who] = start(args, who, dict(os.environ, ZORVEX_DATA_DIR=data,
                                                 **{NOTES_VARIABLE: os.path.join(run, f"{who}.notes")}))
            if who == "bob" and not wait_for(*drivers[who], "ready:", mr.ANSWER_LIMIT_S):
                print(f"  two-program core strokes: bob's driver did not enter (log {drivers[who][1]})")
                return None
        codes = mr.reap([p for p, _ in drivers.values()], time.monotonic() + mr.ANSWER_LIMIT_S + count)
        if any(code != 0 for code, _ in codes):
            print(f"  two-program core strokes: a driver failed (logs in {run}: "
                  + ", ".join(f"{who} exit {code}" for who, (code, _) in zip(drivers, codes)) + ")")
            return None
        sent = {n: ns for kind, n, ns, _ in read_notes(os.path.join(run, "alice.notes")) if kind == "stroke-sent"}
        noticed = {}
        for kind, n, ns, _ in read_notes(os.path.join(run, "bob.notes")):
            if kind == "stroke-noticed":
                noticed.setdefault(n, ns)
        delays = [(noticed[n] - ns) / 1e6 for n, ns in sent.items() if n in noticed]
        if len(delays) < count // 2:
            print(f"  two-program core strokes: only {len(delays)} of {count} strokes matched")
            return None
        return pct(delays, 50), pct(delays, 90), len(delays)
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def core_stroke_latency(build):
    """The core's stroke latency without windows, from the benchmark in the
    same build: (p50, p90) in ms over its strokes, or None."""
    path = next((p for p in (os.path.join(build, "bench", STROKE_BENCH), os.path.join(build, STROKE_BENCH))
                 if os.path.isfile(p)), None)
    if path is None:
        return None
    # Into a file of its own: the benchmark's servers write lines of their
    # own to its standard output.
    out = tempfile.mkstemp(prefix="stroke-bench.", suffix=".json")
    os.close(out[0])
    try:
        subprocess.run([path, f"--benchmark_filter=^{STROKE_FILTER}/", f"--benchmark_out={out[1]}",
                        "--benchmark_out_format=json"], capture_output=True, timeout=300)
        with open(out[1]) as f:
            found = json.load(f).get("benchmarks", [])
        for b in found:
            if b.get("name", "").startswith(STROKE_FILTER) and "p50_us" in b and "p90_us" in b:
                return b["p50_us"] / 1000, b["p90_us"] / 1000
    except (subprocess.TimeoutExpired, ValueError, OSError):
        pass
    finally:
        os.remove(out[1])
    return None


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


def stroke_report(strokes, core, core2=None):
    """Prints the stroke figure against both baselines; its ratio (p50) to
    the two-program core (the windows' own layout) and to the one-process
    benchmark, each None when not measured."""
    if strokes is None:
        print("stroke alice's mouse -> bob's screen: not measured")
        return None, None
    delays, gaps, idle, early, resolution = strokes
    p50, p90 = pct(delays, 50), pct(delays, 90)
    # The stroke came between the reading before the one that saw it and
    # that one: the earliest it can have come, beside the figure.
    bounded = [g for g in gaps if g > 0]
    print(f"stroke alice's mouse -> bob's screen: p50 {p50:.1f} ms, p90 {p90:.1f} ms ({len(delays)} strokes, "
          f"min {min(delays):.1f}, max {max(delays):.1f}; from her button's release to the X server's telling "
          f"(DAMAGE) of bob's drawing into his window that brought the stroke, his rectangle read once per "
          f"drawing; {len(bounded)} set at the reading's answer instead, "
          f"at most {max(bounded, default=0):.2f} ms later; a reading takes {pct(idle, 50):.2f} ms)"
          + (f"; {early} showed before the release" if early else ""))
    ratio2 = None
    if core2 is None:
        print("  the core without windows, two programs (headless drivers): not measured")
    else:
        ratio2 = p50 / core2[0] if core2[0] else None
        print(f"  the core without windows, two programs as the windows run (headless drivers through the "
              f"loopback meeting service, alice's hand-off to her core -> bob's core telling of it): "
              f"p50 {core2[0]:.2f} ms, p90 {core2[1]:.2f} ms ({core2[2]} strokes); "
              f"ratio p50 {fmt(ratio2, '.2f')}, p90 {fmt(p90 / core2[1] if core2[1] else None, '.2f')} "
              f"(goal: at most {GOALS['stroke_ratio']}x)")
        # The windows' figure ends at this process's hearing of the X
        # server's drawing, the core's at bob's core itself: the probe's
        # own wake-up (its resolution, measured in this run the same way)
        # is no part of what bob sees, so it is shown taken off as well.
        own = pct(resolution, 50) if resolution else None
        if own is not None and core2[0]:
            print(f"  less the probe's own telling (its p50 resolution of this run, {own:.2f} ms): "
                  f"p50 {p50 - own:.2f} ms; ratio p50 {(p50 - own) / core2[0]:.2f}")
    ratio = None
    if core is None:
        print(f"  the core without windows, one process ({STROKE_BENCH} {STROKE_FILTER}): not measured")
    else:
        ratio = p50 / core[0] if core[0] else None
        print(f"  the core without windows, one process ({STROKE_FILTER}): p50 {core[0]:.2f} ms, "
              f"p90 {core[1]:.2f} ms; ratio p50 {fmt(ratio, '.2f')}, "
              f"p90 {fmt(p90 / core[1] if core[1] else None, '.2f')}")
    return ratio2, ratio


def one_run(build, seconds, index, strokes_only=False):
    tmp = tempfile.mkdtemp(prefix="zorvex-figures.")
    load_start = load()
    try:
        print(f"-- run {index}: the windows", flush=True)
        w_usage, w_failed, m2e, g2t, strokes = run_windowed(build, tmp, seconds, strokes_only)
        print(f"-- run {index}: the core's stroke latency without windows", flush=True)
        core = core_stroke_latency(build)
        print(f"-- run {index}: the core's stroke latency without windows, two programs", flush=True)
        core2 = core_stroke_latency_processes(build, tmp)
        if strokes_only:
            return {"load": (load_start, load()), "w_failed": w_failed, "strokes": strokes, "core": core,
                    "core2": core2}
        print(f"-- run {index}: the headless road", flush=True)
        # The median on both sides over samples of like size.
        most = max([len(v) for v in m2e.values()] + [HEADLESS_PHRASES])
        h_usage, h_failed, road, h_camera = run_headless(build, tmp, seconds, most)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return {"load": (load_start, load()), "w_usage": w_usage, "w_failed": w_failed, "m2e": m2e, "g2t": g2t,
            "h_usage": h_usage, "h_failed": h_failed, "h_m2e": road.latencies, "h_g2g": road.glass_to_glass, "h_camera": h_camera,
            "strokes": strokes, "core": core, "core2": core2}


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
    figure = stroke_figure(run)
    if figure is None:
        ok = False
    else:
        figures["stroke alice->bob"] = figure
    if run["w_failed"]:
        print(f"  windows: steps that did not go through: {', '.join(run['w_failed'])}")
    if run["h_failed"]:
        print(f"  headless: steps that did not go through: {', '.join(run['h_failed'])}")
    return figures, ok


def report_strokes(run, index):
    """The stroke figure's run alone (--strokes-only)."""
    print(f"\nRun {index}: load {run['load'][0]:.1f} at the start, {run['load'][1]:.1f} at the end")
    figure = stroke_figure(run)
    if run["w_failed"]:
        print(f"  windows: steps that did not go through: {', '.join(run['w_failed'])}")
    if figure is None:
        return {}, False
    return {"stroke alice->bob": figure}, not run["w_failed"]


def stroke_figure(run):
    """Prints the stroke rows; (windows p50, p90, two-program core p50,
    p90, one-process core p50, p90, ratio p50 to each), or None when the
    windows or a baseline were not measured."""
    ratio2, ratio = stroke_report(run["strokes"], run["core"], run.get("core2"))
    if ratio2 is None or ratio is None:
        return None
    s = run["strokes"][0]
    return (pct(s, 50), pct(s, 90), run["core2"][0], run["core2"][1], run["core"][0], run["core"][1], ratio2, ratio)


def run_all(build, seconds, runs, strokes_only=False):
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
                run = one_run(build, seconds, i, strokes_only)
                figures, ok = report_strokes(run, i) if strokes_only else report(run, seconds, i)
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
                elif key.startswith("stroke"):
                    names = ("windows p50", "windows p90", "two-program core p50", "p90", "one-process core p50",
                             "p90", "ratio p50", "ratio p50 one-process")
                else:
                    names = ("windows p50", "windows p99", "headless p50", "headless p99", "ratio p50")
                parts = []
                for name, values in zip(names, cols):
                    values = [v for v in values if v is not None]
                    spec = (".2f" if name.startswith("ratio p50") else ".3f" if key.endswith("cores") else
                            ".1f" if key.startswith("stroke") else ".0f")
                    parts.append(f"{name} {fmt(min(values), spec)}-{fmt(max(values), spec)}" if values else
                                 f"{name} -")
                print(f"  {key}: " + ", ".join(parts))
        print(f"Goals per participant: the windows add at most {GOALS['share_cores']} cores and "
              f"{GOALS['share_mb']} MB; in all at most {GOALS['cores']} cores and {GOALS['mb']} MB; "
              f"p50 within {GOALS['ratio']}x the headless road's; a stroke within {GOALS['stroke_ratio']}x the "
              "core's.")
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
    parser.add_argument("--strokes-only", action="store_true",
                        help="only the stroke figure: the windows enter, alice opens a board and draws, then the "
                        "core's benchmark (no cameras, no sound, no headless road)")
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
        return run_all(a.build, a.seconds, a.runs, a.strokes_only)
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
