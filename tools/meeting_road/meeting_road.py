#!/usr/bin/env python3
"""A whole meeting on one machine, and a summary of what it carried.

Starts the loopback meeting service (entrance, front, room with its
whiteboard document server, media and file roles) on free ports of
127.0.0.1 and two headless drivers, alice and bob, in the same room:

  audio       each speaks a phrase of notes from a WAV file (its microphone)
              and records what its loudspeaker plays into a WAV file;
  video       each sends a synthetic camera and draws the other's;
  sharing     alice shares her screen, bob watches it, clicks into it and
              types a word, which reach alice's X server;
  files       alice puts a file into the room's file list, bob downloads it;
  whiteboard  alice draws a picture, bob waits until he holds it too;
  recording   bob records the meeting (screen and the audio he hears) to MP4.

Without a DISPLAY it starts its own Xvfb (the recording and the sharing
need a screen) and stops it again. With --show (a DISPLAY needed) each
driver draws the other's camera, and bob alice's screen, into windows. It ends with one line per step and participant, and exits 0
only when every step went through.

What it keeps: bob's download, both loudspeaker files (in
<data folder>/meeting-road, replaced by the next run) and the recording (in
the Documents folder's record folder; the next run's recording replaces it,
and no other recording there is touched). Its logs and the drivers' and the
service's data go to a temporary folder, removed after a run that succeeded
and kept (its path printed) after one that failed; the shared file is
removed either way. The shared file may have at most 4 GiB - 1 bytes
(--file-mb 4095): the file transfer's sizes are 32-bit.

The steps are rows of a table (STEPS): a row gives its driver options per
participant and reads its result from the drivers' "result ..." lines and
the files; a row whose driver option this build lacks is told and left out.

  meeting_road.py BUILD [--seconds N] [--file-mb N] [--service-arg ARG ...] [--show]
"""

import argparse
import array
import atexit
import cmath
import hashlib
import json
import math
import operator
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import wave

RATE = 16000
NOTE_MS = 120
FRAME_MS = 20
# Each participant's phrase: distinct notes in its own order, so that the
# phrase heard is told from the other one.
PHRASES = {
    "alice": [440, 660, 880, 550, 990, 330, 770, 1100, 495, 620, 935, 385, 1210, 700, 515, 825],
    "bob": [825, 515, 1210, 385, 620, 1100, 330, 550, 700, 935, 495, 770, 990, 880, 660, 440],
}
NOTES = sorted(set(PHRASES["alice"]))
USERS = {"alice": 1001, "bob": 1002}
ROOM = 101
SHARED_FILE = "meeting-notes.bin"
# The most the file transfer carries: its sizes are 32-bit.
MAX_FILE_BYTES = 0xFFFFFFFF
# Where the road remembers the recording its last run made (in meeting-road/),
# so that the next run's recording replaces it.
RECORDING_NOTE = "recording.txt"
# How long a program the road runs may take to answer: to print its options,
# to say it is ready, to end when told. Generous, since the sanitizer builds
# start and stop slowly on a loaded machine (printing its options has taken
# the driver over 30 s there); every wait ends as soon as the program answers.
ANSWER_LIMIT_S = 120


class RoadError(Exception):
    pass


_port_claims = []  # abstract sockets claiming the last ports given, oldest first


@atexit.register
def _release_port_claims():
    """The kernel would drop the claims with the process; closing them here
    keeps the interpreter from warning about sockets left open."""
    for claim in _port_claims:
        claim.close()
    _port_claims.clear()


