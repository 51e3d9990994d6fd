#!/usr/bin/env python3
"""Shared media and a shared screen's sound through a real zorvex program:
the loopback service, bob's zorvex on a private Xvfb with openbox (driven
through XTest), and headless clients of the same service as the sharers.
bob's loudspeaker is the file sound device: what his program plays is
recorded into a file, in which each sharer's tone (a pitch of its own) is
looked for while the share runs and after it ended.

  media   carol shares a clip as a media share (her synthetic camera's
          pictures in her own red, her microphone's 600 Hz tone): bob's
          data area gets a media-share tab; he opens it and its video tile
          shows carol's pictures, moving; his loudspeaker plays her tone
          while the share runs, and no longer once she ended it (she is
          still in the room then), when the tab closes as well;
  sound   alice shares her screen with its sound (a 900 Hz tone stands in
          for what her computer plays): bob's loudspeaker plays it while
          she shares, and no longer once she stopped.

  ZORVEX_ROAD_BUILD=<build folder> python3 media_share_road_test.py
"""

import array
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import windowed_road as road  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
MEDIA_TONE_HZ = 600
SCREEN_TONE_HZ = 900
# carol's media share runs this long within her stay, so that she is still
# in the room for a while after it ended.
MEDIA_SHARE_MS = 25000
MEDIA_STAY_MS = 40000
SOUND_STAY_MS = 15000
# A sharer's log-in, start-up and publishing under the sanitizers on a
# loaded machine.
SHARER_S = 120
WAIT_S = 45
# The loudspeaker file lags what the program hands the device (its writes
# are buffered, the receiver holds a jitter buffer): the windows looked at
# keep this far from the moments the test saw.
MARGIN_S = 2.0
BLOCK_S = 0.2
# Whatever the tone's level, while it plays it stands this far above the
# quiet after it (a tone left playing, or none at all, does not).
TONE_OVER_QUIET = 8
TONE_FLOOR = 100
RUN_LIMIT_S = 600
# A data-area tab's size: its buttons tell themselves by it, right of the
# tab bar's left arrow ("goLeft").
TAB_SIZE = (140, 32)
TAIL_LINES = 30


class Overrun(Exception):
    pass


def overrun(signum, frame):
    raise Overrun(f"the test ran past its {RUN_LIMIT_S} s")


def wav_format(path):
    """(channels, rate) of a PCM WAV file's header; the file sound device
    writes them when it opens the file (the sizes only when it closes)."""
    with open(path, "rb") as f:
        header = f.read(44)
    if len(header) < 44 or header[:4] != b"RIFF" or header[36:40] != b"data":
        return None
    return struct.unpack_from("<H", header, 22)[0], struct.unpack_from("<I", header, 24)[0]


