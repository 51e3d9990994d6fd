#!/usr/bin/env python3
"""The meeting road end to end, shortened: the real service, two real
drivers, a real Xvfb the road starts itself, real files; every summary line
is checked, and what the road leaves behind.

  ZORVEX_ROAD_BUILD=<build folder> python3 meeting_road_test.py [TestCase.test_name]
"""

import functools
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROAD = os.path.join(os.path.dirname(HERE), "meeting_road.py")
BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
SECONDS = 10
FILE_BYTES = 1 << 20
# Each run is bounded: the road's own limits end it well before this.
RUN_LIMIT_S = 150
# What bob's viewer sends into alice's shared screen: a pointer move, a
# click (press, release) and the six keys of a word, each down and up.
INPUT_EVENTS = 3 + 6 * 2
# Where a failed test keeps its road's logs (the road's own folder goes
# either way): beside the test in the build tree, else in the temporary
# folder.
KEPT_LOGS = os.path.join(BUILD, "tools", "meeting_road", "failed") if BUILD else \
    os.path.join(tempfile.gettempdir(), "zorvex-road-failed")
# Lines of each log shown in a failed test's output; the whole logs are kept.
TAIL_LINES = 40


def road_env(home, display=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME")}
    env.update(HOME=home, ZORVEX_DATA_DIR=os.path.join(home, "data"))
    if display:
        env["DISPLAY"] = display
    return env


def road_args(*extra):
    return [sys.executable, ROAD, BUILD, "--seconds", str(SECONDS), "--file-mb", "1", *extra]


def run_road(home, *extra):
    proc = subprocess.Popen(road_args(*extra), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=road_env(home))
    try:
        output, _ = proc.communicate(timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired:
        # Told to stop, the road stops its drivers and the service and says
        # where its logs are; killed, it would leave them running.
        proc.terminate()
        try:
            output, _ = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            output, _ = proc.communicate()
        output += f"\n(the road was stopped after {RUN_LIMIT_S} s)\n"
    return proc.returncode, output


def start_xvfb(width, height):
    """A private X server for the test: (process, display name)."""
    read, write = os.pipe()
    # -noreset: an X server resets when its last client leaves and refuses
    # connections meanwhile; the test's own looks at the windows come and
    # go before the drivers connect, and a driver refused so ends its road.
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write)
    with os.fdopen(read, "rb") as f:
        number = f.readline().strip()
    if not number.isdigit():
        stop_process(proc)
        return None, None
    return proc, ":" + number.decode()


def stop_process(proc, grace_s=10):
    """SIGTERM, so that an X server removes its socket and lock file in
    /tmp; SIGKILL only when it has not ended within the grace time."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace_s)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def top_windows(display):
    """(title, window id) of the named windows on the display; Qt may make
    a window anew under the same title when its drawing view arrives."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10,
                          env=dict(os.environ, DISPLAY=display)).stdout
    return [(m.group(2), m.group(1)) for m in re.finditer(r'^\s+(0x[0-9a-f]+) "([^"]*)"', tree, re.M)]


def distinct_colours(display, window):
    """How many colours a grab of the window holds (every 4th pixel of
    every 4th row; 0 when it cannot be grabbed)."""
    grab = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, timeout=10,
                          env=dict(os.environ, DISPLAY=display))
    data = grab.stdout
    if grab.returncode != 0 or len(data) < 100:
        return 0
    fields = struct.unpack(">25I", data[:100])
    header, width, height, bits, stride, ncolours = fields[0], fields[4], fields[5], fields[11], fields[12], \
        fields[19]
    if bits != 32:
        return 0
    pixels = data[header + ncolours * 12:]
    seen = set()
    for y in range(0, height, 4):
        row = pixels[y * stride:y * stride + width * 4]
        seen.update(row[x:x + 3] for x in range(0, len(row) - 3, 16))
    return len(seen)


def tail(path, count):
    try:
        with open(path, errors="replace") as f:
            return f.readlines()[-count:]
    except OSError as e:
        return [f"({e})\n"]


def keeps_logs_on_failure(test):
    """A failure (or error) of the test keeps the logs of the roads it ran
    and shows their tails: road failures under load are rare, and what the
    drivers and the service saw is what explains them."""
    @functools.wraps(test)
    def wrapped(self):
        try:
            test(self)
        except unittest.SkipTest:
            raise
        except BaseException:
            self.keep_logs()
            raise
    return wrapped