def _bindable(port, kind):
    s = socket.socket(socket.AF_INET, kind)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def free_ports(count, kind=socket.SOCK_STREAM):
    """`count` loopback ports that nothing has bound (TCP nor UDP), for the
    service started afterwards. A port the kernel hands out is free only for
    a moment: any connecting socket of any process may be given it before
    the service binds it. So they come from below the kernel's range for such
    ports, and each is claimed among the test processes of the machine (the
    C++ tests use the same claims) by an abstract Unix socket held for the
    last 64 ports given, which the kernel removes with this process."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low_ephemeral = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low_ephemeral = 32768
    first = max(1024, low_ephemeral - 16384)
    ports = []
    if low_ephemeral > 1024 + 4096:
        span = low_ephemeral - first
        start = random.randrange(span)
        for i in range(span):
            if len(ports) == count:
                break
            port = first + (start + i) % span
            claim = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                claim.bind("\0zorvex-test-port-%d" % port)
            except OSError:
                claim.close()
                continue
            if not (_bindable(port, socket.SOCK_STREAM) and _bindable(port, socket.SOCK_DGRAM)):
                claim.close()
                continue
            _port_claims.append(claim)
            if len(_port_claims) > 64:
                _port_claims.pop(0).close()
            ports.append(port)
    if len(ports) == count:
        return ports
    # No room below the kernel's range: ports it hands out, free a moment ago.
    socks = [socket.socket(socket.AF_INET, kind) for _ in range(count - len(ports))]
    try:
        for s in socks:
            s.bind(("127.0.0.1", 0))
        return ports + [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def reap(procs, deadline):
    """Waits for every process of `procs` until `deadline` (monotonic; the
    ones still running then are killed) and returns, per process, its exit
    status and what it used: CPU seconds (user and system), peak resident
    set in bytes, and seconds it ran since Road.start started it."""
    # The peak is read from /proc while each runs (every 50 ms): the rusage
    # figure would include this (forking) process's own size, which Linux
    # carries across exec, and a process that ended has no figure there.
    peak = {p.pid: 0 for p in procs}
    done = {}
    while len(done) < len(procs):
        for proc in procs:
            if proc.pid in done:
                continue
            try:
                with open(f"/proc/{proc.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak[proc.pid] = max(peak[proc.pid], int(line.split()[1]) * 1024)
            except (OSError, ValueError):
                pass
            late = time.monotonic() > deadline
            if late:
                proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0 if late else os.WNOHANG)
            if pid == proc.pid:
                proc.returncode = os.waitstatus_to_exitcode(status)
                done[proc.pid] = (proc.returncode, {
                    "cpu_s": usage.ru_utime + usage.ru_stime, "rss": peak[proc.pid],
                    "wall_s": time.monotonic() - getattr(proc, "started", time.monotonic())})
        if len(done) < len(procs):
            time.sleep(0.05)
    return [done[p.pid] for p in procs]


def data_folder():
    """The program's data folder, as the programs find it."""
    over = os.environ.get("ZORVEX_DATA_DIR", "")
    if over:
        return over.rstrip("/") or "/"
    xdg = os.environ.get("XDG_DATA_HOME", "")
    if xdg.startswith("/"):
        return xdg.rstrip("/") + "/zorvex"
    return os.path.expanduser("~/.local/share/zorvex")


# ---- the phrases and what the loudspeakers recorded

def phrase_samples(notes):
    n = RATE * NOTE_MS // 1000
    out = []
    for hz in notes:
        for i in range(n):
            fade = min(1.0, min(i, n - i) / 160.0)
            out.append(int(12000 * fade * math.sin(2 * math.pi * hz * i / RATE)))
    return out


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(array.array("h", samples).tobytes())


def read_wav(path):
    """First channel of a 16-bit PCM WAV file as floats, and its rate."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise RoadError(f"{path} is not 16-bit PCM")
        channels, rate = w.getnchannels(), w.getframerate()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        data.byteswap()
    return [float(x) for x in data[::channels]], rate


def to_16k(samples, rate):
    """Down to the phrase's rate when the loudspeaker ran faster (averaging
    is enough of a low-pass for notes below 1.3 kHz)."""
    if rate == RATE:
        return samples
    step = rate / RATE
    if abs(step - round(step)) > 1e-9:
        raise RoadError(f"loudspeaker rate {rate} Hz is not a multiple of {RATE} Hz")
    k = int(round(step))
    return [sum(samples[i:i + k]) / k for i in range(0, len(samples) - k + 1, k)]


def features(samples):
    """Per 20 ms frame, the magnitude at each note's frequency."""
    frame = RATE * FRAME_MS // 1000
    tables = []
    for hz in NOTES:
        w = [cmath.exp(-2j * math.pi * hz * i / RATE) for i in range(frame)]
        tables.append(([x.real for x in w], [x.imag for x in w]))
    out = []
    for at in range(0, len(samples) - frame + 1, frame):
        chunk = samples[at:at + frame]
        out.append([math.hypot(sum(map(operator.mul, chunk, re_)), sum(map(operator.mul, chunk, im_)))
                    for re_, im_ in tables])
    return out


def centred(rows):
    return centred_flat([x for row in rows for x in row])


def centred_flat(flat):
    mean = sum(flat) / len(flat)
    return [x - mean for x in flat]


def find_phrase(phrase, heard):
    """Best normalised correlation of the phrase's note features in the
    heard ones, and its frame lag (-1: the heard ones are too short)."""
    p = centred(phrase)
    pp = sum(x * x for x in p)
    best, best_lag = 0.0, -1
    # The heard rows laid out once: each lag's window is a slice of them.
    width = len(heard[0]) if heard else 0
    flat = [x for row in heard for x in row]
    for lag in range(0, len(heard) - len(phrase) + 1):
        h = centred_flat(flat[lag * width:(lag + len(phrase)) * width])
        hh = sum(map(operator.mul, h, h))
        c = sum(map(operator.mul, p, h)) / math.sqrt(pp * hh) if hh > 0 else 0.0
        if c > best:
            best, best_lag = c, lag
    return best, best_lag