def tone_levels(path, hz, start_s, end_s):
    """The amplitude of a `hz` tone in each BLOCK_S block of the recording
    from `start_s` to `end_s` seconds after its beginning (its first
    channel), by the Goertzel filter: a sine of amplitude A reads A."""
    channels, rate = wav_format(path)
    frame = 2 * channels
    first = max(0, int(start_s * rate))
    count = max(0, int((end_s - start_s) * rate))
    with open(path, "rb") as f:
        f.seek(44 + first * frame)
        data = f.read(count * frame)
    samples = array.array("h")
    samples.frombytes(data[:len(data) // frame * frame])
    if sys.byteorder != "little":
        samples.byteswap()
    mono = samples[::channels]
    n = int(BLOCK_S * rate)
    coeff = 2 * math.cos(2 * math.pi * hz / rate)
    levels = []
    for at in range(0, len(mono) - n + 1, n):
        s1 = s2 = 0.0
        for x in mono[at:at + n]:
            s1, s2 = x + coeff * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coeff * s1 * s2
        levels.append(2 * math.sqrt(max(power, 0.0)) / n)
    return levels


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0.0


class MediaShareRoad(road.WindowedRoad):
    """The road's service and display with bob's zorvex alone; the sharers
    are headless clients."""

    def __init__(self, out):
        super().__init__(BUILD, out, 20, True, True)
        self.dumps = True
        self.clients = {"bob": road.Client("bob", self.tmp, self.out)}
        self.core_client = os.path.join(self.build, "tools/core_client/zorvex_core_client")
        self.sharers = {}

    def open(self):
        for program in (self.server, self.zorvex, self.core_client):
            if not os.access(program, os.X_OK):
                raise road.RoadError(f"{program} is not built")
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = road.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        self.start_client("bob")
        self.wait_windows()
        if not self.step_enter():
            raise road.RoadError("bob's meeting window did not open")

    def start_sharer(self, who, tone_hz, args, stay_ms):
        data = os.path.join(self.tmp, f"{who}-data")
        os.makedirs(data)
        env = dict(os.environ, ZORVEX_DATA_DIR=data, DISPLAY=self.display.name, ZORVEX_AUDIO_TONE_HZ=str(tone_hz),
                   ZORVEX_SYNTHETIC_CAMERA_RED=str(road.CAMERA_RED[who]))
        log = os.path.join(self.out, f"{who}.log")
        proc = self.start([self.core_client, "--front", f"TCP:127.0.0.1:{self.front};", "--user", who, "--password",
                           f"{who}-pw", "--room", str(road.ROOM), "--reply-timeout", "20000", "--stay", str(stay_ms)]
                          + args, log, env)
        self.sharers[who] = (proc, log)
        return proc

    def sharer_said(self, who, line):
        with open(self.sharers[who][1], errors="replace") as f:
            return line in f.read()

    def wait_sharer(self, who, line, limit_s):
        """Until `who`'s story has `line`; False when the time is up or the
        client ended first."""
        proc = self.sharers[who][0]
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            self.check_alive()
            if self.sharer_said(who, line):
                return True
            if proc.poll() is not None:
                return self.sharer_said(who, line)
            time.sleep(0.2)
        return False

    def heard_s(self):
        """How many seconds bob's loudspeaker file holds so far."""
        path = self.speaker_file("bob")
        form = wav_format(path) if os.path.exists(path) else None
        if form is None:
            return 0.0
        return max(0, os.path.getsize(path) - 44) / (2 * form[0] * form[1])

    def tabs(self, dump):
        """The data-area tabs of bob's meeting window, left to right."""
        wid = self.clients["bob"].meeting[0]
        left = next((c for c in self.widgets(dump, "QToolButton", "goLeft") if c[0] == wid), None)
        if left is None:
            return []
        return sorted((c for c in self.widgets(dump, "QWidget") if c[0] == wid and (c[3], c[4]) == TAB_SIZE
                       and c[2] == left[2] and c[1] >= left[1] + left[3]), key=lambda c: c[1])

    def media_views(self, dump):
        """bob's media-share view and its video tile (window id, x, y, w, h,
        text), each None when not shown."""
        wid = self.clients["bob"].meeting[0]
        view = next((c for c in self.widgets(dump, name="view_MediaShare") if c[0] == wid), None)
        tile = next((c for c in self.widgets(dump, name="view_MediaShareVideo") if c[0] == wid), None)
        return view, tile

    def moving_pictures(self, who, limit_s):
        """Waits until bob's media-share tile shows `who`'s camera: its
        pattern in their red, changing between two grabs. (what was seen,
        whether it holds)."""
        bob = self.clients["bob"]
        deadline = time.monotonic() + limit_s
        seen = "no tile shown"
        while time.monotonic() < deadline:
            self.check_alive()
            self.raise_window("bob")
            bob.meeting = next((w for w in self.display.windows(bob.proc.pid) if w[0] == bob.meeting[0]), bob.meeting)
            _, tile = self.media_views(self.dump("bob"))
            if tile is not None:
                box = (tile[1], tile[2], tile[1] + tile[3], tile[2] + tile[4])
                first = self.display.grab(bob.meeting)
                time.sleep(0.5)
                second = self.display.grab(bob.meeting)
                if first is not None and second is not None:
                    pattern = road.camera_pattern(first, box)
                    moved = road.changed_share(road.region_stats(first, box)[1], road.region_stats(second, box)[1])
                    seen = f"tile {tile[3]}x{tile[4]}: pattern {pattern}, {moved * 100:.1f} % changed in 0.5 s"
                    if pattern is not None and abs(pattern[0] - road.CAMERA_RED[who]) <= road.RED_TOLERANCE and \
                            min(pattern[1:]) >= road.GRADIENT_MIN and moved > 0.005:
                        return seen, True
            time.sleep(0.5)
        return seen, False

    def tone_while_and_after(self, hz, playing, quiet):
        """The tone's levels in bob's loudspeaker over the `playing` and
        `quiet` windows (seconds into the file, each cut by the margin):
        (median while playing, median when quiet, what was seen)."""
        path = self.speaker_file("bob")
        during = tone_levels(path, hz, playing[0] + MARGIN_S, playing[1])
        after = tone_levels(path, hz, quiet[0] + MARGIN_S, quiet[1])
        loud, calm = median(during), median(after)
        return loud, calm, (f"{hz} Hz at {loud:.0f} over {len(during)} blocks while shared, "
                            f"{calm:.0f} over {len(after)} blocks after")

    def stop_sharers(self):
        for proc, _ in self.sharers.values():
            if proc.poll() is None:
                proc.terminate()
        for proc, _ in self.sharers.values():
            try:
                proc.wait(15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


@unittest.skipUnless(BUILD and all(shutil.which(p) for p in ("Xvfb", "openbox", "xdotool", "xwd")),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class MediaShareRoadTest(unittest.TestCase):
    """One meeting for the steps, in their order (the tests' names)."""

    @classmethod
    def setUpClass(cls):
        cls.previous_alarm = signal.signal(signal.SIGALRM, overrun)
        signal.alarm(RUN_LIMIT_S)
        cls.place = tempfile.mkdtemp(prefix="zvmedia-test-")
        cls.road = MediaShareRoad(os.path.join(cls.place, "out"))
        cls.opened = False

    @classmethod
    def tearDownClass(cls):
        signal.alarm(0)
        signal.signal(signal.SIGALRM, cls.previous_alarm)
        cls.road.stop_sharers()
        cls.road.stop_all()
        # The loudspeaker's recording is kept with the logs and screenshots.
        road.keep_outputs(cls.road.out)
        shutil.rmtree(cls.place, ignore_errors=True)

    def story(self):
        return road.log_tails(self.road.out, ("bob.log", "carol.log", "alice.log", "service.log"), TAIL_LINES)

    def open_road(self):
        if type(self).opened:
            return
        try:
            self.road.open()
        except road.RoadError as e:
            self.fail(f"the meeting did not start: {e}\n{self.story()}")
        type(self).opened = True

    def test_1_a_media_share_shows_moving_pictures_in_its_tab_and_plays_its_tone(self):
        r = self.road
        self.open_road()
        r.start_sharer("carol", MEDIA_TONE_HZ, ["--media-share", str(MEDIA_SHARE_MS)], MEDIA_STAY_MS)
        self.assertTrue(r.wait_sharer("carol", "step media_share 0", SHARER_S),
                        "carol's media share did not start\n" + self.story())
        # Its tab comes unselected: bob opens it.
        dump, tabbed = r.wait_dump("bob", r.tabs, WAIT_S)
        self.assertTrue(tabbed, "carol's media share made no tab in bob's data area\n" + self.story())
        self.assertIsNone(r.media_views(dump)[0], "the media-share tab was chosen before bob chose it")
        tab = r.tabs(dump)[0]
        opened = False
        for _ in range(3):
            r.raise_window("bob")
            r.click_control(tab)
            _, opened = r.wait_dump("bob", lambda d: r.media_views(d)[0] is not None, 10)
            if opened:
                break
        r.screenshot("media-tab")
        self.assertTrue(opened, "bob's media-share tab did not show its view when clicked\n" + self.story())
        seen, moving = r.moving_pictures("carol", WAIT_S)
        r.screenshot("media-pictures")
        self.assertTrue(moving, "bob's media-share tab shows no moving pictures of carol's camera: " + seen)
        print(f"  media share: carol's camera in bob's tab, {seen}", flush=True)
        playing_from = r.heard_s()

        self.assertTrue(r.wait_sharer("carol", "media_share.stopped", MEDIA_SHARE_MS / 1000 + WAIT_S),
                        "carol's media share did not end\n" + self.story())
        stopped_at = r.heard_s()
        _, closed = r.wait_dump("bob", lambda d: r.media_views(d) == (None, None), WAIT_S)
        self.assertTrue(closed, "bob's media-share tab stayed after carol ended her share")
        # carol stays in the room a while yet: what bob hears now is a
        # share that ended, not a participant who left.
        time.sleep(MARGIN_S + 3)
        quiet_until = r.heard_s()
        carol = r.sharers["carol"][0]
        self.assertTrue(carol.poll() is None, "carol left before the test heard the quiet\n" + self.story())
        loud, calm, said = r.tone_while_and_after(MEDIA_TONE_HZ, (playing_from, stopped_at), (stopped_at, quiet_until))
        print(f"  media share: bob's loudspeaker: {said}", flush=True)
        self.assertGreater(loud, TONE_FLOOR, "bob's loudspeaker did not play carol's shared tone: " + said)
        self.assertGreater(loud, TONE_OVER_QUIET * calm, "carol's shared tone went on after her share: " + said)
        self.assertEqual(carol.wait(MEDIA_STAY_MS / 1000 + SHARER_S), 0, "carol's client failed\n" + self.story())

    def test_2_a_shared_screens_sound_plays_while_it_is_shared(self):
        r = self.road
        self.open_road()
        r.start_sharer("alice", SCREEN_TONE_HZ, ["--share", "--share-sound", "1"], SOUND_STAY_MS)
        self.assertTrue(r.wait_sharer("alice", "step share_sound 0", SHARER_S),
                        "alice's shared screen and its sound did not start\n" + self.story())
        playing_from = r.heard_s()
        self.assertTrue(r.wait_sharer("alice", "share_sound.stopped", SOUND_STAY_MS / 1000 + WAIT_S),
                        "alice's shared sound did not end\n" + self.story())
        stopped_at = r.heard_s()
        time.sleep(MARGIN_S + 3)
        quiet_until = r.heard_s()
        loud, calm, said = r.tone_while_and_after(SCREEN_TONE_HZ, (playing_from, stopped_at), (stopped_at, quiet_until))
        print(f"  shared screen's sound: bob's loudspeaker: {said}", flush=True)
        self.assertGreater(loud, TONE_FLOOR, "bob's loudspeaker did not play alice's shared screen's sound: " + said)
        self.assertGreater(loud, TONE_OVER_QUIET * calm, "alice's shared sound went on after her share: " + said)
        self.assertEqual(r.sharers["alice"][0].wait(SHARER_S), 0, "alice's client failed\n" + self.story())


if __name__ == "__main__":
    unittest.main()