def summary_lines(output):
    """(who, step) -> (ok, text) of the summary."""
    rows = {}
    for line in output.splitlines():
        m = re.match(r"  (alice|bob)\s+(\w+)\s+(ok|FAIL)\s+(.*)$", line)
        if m:
            rows[(m.group(1), m.group(2))] = (m.group(3) == "ok", m.group(4))
    return rows


def process_is_xvfb(pid):
    """Whether `pid` names a running Xvfb (a pid used again since by
    anything else does not count)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0]) == b"Xvfb"
    except OSError:
        return False


class MeetingRoadTest(unittest.TestCase):
    def setUp(self):
        if not BUILD:
            self.skipTest("ZORVEX_ROAD_BUILD is not set")
        self.home = tempfile.mkdtemp(prefix="zorvex-road-test.")
        self.addCleanup(shutil.rmtree, self.home, True)
        # (folder, the road's output) of each road run; a failed road keeps
        # its folder, the test removes it either way (after keeping a copy
        # when the test fails).
        self.roads = []
        self.addCleanup(lambda: [shutil.rmtree(folder, True) for folder, _ in self.roads])

    def road_ran(self, folder, output):
        self.roads.append((folder, output))

    def keep_logs(self):
        """Copies the logs of the test's roads into a folder of their own
        and prints where, with the end of each story and log."""
        if not self.roads:
            return
        kept = os.path.join(KEPT_LOGS, f"{self._testMethodName}.{time.strftime('%Y%m%d-%H%M%S')}.{os.getpid()}")
        out = sys.stderr
        print(f"\n==== the road's logs are kept in {kept}", file=out)
        for index, (folder, output) in enumerate(self.roads):
            into = os.path.join(kept, str(index)) if len(self.roads) > 1 else kept
            try:
                shutil.copytree(folder, into, symlinks=True, ignore_dangling_symlinks=True)
                if output:
                    with open(os.path.join(into, "road.out"), "w") as f:
                        f.write(output)
                # What the last road kept (the loudspeakers, bob's download)
                # goes with the logs: the test's home folder does not stay.
                kept_out = os.path.join(self.home, "data", "meeting-road")
                if index == len(self.roads) - 1 and os.path.isdir(kept_out):
                    shutil.copytree(kept_out, os.path.join(into, "meeting-road"))
            except (OSError, shutil.Error) as e:
                print(f"==== copying {folder} failed: {e}", file=out)
                continue
            for name in ("alice.story", "bob.story", "alice-driver.log", "bob-driver.log", "service.log"):
                path = os.path.join(into, name)
                if os.path.exists(path):
                    print(f"==== last {TAIL_LINES} lines of {path}", file=out)
                    out.writelines(tail(path, TAIL_LINES))
        out.flush()

    def road(self, *extra):
        code, output = run_road(self.home, *extra)
        logs = re.search(r"^Logs: (\S+) ", output, re.M)
        self.assertIsNotNone(logs, output)
        self.logs = logs.group(1)
        self.road_ran(self.logs, output)
        xvfb = re.search(r"Xvfb on :\d+ \(process (\d+)", output)
        self.assertIsNotNone(xvfb, "the road did not start its own Xvfb without a DISPLAY:\n" + output)
        # By its process, not its display: other tests running beside this
        # one start Xvfbs that may take the display number it gave back.
        self.assertFalse(process_is_xvfb(int(xvfb.group(1))), "the road's Xvfb was left running")
        return code, output

    @keeps_logs_on_failure
    def test_every_step_goes_through_and_is_summarised(self):
        code, output = self.road()
        self.assertEqual(code, 0, output)
        rows = summary_lines(output)
        expected = {(w, s) for w in ("alice", "bob") for s in ("road", "audio", "video", "sharing", "whiteboard",
                                                                  "files")}
        expected.add(("bob", "recording"))
        self.assertEqual(set(rows), expected, output)
        for key, (ok, text) in rows.items():
            self.assertTrue(ok, f"{key}: {text}")

        for who, peer in (("alice", "bob"), ("bob", "alice")):
            text = rows[(who, "audio")][1]
            m = re.match(r"sent (\d+) frames, received (\d+); phrase found in (\w+)'s loudspeaker "
                         r"\(correlation ([\d.]+), notes ([\d.]+) dB above the rest\); mouth-to-ear (\d+) ms "
                         r"\(median of \d+ phrases\)$", text)
            self.assertIsNotNone(m, text)
            sent, received, where, corr, snr, latency = m.groups()
            # 20 ms frames, sent and received for well over a third of
            # the stay.
            self.assertGreater(int(sent), SECONDS * 50 // 3, text)
            self.assertGreater(int(received), SECONDS * 50 // 3, text)
            self.assertEqual(where, peer)
            self.assertGreater(float(corr), 0.6)
            self.assertGreater(float(snr), 10)
            self.assertTrue(0 < int(latency) < 1500, text)

        draw = re.match(r"drew 6 shapes; document converged with bob's \(digest ([0-9a-f]{16})\)$",
                        rows[("alice", "whiteboard")][1])
        view = re.match(r"sees 6 shapes; document converged with alice's \(digest ([0-9a-f]{16})\)$",
                        rows[("bob", "whiteboard")][1])
        self.assertIsNotNone(draw, rows[("alice", "whiteboard")])
        self.assertIsNotNone(view, rows[("bob", "whiteboard")])
        self.assertEqual(draw.group(1), view.group(1))

        self.assertRegex(rows[("alice", "files")][1], rf"^uploaded meeting-notes\.bin, {FILE_BYTES} bytes, sha256 ")
        got = re.match(rf"downloaded {FILE_BYTES} bytes into (.+), checksum equal$", rows[("bob", "files")][1])
        self.assertIsNotNone(got, rows[("bob", "files")])
        out = os.path.join(self.home, "data", "meeting-road")
        self.assertEqual(got.group(1), os.path.join(out, "bob-received", "meeting-notes.bin"))
        self.assertEqual(os.path.getsize(got.group(1)), FILE_BYTES)

        rec = re.match(r"(.+\.mp4): ([\d.]+) s, tracks: (.+)$", rows[("bob", "recording")][1])
        self.assertIsNotNone(rec, rows[("bob", "recording")])
        path, duration, tracks = rec.group(1), float(rec.group(2)), rec.group(3)
        self.assertTrue(path.startswith(os.path.join(self.home, "Documents") + "/"), path)
        self.assertTrue(os.path.isfile(path))
        # Bob records while he stays.
        self.assertTrue(SECONDS - 3 <= duration <= SECONDS + 3, duration)
        self.assertIn("audio aac", tracks)
        self.assertIn("video h264", tracks)

        for who, peer in (("alice", "bob"), ("bob", "alice")):
            text = rows[(who, "video")][1]
            m = re.match(rf"{who}'s camera sent (\d+) pictures; {who} showed (\d+) of {peer}'s pictures "
                         r"\(PSNR median ([\d.]+) dB\); glass-to-glass (\d+) ms p50", text)
            self.assertIsNotNone(m, text)
            self.assertGreater(int(m.group(1)), 0, text)
            self.assertGreater(int(m.group(2)), 0, text)
            self.assertGreater(float(m.group(3)), 30, text)
        # bob's clicks and keys all reach alice's X server.
        self.assertEqual(rows[("alice", "sharing")][1],
                         f"shared her screen; {INPUT_EVENTS} of bob's {INPUT_EVENTS} input events delivered to her "
                         f"X server")
        self.assertRegex(rows[("bob", "sharing")][1],
                         rf"^watched alice's screen, \d+x\d+; clicked and typed {INPUT_EVENTS} input events$")
        self.assertTrue(output.rstrip().endswith("bob recorded it."), output)

        # Nothing left but the outputs it names.
        self.assertFalse(os.path.exists(self.logs), "the logs of a road that succeeded were kept")
        self.assertEqual(sorted(os.listdir(self.home)), ["Documents", "data"])
        self.assertEqual(os.listdir(os.path.join(self.home, "data")), ["meeting-road"])
        self.assertEqual(sorted(os.listdir(out)), ["alice-heard.wav", "bob-heard.wav", "bob-received", "recording.txt"])
        # The Kept line names exactly the files that are there.
        kept = re.search(r"^Kept: (.*)\.$", output, re.M)
        self.assertIsNotNone(kept, output)
        self.assertEqual(kept.group(1).split(", "),
                         [os.path.join(out, "alice-heard.wav"), os.path.join(out, "bob-heard.wav"), got.group(1), path])

    @keeps_logs_on_failure
    def test_a_step_that_fails_fails_the_road(self):
        # The file server announces every stored file longer than it is:
        # bob's download cannot complete, and the road must say so.
        code, output = self.road("--service-arg=--file-short")
        self.assertEqual(code, 1, output)
        rows = summary_lines(output)
        self.assertFalse(rows[("bob", "files")][0], output)
        # The driver's meaning of the failure, not a bare code.
        self.assertRegex(rows[("bob", "files")][1], r"^download failed: [a-z]", output)
        self.assertNotRegex(rows[("bob", "files")][1], r"code -?\d+$", output)
        self.assertTrue(rows[("alice", "files")][0], output)
        self.assertTrue(rows[("alice", "whiteboard")][0], output)
        self.assertRegex(output.rstrip().splitlines()[-1], r"^The meeting road failed: .*bob files")
        self.assertTrue(os.path.isdir(self.logs), "the logs of a failed road are kept")
        # ...but not the shared file's copy, nor a download that failed.
        self.assertFalse(os.path.exists(os.path.join(self.logs, "meeting-notes.bin")))
        kept = re.search(r"^Kept: (.*)\.$", output, re.M)
        self.assertIsNotNone(kept, output)
        for path in kept.group(1).split(", "):
            self.assertTrue(os.path.isfile(path), f"the Kept line names {path}, which is not there")


    @keeps_logs_on_failure
    def test_show_draws_video_and_the_shared_screen_into_windows(self):
        for tool in ("Xvfb", "xwininfo", "xwd", "xdotool"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        # The user's desktop, stood in for by a private X server large
        # enough to hold the three windows side by side.
        xvfb, display = start_xvfb(1920, 1080)
        self.assertIsNotNone(xvfb, "Xvfb did not start")
        self.addCleanup(stop_process, xvfb)
        out = open(os.path.join(self.home, "road.out"), "w+")
        self.addCleanup(out.close)
        # Qt under the sanitizers starts slowly: a longer stay leaves the
        # windows time to show pictures.
        road = subprocess.Popen(road_args("--show", "--seconds", str(2 * SECONDS)), stdout=out,
                                stderr=subprocess.STDOUT, env=road_env(self.home, display))
        self.addCleanup(stop_process, road, 30)
        # Each participant's window for the other's camera, bob's for
        # alice's screen and for the whiteboard she draws on; placed apart
        # (there is no window manager), each must come to show a picture,
        # not one flat colour.
        places = {"zorvex: user 1002": (0, 0), "zorvex: user 1001": (0, 540),
                  "zorvex: screen of user 1001": (900, 0), "zorvex: whiteboard of bob": (1500, 560)}
        colours = {}
        moved = set()
        deadline = time.monotonic() + RUN_LIMIT_S
        while road.poll() is None and time.monotonic() < deadline and \
                not all(colours.get(t, 0) >= 16 for t in places):
            for title, window in top_windows(display):
                if title not in places:
                    continue
                if window not in moved:
                    subprocess.run(["xdotool", "windowmove", window, *map(str, places[title])],
                                   env=dict(os.environ, DISPLAY=display), timeout=10, check=False)
                    moved.add(window)
                colours[title] = max(colours.get(title, 0), distinct_colours(display, window))
            # The windows' pictures give no event to wait for: look again
            # shortly, but wake at once when the road ends.
            try:
                road.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
        road.wait(max(1, deadline - time.monotonic()))
        out.seek(0)
        output = out.read()
        logs = re.search(r"^Logs: (\S+) ", output, re.M)
        if logs:
            self.road_ran(logs.group(1), output)
        for title in places:
            self.assertGreaterEqual(colours.get(title, 0), 16, f"{title}: {colours}\n{output}")
        # The drivers end cleanly with their windows, and the rows the
        # windows serve still go through.
        rows = summary_lines(output)
        for key in (("alice", "road"), ("bob", "road"), ("alice", "video"), ("bob", "video"), ("alice", "sharing"),
                    ("bob", "sharing"), ("alice", "whiteboard"), ("bob", "whiteboard")):
            self.assertTrue(rows.get(key, (False,))[0], f"{key}\n{output}")
        for who, peer in (("alice", "bob"), ("bob", "alice")):
            self.assertRegex(rows[(who, "video")][1],
                             rf"^{who}'s camera sent \d+ pictures; {who} showed [1-9]\d* of {peer}'s pictures in a "
                             r"window")
        self.assertRegex(rows[("bob", "sharing")][1], r"^watched alice's screen, 1920x1080; ")

    @keeps_logs_on_failure
    def test_faces_at_720p_come_through_a_lossy_media_link(self):
        """With 5 % of the media units lost on the service's side, each
        participant draws at least 99 % of the other's 1280x720 pictures.
        A lost unit that nobody asks for again costs every picture up to the
        next key picture, four seconds later; the road's media link must be
        one on which lost units are asked for again. The frame rate is one
        the sanitizer builds nearly keep up with at 720p on a loaded
        machine: the repair is what is under test, not the drawing speed."""
        sys.path.insert(0, os.path.dirname(ROAD))
        import meeting_road as mr
        os.environ["ZORVEX_DATA_DIR"] = os.path.join(self.home, "data")
        self.addCleanup(os.environ.pop, "ZORVEX_DATA_DIR", None)
        road = mr.Road(BUILD, 9, 1, ["--loss", "5", "--seed", "43"], 1.0)
        road.video_size, road.video_fps = "1280x720", 5
        road.only = {"video"}
        self.road_ran(road.run, "")
        self.addCleanup(road.stop_all)
        failed = road.go()
        self.assertEqual(failed, [], road.stories)
        for who in ("alice", "bob"):
            peer = mr.other(who)
            sent = mr.Video.read_log(os.path.join(road.run, f"{peer}-video.log")).get("sent", {})
            shown = mr.Video.read_log(os.path.join(road.run, f"{who}-video.log")).get("shown", {})
            drawn = [n for n in shown if n >= 0]
            self.assertGreater(len(drawn), 10, f"{who} drew {len(drawn)} of {peer}'s pictures")
            # Of what the peer sent while this participant was drawing (both
            # leave together, and a sanitizer build draws the last seconds
            # late; the video end-to-end test holds the tail to account).
            last = max(drawn)
            window = [n for n in sent if min(drawn) <= n <= last]
            missing = sorted(n for n in window if n not in shown)
            share = 1 - len(missing) / len(window)
            print(f"{who} drew {len(window) - len(missing)} of {len(window)} of {peer}'s 720p pictures "
                  f"({100 * share:.1f} %) at 5 % loss", file=sys.stderr)
            self.assertGreaterEqual(share, 0.99, f"{who} missed {missing} of {min(drawn)}..{last}, "
                                                 f"drew up to {max(drawn)}")
            psnr = sorted(q for n, (_, q) in shown.items() if n >= 0)
            self.assertGreater(psnr[len(psnr) // 2], 30, f"{who}: pictures drawn from broken references")


class RoadWithoutDriversTest(unittest.TestCase):
    """What the road decides before and after its drivers run, without
    them: quick, no service, no display."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zorvex-road-quick.")
        self.addCleanup(shutil.rmtree, self.home, True)

    def test_a_file_the_transfer_cannot_carry_is_refused_before_anything_starts(self):
        for mb, refused in ((4095, False), (4096, True), (5000, True)):
            # A build folder without programs: a size that passes fails
            # later, at the programs, and one refused never gets there.
            tmp = os.path.join(self.home, f"tmp-{mb}")
            os.makedirs(tmp)
            proc = subprocess.run([sys.executable, ROAD, self.home, "--file-mb", str(mb)], capture_output=True,
                                  text=True, timeout=60, env=dict(road_env(self.home, display=":0"), TMPDIR=tmp))
            if refused:
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn("32-bit", proc.stderr)
                self.assertIn("--file-mb 4095 at most", proc.stderr)
                self.assertEqual(os.listdir(tmp), [], "the road made its run folder")
            else:
                self.assertNotIn("--file-mb", proc.stderr)
                self.assertIn("is not built", proc.stdout)

    def test_each_run_keeps_only_its_own_last_recording(self):
        sys.path.insert(0, os.path.dirname(ROAD))
        import meeting_road as mr
        os.environ["ZORVEX_DATA_DIR"] = os.path.join(self.home, "data")
        self.addCleanup(os.environ.pop, "ZORVEX_DATA_DIR", None)
        records = os.path.join(self.home, "Documents", "record")
        os.makedirs(records)
        mine = os.path.join(records, "the-users-own.mp4")
        open(mine, "wb").close()
        made = []
        for run in range(3):
            road = mr.Road(self.home, 10, 1, [], 1.0)
            self.addCleanup(shutil.rmtree, road.run, True)
            road.prepare()
            road.remove_shared_file()
            # A run whose driver recorded nothing keeps the last recording.
            if run == 1:
                self.assertEqual(road.remembered_recording(), made[-1])
                continue
            made.append(os.path.join(records, f"road-{run}.mp4"))
            open(made[-1], "wb").close()
            road.keep_recording(made[-1])
        self.assertEqual(sorted(os.listdir(records)), ["road-2.mp4", "the-users-own.mp4"])
        # A remembered path that is no recording of the road's is left alone.
        with open(os.path.join(self.home, "data", "meeting-road", "recording.txt"), "w") as f:
            f.write(mine + "x\n")
        road = mr.Road(self.home, 10, 1, [], 1.0)
        self.addCleanup(shutil.rmtree, road.run, True)
        road.prepare()
        road.remove_shared_file()
        self.assertIsNone(road.previous_recording)
        self.assertTrue(os.path.isfile(mine))


if __name__ == "__main__":
    unittest.main()