def note_snr(notes, heard, lag):
    """The phrase's own notes against the other notes' frequencies at the
    heard phrase's frames, in dB (the middle frames of each note)."""
    per_note = NOTE_MS // FRAME_MS
    own = other = 0.0
    index = {hz: i for i, hz in enumerate(NOTES)}
    for k, hz in enumerate(notes):
        for j in range(1, per_note - 1):
            f = heard[lag + k * per_note + j]
            for m, value in enumerate(f):
                if m == index[hz]:
                    own += value * value
                else:
                    other += value * value / (len(NOTES) - 1)
    return 10 * math.log10(own / other) if other > 0 else 99.0


def envelope(samples, start, count, block):
    out = []
    for at in range(start, start + count, block):
        chunk = samples[max(0, at):max(0, at + block)]
        out.append(math.sqrt(sum(x * x for x in chunk) / len(chunk)) if chunk else 0.0)
    return out


def refine_onset(said, said_at, heard, coarse):
    """The heard phrase's start in samples, to 2 ms: the 2 ms energy
    envelope of the first notes said, slid over the heard one within one
    analysis frame either side of the coarse start."""
    block = RATE // 500
    span = RATE * NOTE_MS * 3 // 1000
    ref = envelope(said, said_at, span, block)
    ref_mean = sum(ref) / len(ref)
    ref = [x - ref_mean for x in ref]
    frame = RATE * FRAME_MS // 1000
    best, best_at = -2.0, coarse
    for at in range(coarse - frame, coarse + frame + 1, block):
        if at < 0 or at + span > len(heard):
            continue
        h = envelope(heard, at, span, block)
        mean = sum(h) / len(h)
        h = [x - mean for x in h]
        norm = math.sqrt(sum(x * x for x in ref) * sum(x * x for x in h))
        c = sum(map(operator.mul, ref, h)) / norm if norm > 0 else -1.0
        if c > best:
            best, best_at = c, at
    return best_at


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(p / 100 * len(ordered)) - 1))]


def mouth_to_ear(said, phrase, heard16, heard_f, mine, theirs):
    """Milliseconds from each phrase said into one microphone to its start
    in the other's loudspeaker file. Both file devices are paced from their
    start on the machine's monotonic clock, which the drivers report: a
    sample's position in its file is its time. Each occurrence is searched
    in the 2 s after it was said; one not found there is left out."""
    capture_s = int(mine.get("capture_start_ns", 0)) / 1e9
    playback_s = int(theirs.get("playback_start_ns", 0)) / 1e9
    if capture_s <= 0 or playback_s <= 0:
        return []
    frame = RATE * FRAME_MS // 1000
    out = []
    for start in said["starts"]:
        said_at = capture_s + start / RATE
        first = int((said_at - playback_s) * RATE) // frame
        window = heard_f[max(0, first):max(0, first) + len(phrase) + 2000 // FRAME_MS]
        corr, lag = find_phrase(phrase, window)
        if lag < 0 or corr <= 0.6:
            continue
        onset = refine_onset(said["samples"], start, heard16, (max(0, first) + lag) * frame)
        latency = playback_s + onset / RATE - said_at
        if latency >= -0.005:
            out.append(max(0.0, latency) * 1000)
    return out


# ---- the steps

def result_fields(story, kind):
    """key=value fields of the driver's "result KIND ..." line (the last);
    a path, last on its line, runs to the line's end."""
    fields = None
    for line in story.splitlines():
        if line.startswith(f"result {kind} "):
            head, _, path = line.partition(" path=")
            fields = dict(part.split("=", 1) for part in head.split()[2:] if "=" in part)
            if path:
                fields["path"] = path
    return fields


def other(name):
    return "bob" if name == "alice" else "alice"


class Step:
    """One row of the road: the driver options each participant gets and
    what the summary says of it."""
    name = ""
    needs = ()  # driver options this row needs

    def args(self, road, who):
        return []

    def summary(self, road, who):
        """(ok, text) per participant, or None when the row has nothing to
        say for that participant."""
        return None


class Audio(Step):
    name = "audio"
    needs = ("--mic", "--speaker")

    def args(self, road, who):
        return ["--mic", road.mic_file(who), "--mic-on", "1", "--speaker", road.speaker_file(who)]

    def summary(self, road, who):
        mine, theirs = road.result(who, "audio"), road.result(other(who), "audio")
        if mine is None:
            return False, "no audio result from the driver"
        sent, received = int(mine["sent"]), int(mine["received"])
        text = f"sent {sent} frames, received {received}"
        # Where this participant's phrase turned up in the other's loudspeaker.
        said = road.said[who]
        heard, rate = read_wav(road.speaker_file(other(who)))
        heard16 = to_16k(heard, rate)
        phrase = features(phrase_samples(PHRASES[who]))
        heard_f = features(heard16)
        corr, lag = find_phrase(phrase, heard_f)
        if lag < 0:
            return False, text + f"; {other(who)}'s loudspeaker recorded too little to find the phrase"
        snr = note_snr(PHRASES[who], heard_f, lag)
        found = corr > 0.6 and snr > 10.0
        text += f"; phrase {'found' if found else 'NOT found'} in {other(who)}'s loudspeaker " \
                f"(correlation {corr:.2f}, notes {snr:.1f} dB above the rest)"
        latencies = mouth_to_ear(said, phrase, heard16, heard_f, mine, theirs) if found and theirs else []
        road.latencies[who] = latencies
        if latencies:
            text += f"; mouth-to-ear {percentile(latencies, 50):.0f} ms (median of {len(latencies)} phrases)"
        else:
            text += "; mouth-to-ear not measured"
        ok = sent > 0 and received > 0 and found and bool(latencies) and percentile(latencies, 50) < 2000
        return ok, text


class Files(Step):
    name = "files"
    needs = ("--upload", "--download", "--download-wait")

    def args(self, road, who):
        if who == "alice":
            return ["--upload", road.shared_file]
        # alice's upload ends while bob is in the room: he waits for the
        # entry at most as long as he stays.
        return ["--download", SHARED_FILE, road.download_folder, "--download-wait", str(road.seconds * 1000)]

    def summary(self, road, who):
        if who == "alice":
            result = road.step_result(who, "upload")
            if result != "0":
                return False, f"upload of {SHARED_FILE} ({road.file_mb} MiB) failed: " + \
                    road.step_text(who, "upload")
            size = os.path.getsize(road.shared_file)
            return True, f"uploaded {SHARED_FILE}, {size} bytes, sha256 {road.sha256(road.shared_file)[:16]}"
        got = os.path.join(road.download_folder, SHARED_FILE)
        if road.step_result(who, "download") != "0" or not os.path.isfile(got):
            return False, "download failed: " + road.step_text(who, "download")
        size, digest = os.path.getsize(got), road.sha256(got)
        equal = digest == road.sha256(road.shared_file) and size == os.path.getsize(road.shared_file)
        return equal, f"downloaded {size} bytes into {got}, checksum {'equal' if equal else 'DIFFERENT'}"


class Whiteboard(Step):
    name = "whiteboard"
    needs = ("--whiteboard",)

    def args(self, road, who):
        return ["--whiteboard", "1" if who == "alice" else "view"]

    def summary(self, road, who):
        mine, theirs = road.result(who, "whiteboard"), road.result(other(who), "whiteboard")
        if mine is None:
            return False, f"no whiteboard result (step whiteboard {road.step_result(who, 'whiteboard')})"
        shapes = int(mine["shapes"])
        converged = theirs is not None and theirs["digest"] == mine["digest"]
        verb = "drew" if mine["role"] == "draw" else "sees"
        return shapes == 6 and converged, \
            f"{verb} {shapes} shapes; document {'converged with' if converged else 'DIFFERS from'} " \
            f"{other(who)}'s (digest {mine['digest']})"


class Recording(Step):
    name = "recording"
    needs = ("--record",)

    def args(self, road, who):
        return ["--record", "1"] if who == "bob" else []

    def summary(self, road, who):
        if who != "bob":
            return None
        mine = road.result(who, "record")
        if mine is None or not os.path.isfile(mine["path"]):
            return False, f"no recording (step record {road.step_result(who, 'record')})"
        path = mine["path"]
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                "format=duration:stream=codec_type,codec_name", "-of", "json", path],
                               capture_output=True, text=True, timeout=ANSWER_LIMIT_S)
        if probe.returncode != 0:
            return False, f"ffprobe cannot read {path}: {probe.stderr.strip()}"
        info = json.loads(probe.stdout)
        duration = float(info.get("format", {}).get("duration", 0))
        tracks = [f"{s.get('codec_type')} {s.get('codec_name')}" for s in info.get("streams", [])]
        kinds = {s.get("codec_type") for s in info.get("streams", [])}
        road.outputs.append(path)
        road.keep_recording(path)
        ok = duration > 0.5 and {"audio", "video"} <= kinds
        return ok, f"{path}: {duration:.1f} s, tracks: {', '.join(tracks) or 'none'}"


class NotYet(Step):
    """A row whose driver options are still to come in this build."""

    def __init__(self, name, needs, what):
        self.name, self.needs, self.what = name, needs, what


class Video(Step):
    """Each participant's synthetic camera published, the other's drawn into
    a memory target; pictures are numbered by the camera, so the sender's
    log and the watcher's log meet on one picture and one clock (both are
    the machine's monotonic clock)."""
    name = "video"
    needs = ("--camera", "--watch-video", "--video-log")

    def log(self, road, who):
        return os.path.join(road.run, f"{who}-video.log")

    def args(self, road, who):
        return ["--camera", "synthetic", "--camera-size", road.video_size, "--camera-fps", str(road.video_fps),
                "--watch-video", str(USERS[other(who)]), "--video-log", self.log(road, who)]

    @staticmethod
    def read_log(path):
        lines = {}
        if os.path.isfile(path):
            with open(path, errors="replace") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 5:
                        lines.setdefault(parts[0], {})[int(parts[1])] = (int(parts[2]), float(parts[3]))
        return lines

    def summary(self, road, who):
        story = road.stories.get(who, "")
        sent = re.search(r"^video\.sent (\d+)", story, re.M)
        shown = re.search(r"^video\.shown (\d+)", story, re.M)
        if road.step_result(who, "camera") != "0" or sent is None or shown is None:
            return False, f"camera step {road.step_result(who, 'camera')}, watch step {road.step_result(who, 'watch')}"
        mine = self.read_log(self.log(road, who))
        theirs = self.read_log(self.log(road, other(who)))
        start = theirs.get("captured") or theirs.get("sent") or {}
        delays = [at - start[n][0] for n, (at, _) in mine.get("shown", {}).items() if n in start and n >= 0]
        psnr = [q for n, (_, q) in mine.get("shown", {}).items() if n >= 0 and q > 0]
        road.glass_to_glass[who] = delays
        text = f"{who}'s camera sent {sent.group(1)} pictures; {who} showed {shown.group(1)} of " \
               f"{other(who)}'s pictures"
        if psnr:
            text += f" (PSNR median {percentile(psnr, 50):.1f} dB)"
        if delays:
            text += f"; glass-to-glass {percentile(delays, 50):.0f} ms p50, {percentile(delays, 99):.0f} ms p99"
        if road.show:
            # Drawn into a window, the pictures are not read back.
            return int(sent.group(1)) > 0 and int(shown.group(1)) > 0, \
                text + " in a window (PSNR and glass-to-glass are measured without --show)"
        # The first pictures after the watcher's render adapts its size can
        # be poor; the median says whether the faces arrive whole.
        ok = int(sent.group(1)) > 0 and int(shown.group(1)) > 0 and bool(delays) and bool(psnr) and \
            percentile(psnr, 50) > 30
        return ok, text


class Sharing(Step):
    """alice shares her screen (the road's display); bob watches it, clicks
    into it and types a word, and alice's host tells how many of those
    events it handed to her X server."""
    name = "sharing"
    needs = ("--share", "--view")

    @staticmethod
    def input_sent(road):
        m = re.search(r"^view\.input (\d+)", road.stories.get("bob", ""), re.M)
        return int(m.group(1)) if m else None

    def args(self, road, who):
        return ["--share"] if who == "alice" else ["--view", str(USERS["alice"])]

    def summary(self, road, who):
        sent = self.input_sent(road)
        if who == "alice":
            if road.step_result(who, "share") != "0":
                return False, f"share step {road.step_result(who, 'share')}"
            mine = road.result(who, "share")
            if mine is None:
                return False, "shared her screen; no input count from the driver"
            delivered = int(mine["input_delivered"])
            # Every event bob sent must reach her X server, and nothing else.
            ok = sent is not None and sent > 0 and delivered == sent
            return ok, f"shared her screen; {delivered} of bob's {sent if sent is not None else 0} input " \
                       f"events delivered to her X server"
        frame = re.search(r"^view\.frame (\d+x\d+)", road.stories.get(who, ""), re.M)
        if road.step_result(who, "view") != "0" or frame is None:
            return False, f"no frame of alice's screen (view step {road.step_result(who, 'view')})"
        return bool(sent), f"watched alice's screen, {frame.group(1)}; clicked and typed {sent or 0} input events"


STEPS = [
    Audio(),
    Video(),
    Sharing(),
    Whiteboard(),
    Files(),
    Recording(),
]


class Road:
    def __init__(self, build, seconds, file_mb, service_args, lead_s, show=False):
        self.build = build
        self.seconds = seconds
        self.file_mb = file_mb
        self.service_args = service_args
        self.lead_s = lead_s
        self.show = show  # the drivers draw what they receive into windows
        self.video_size, self.video_fps = "640x480", 15
        self.server = os.path.join(build, "tools/meeting_server/zorvex_meeting_server")
        self.driver = os.path.join(build, "tools/core_client/zorvex_core_client")
        self.root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.run = tempfile.mkdtemp(prefix="zorvex-meeting.")
        self.out = os.path.join(data_folder(), "meeting-road")
        self.download_folder = os.path.join(self.out, "bob-received")
        self.shared_file = os.path.join(self.run, SHARED_FILE)
        self.procs = []
        self.stories = {}
        self.said = {}
        self.latencies = {}
        self.glass_to_glass = {}
        self.usage = {}
        self.only = None  # names of the steps to take (None: every one)
        self.outputs = []
        self.previous_recording = None
        self._sha = {}

    def mic_file(self, who):
        return os.path.join(self.run, f"{who}-phrase.wav")

    def speaker_file(self, who):
        return os.path.join(self.out, f"{who}-heard.wav")

    def sha256(self, path):
        if path not in self._sha:
            h = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    h.update(block)
            self._sha[path] = h.hexdigest()
        return self._sha[path]

    def result(self, who, kind):
        return result_fields(self.stories.get(who, ""), kind)

    def step_result(self, who, name):
        for line in self.stories.get(who, "").splitlines():
            m = re.match(rf"step {name} (-?\d+)", line)
            if m:
                return m.group(1)
        return "missing"

    def step_text(self, who, name):
        """What the driver said of a step that did not succeed: its
        meaning when it gave one, else its code."""
        for line in self.stories.get(who, "").splitlines():
            m = re.match(rf"step {name} (-?\d+)(?: \((.*)\))?$", line)
            if m:
                return m.group(2) or f"code {m.group(1)}"
        return f"the driver did not get to the {name} step"

    def start(self, args, log, env):
        with open(log, "wb") as out:
            proc = subprocess.Popen(with_parent(args), stdout=out, stderr=subprocess.STDOUT, env=env,
                                    start_new_session=True)
        proc.started = time.monotonic()
        self.procs.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + 10
        for proc in self.procs:
            try:
                proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def prepare(self):
        # The phrases: each participant's starts after the lead (time for
        # both to enter and hear each other), alice's first and bob's in
        # her pause, so that they do not talk at once; then again.
        phrase_s = len(PHRASES["alice"]) * NOTE_MS / 1000
        gap = phrase_s + 0.6
        rounds = max(1, int((self.seconds - self.lead_s - 1) // (2 * gap)))
        for index, who in enumerate(("alice", "bob")):
            phrase = phrase_samples(PHRASES[who])
            samples, starts = [], []
            at = self.lead_s + index * gap
            for _ in range(rounds):
                start = int(at * RATE)
                samples.extend([0] * (start - len(samples)))
                starts.append(len(samples))
                samples.extend(phrase)
                at += 2 * gap
            samples.extend([0] * RATE)
            write_wav(self.mic_file(who), samples)
            self.said[who] = {"samples": [float(x) for x in samples], "starts": starts}
        with open(self.shared_file, "wb") as f:
            left = self.file_mb << 20
            while left > 0:
                chunk = os.urandom(min(left, 1 << 20))
                f.write(chunk)
                left -= len(chunk)
        self.previous_recording = self.remembered_recording()
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.download_folder)
        self.remember_recording(self.previous_recording)

    def remembered_recording(self):
        """The recording the road's last run made, when it is still there."""
        try:
            with open(os.path.join(self.out, RECORDING_NOTE)) as f:
                path = f.read().strip()
        except OSError:
            return None
        return path if path.endswith(".mp4") and os.path.isfile(path) else None

    def remember_recording(self, path):
        note = os.path.join(self.out, RECORDING_NOTE)
        if path:
            with open(note, "w") as f:
                f.write(path + "\n")
        elif os.path.exists(note):
            os.remove(note)

    def keep_recording(self, path):
        """This run's recording replaces the one the last run made; the
        user's own recordings are never touched."""
        previous = self.previous_recording
        if previous and os.path.realpath(previous) != os.path.realpath(path):
            try:
                os.remove(previous)
            except OSError:
                pass
        self.previous_recording = None
        self.remember_recording(path)

    def kept(self):
        """The files this run leaves behind that exist."""
        files = [self.speaker_file(who) for who in ("alice", "bob")]
        files.append(os.path.join(self.download_folder, SHARED_FILE))
        return [p for p in files + self.outputs if os.path.isfile(p)]

    def remove_shared_file(self):
        try:
            os.remove(self.shared_file)
        except OSError:
            pass

    def driver_options(self):
        try:
            probe = subprocess.run([self.driver, "--help"], capture_output=True, text=True, timeout=ANSWER_LIMIT_S)
        except subprocess.TimeoutExpired:
            raise RoadError(f"the driver did not print its options within {ANSWER_LIMIT_S} s")
        return set(re.findall(r"--[a-z][a-z0-9-]*", probe.stderr + probe.stdout))

    def go(self):
        for program in (self.server, self.driver):
            if not os.access(program, os.X_OK):
                raise RoadError(f"{program} is not built")
        options = self.driver_options()
        rows = [s for s in STEPS if not isinstance(s, NotYet) and all(n in options for n in s.needs)]
        missing = [s for s in STEPS if s not in rows]
        if self.only is not None:
            rows = [s for s in rows if s.name in self.only]
        self.prepare()
        entrance, front, room, media, files = free_ports(5)
        # The media role answers on UDP too, so that the drivers' media
        # travel over UDP as a meeting's do: only there does the transport
        # ask for lost units again. Over a TCP link the loss switch drops
        # units that nothing repairs but the next key picture.
        media_udp, = free_ports(1, socket.SOCK_DGRAM)
        env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(self.run, "service"))
        os.makedirs(env["ZORVEX_DATA_DIR"])
        service_log = os.path.join(self.run, "service.log")
        server = self.start([self.server, "--entrance", str(entrance), "--front", str(front), "--room", str(room),
                             "--media", str(media), "--media-udp", str(media_udp), "--files", str(files),
                             "--demo", os.path.join(self.root, "tools/meeting_server/demo.xml")] +
                            self.service_args, service_log, env)
        deadline = time.monotonic() + ANSWER_LIMIT_S
        while "ready:" not in open(service_log, errors="replace").read():
            if server.poll() is not None or time.monotonic() > deadline:
                raise RoadError(f"the meeting service did not start (its log: {service_log})")
            time.sleep(0.05)
        print(f"Meeting service on 127.0.0.1: entrance {entrance}, front {front}, room {room}, media {media} "
              f"(UDP {media_udp}), "
              f"files {files}.", flush=True)
        drivers = {}
        for who in ("alice", "bob"):
            data = os.path.join(self.run, who)
            os.makedirs(data)
            args = [self.driver, "--front", f"TCP:127.0.0.1:{front};", "--user", who, "--password", f"{who}-pw",
                    "--room", str(ROOM), "--wait-user", str(USERS[other(who)]), "--stay", str(self.seconds * 1000),
                    "--reply-timeout", "20000", "--log", os.path.join(self.run, f"{who}-driver.log")]
            if self.show:
                args += ["--show", "1"]
            for step in rows:
                args += step.args(self, who)
            drivers[who] = self.start(args, os.path.join(self.run, f"{who}.story"),
                                      dict(os.environ, ZORVEX_DATA_DIR=data))
        print(f"alice and bob enter room {ROOM} for {self.seconds} s: " +
              (", ".join(s.name for s in rows) or "nothing else") + ".", flush=True)
        limit = time.monotonic() + self.seconds + 120
        codes = {}
        for who, (code, usage) in zip(drivers, reap(list(drivers.values()), limit)):
            codes[who], self.usage[who] = code, usage
        server.send_signal(signal.SIGTERM)
        [(service_code, self.usage["service"])] = reap([server], time.monotonic() + ANSWER_LIMIT_S)
        for who in drivers:
            with open(os.path.join(self.run, f"{who}.story"), errors="replace") as f:
                self.stories[who] = f.read()
        lines, failed = [], []
        for who in ("alice", "bob"):
            last = self.stories[who].strip().splitlines()[-1:] or ["(nothing)"]
            ok = codes[who] == 0
            lines.append((who, "road", ok, f"exit {codes[who]}: {last[0]}"))
        for step in rows:
            for who in ("alice", "bob"):
                try:
                    said = step.summary(self, who)
                except (OSError, ValueError, KeyError, RoadError, wave.Error, subprocess.SubprocessError) as e:
                    said = (False, f"cannot be checked: {e}")
                if said is not None:
                    lines.append((who, step.name, said[0], said[1]))
        if service_code != 0:
            lines.append(("service", "road", False, f"the meeting service ended with status {service_code}"))
        print("Summary:")
        for who, name, ok, text in lines:
            print(f"  {who:<5} {name:<10} {'ok  ' if ok else 'FAIL'} {text}")
            if not ok:
                failed.append(f"{who} {name}")
        for step in missing:
            lacking = [n for n in step.needs if n not in options]
            if lacking:
                print(f"  -     {step.name:<10} not in this build: the driver has no {' / '.join(lacking)} "
                      f"option yet ({step.what})")
            else:
                print(f"  -     {step.name:<10} left out: the driver has {' / '.join(step.needs)}, but this road "
                      f"has no row reading it yet ({step.what})")
        kept = self.kept()
        print("Kept: " + (", ".join(kept) if kept else "nothing") + ".")
        return failed


# Every program a road starts ends with it, even when the road itself is
# killed (a test's time limit kills it outright, with no chance to stop
# what it started): the kernel sends it SIGTERM when the road goes.
# The roads start programs from their main thread only, which the signal
# is tied to.
def with_parent(args):
    return ["setpriv", "--pdeathsig", "TERM", "--", *args] if shutil.which("setpriv") else list(args)


def start_xvfb(size="1280x720"):
    """An Xvfb on a free display, for a machine without one."""
    if shutil.which("Xvfb") is None:
        raise RoadError("no DISPLAY and no Xvfb to start one")
    read, write = os.pipe()
    # -noreset: an X server resets when its last client leaves and refuses
    # connections meanwhile, which a driver connecting just then takes for
    # no display at all.
    proc = subprocess.Popen(with_parent(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten",
                                         "tcp", "-noreset"]),
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write)
    number = b""
    deadline = time.monotonic() + ANSWER_LIMIT_S
    with os.fdopen(read, "rb") as f:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        raise RoadError("Xvfb did not start")
    return proc, ":" + number.strip().decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder (with tools/meeting_server and tools/core_client)")
    parser.add_argument("--seconds", type=int, default=20, help="how long each participant stays (default 20)")
    parser.add_argument("--file-mb", type=int, default=8, help="size of the shared file in MiB (default 8)")
    parser.add_argument("--lead", type=float, default=4.0,
                        help="silence before the first phrase, in seconds (default 4)")
    parser.add_argument("--service-arg", action="append", default=[], help="one more option for the service")
    parser.add_argument("--show", action="store_true",
                        help="show each received video and alice's shared screen in windows (needs a DISPLAY)")
    a = parser.parse_args()
    if a.show and not os.environ.get("DISPLAY"):
        parser.error("--show needs a display: run it in your desktop session (DISPLAY set)")
    phrase_s = len(PHRASES["alice"]) * NOTE_MS / 1000
    if a.seconds < a.lead + 2 * phrase_s + 0.6 + 1:
        parser.error(f"--seconds must leave room for both phrases after the lead: at least "
                     f"{math.ceil(a.lead + 2 * phrase_s + 1.6)}")
    if a.file_mb < 1:
        parser.error("--file-mb must be at least 1")
    if a.file_mb << 20 > MAX_FILE_BYTES:
        parser.error(f"--file-mb {a.file_mb} is more than the file transfer carries: its sizes are 32-bit, so a "
                     f"file may have at most {MAX_FILE_BYTES} bytes (--file-mb {MAX_FILE_BYTES >> 20} at most)")

    def on_signal(number, _):
        raise KeyboardInterrupt(number)

    signal.signal(signal.SIGTERM, on_signal)
    road = Road(a.build, a.seconds, a.file_mb, a.service_arg, a.lead, a.show)
    xvfb = None
    failed = ["the road"]
    try:
        if not os.environ.get("DISPLAY"):
            xvfb, display = start_xvfb()
            os.environ["DISPLAY"] = display
            print(f"No DISPLAY: recording the screen of an Xvfb on {display} (process {xvfb.pid}, stopped at the end).",
                  flush=True)
        print(f"Logs: {road.run} (removed again when the road succeeds).", flush=True)
        failed = road.go()
    except RoadError as e:
        print(f"The meeting road failed because {e}.")
        return 1
    except KeyboardInterrupt:
        print("The meeting road was interrupted.")
        return 130
    finally:
        road.stop_all()
        # The shared file is only the upload's source: never left behind,
        # not even with the logs of a run that failed.
        road.remove_shared_file()
        if xvfb is not None:
            xvfb.terminate()
            try:
                xvfb.wait(10)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
        if failed:
            print(f"Logs kept in {road.run}.")
        else:
            shutil.rmtree(road.run, ignore_errors=True)
    if failed:
        print(f"The meeting road failed: {', '.join(failed)}.")
        return 1
    print("The meeting road succeeded: alice and bob talked and saw each other, alice shared her screen, they shared a file and a whiteboard, bob recorded it.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
