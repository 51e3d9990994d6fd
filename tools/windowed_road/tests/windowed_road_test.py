#!/usr/bin/env python3
"""The windowed road end to end: the real service, two real zorvex
programs on a real private Xvfb with openbox that the road starts itself,
driven through XTest. Each step is checked by its outcome (the road's
pixel probes on the video wall, the phrases found in the loudspeaker
files, the programs' exit statuses) and by what the test reads itself
(the screenshots' pixels); and the road is stopped by Ctrl-C and by losing
its display, after which nothing it started may run and nothing of it may
stay in the temporary folder.

  ZORVEX_ROAD_BUILD=<build folder> python3 windowed_road_test.py [WindowedRoadTest.test_name]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROAD = os.path.join(os.path.dirname(HERE), "windowed_road.py")
BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
SECONDS = 20
# The road's own limits end it before this.
RUN_LIMIT_S = 480
TAIL_LINES = 40


def descendants(pid):
    """Every process below `pid` (the road starts its programs in sessions
    of their own, so they are found by parent, not by group)."""
    out, todo = [], [pid]
    while todo:
        parent = todo.pop()
        try:
            tasks = os.listdir(f"/proc/{parent}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{parent}/task/{task}/children") as f:
                    kids = [int(k) for k in f.read().split()]
            except OSError:
                continue
            out += kids
            todo += kids
    return out


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1].split()[0] != "Z"
    except OSError:
        return False


def distinct_colours(png):
    done = subprocess.run(["convert", png, "-format", "%k", "info:"], capture_output=True, text=True, timeout=30)
    return int(done.stdout.strip() or 0)



def stop_road(proc):
    """Stops a road that overran as Ctrl-C would, so that it ends the
    programs, service and display it started; whatever still runs of its
    session after that is killed. Returns what it printed, if it was read
    through a pipe."""
    out = ""
    try:
        proc.send_signal(signal.SIGINT)
        if proc.stdout is not None:  # a pipe of ours
            out, _ = proc.communicate(timeout=60)
        else:
            proc.wait(60)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    proc.wait()
    return out or ""

@unittest.skipUnless(BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool"),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox and xdotool")
class WindowedRoadTest(unittest.TestCase):
    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvwroad-test-")
        self.tmp = os.path.join(self.place, "tmp")
        self.out = os.path.join(self.place, "out")
        os.makedirs(self.tmp)

    def tearDown(self):
        if getattr(self, "log", None) is not None:
            self.log.close()
        shutil.rmtree(self.place, ignore_errors=True)

    def start(self, *extra):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TMPDIR"] = self.tmp
        self.log = open(os.path.join(self.place, "road.out"), "w+")
        return subprocess.Popen([sys.executable, ROAD, BUILD, "--seconds", str(SECONDS), "--out", self.out, *extra],
                                stdout=self.log, stderr=subprocess.STDOUT, env=env, text=True,
                                start_new_session=True)

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def logs(self):
        text = ""
        for name in ("alice.log", "bob.log", "service.log"):
            path = os.path.join(self.out, name)
            if os.path.isfile(path):
                with open(path, errors="replace") as f:
                    text += f"--- {name}\n" + "\n".join(f.read().splitlines()[-TAIL_LINES:]) + "\n"
        return text

    def wait_for(self, proc, test, limit_s):
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline and proc.poll() is None:
            if test():
                return True
            time.sleep(0.1)
        return test()

    def finish(self, proc, limit_s=RUN_LIMIT_S):
        try:
            return proc.wait(limit_s)
        except subprocess.TimeoutExpired:
            stop_road(proc)
            self.fail("the road did not end in time:\n" + self.output() + self.logs())

    def assert_nothing_left(self, pids):
        for pid in pids:
            self.assertFalse(running(pid), f"process {pid} the road started still runs")
        self.assertEqual(os.listdir(self.tmp), [], "the road's temporary folder is left behind")
        # Only this road's server: other tests may run their own meanwhile.
        m = re.search(r"private Xvfb on :(\d+)", self.output())
        self.assertIsNotNone(m, self.output())
        for path in (f"/tmp/.X11-unix/X{m.group(1)}", f"/tmp/.X{m.group(1)}-lock"):
            self.assertFalse(os.path.exists(path), f"the private X server's {path} is left behind")

    def client_log(self, who):
        path = os.path.join(self.out, f"{who}.log")
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def both_painted(self):
        return "Windows on the screen:" in self.output()

    def test_interrupted_road_stops_everything_and_leaves_nothing(self):
        proc = self.start()
        self.assertTrue(self.wait_for(proc, self.both_painted, RUN_LIMIT_S / 2), self.output() + self.logs())
        started = descendants(proc.pid)
        # The service, both programs, Xvfb and openbox at least.
        self.assertGreaterEqual(len(started), 5, started)
        proc.send_signal(signal.SIGINT)
        code = self.finish(proc, 90)
        self.assertEqual(code, 130, self.output())
        self.assertIn("interrupted", self.output())
        self.assert_nothing_left(started)

    def test_display_lost_mid_meeting_is_told_and_stops_the_programs(self):
        proc = self.start()
        found = []

        def xvfb_pid():
            m = re.search(r"private Xvfb on :\d+ \(process (\d+)\)", self.output())
            if m:
                found[:] = [int(m.group(1))]
            return bool(found) and self.both_painted()

        self.assertTrue(self.wait_for(proc, xvfb_pid, RUN_LIMIT_S / 2), self.output() + self.logs())
        started = descendants(proc.pid)
        os.kill(found[0], signal.SIGKILL)
        code = self.finish(proc, 120)
        said = self.output()
        self.assertEqual(code, 1, said)
        self.assertIn("the display went away", said)
        # Each program ended by itself and said why; none was left to the
        # road's clean-up.
        for who in ("alice", "bob"):
            self.assertRegex(said, rf"{who}'s zorvex ended with status \d+ saying \"[^\"]*X", said + self.logs())
        self.assert_nothing_left(started)


@unittest.skipUnless(BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool"),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox and xdotool")
class WindowedMeetingTest(unittest.TestCase):
    """One whole road, its steps checked one by one."""

    @classmethod
    def setUpClass(cls):
        cls.place = tempfile.mkdtemp(prefix="zvwroad-test-")
        cls.tmp = os.path.join(cls.place, "tmp")
        cls.out = os.path.join(cls.place, "out")
        os.makedirs(cls.tmp)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TMPDIR"] = cls.tmp
        road = subprocess.Popen([sys.executable, ROAD, BUILD, "--seconds", str(SECONDS), "--out", cls.out],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                                start_new_session=True)
        try:
            out, _ = road.communicate(timeout=RUN_LIMIT_S)
            cls.code, cls.said = road.returncode, out
        except subprocess.TimeoutExpired:
            out = stop_road(road)
            cls.code, cls.said = None, f"the road did not end within {RUN_LIMIT_S} s: {out}"
        cls.story = cls.said
        for name in ("alice.log", "bob.log"):
            path = os.path.join(cls.out, name)
            if os.path.isfile(path):
                with open(path, errors="replace") as f:
                    cls.story += f"--- {name}\n" + "\n".join(f.read().splitlines()[-TAIL_LINES:]) + "\n"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.place, ignore_errors=True)

    def line(self, who, step):
        m = re.search(rf"(?m)^  {who}\s+{step}\s+(ok  |FAIL|-   ) (.*)$", self.said)
        self.assertIsNotNone(m, f"no {step} line for {who}:\n{self.story}")
        if m.group(1) == "-   ":
            self.skipTest(f"{who} {step}: {m.group(2)}")
        return m.group(1) == "ok  ", m.group(2)

    def assert_step(self, step):
        for who in ("alice", "bob"):
            ok, text = self.line(who, step)
            self.assertTrue(ok, f"{who} {step}: {text}\n{self.story}")

    def test_both_enter_see_each_other_listed_and_leave(self):
        for step in ("enter", "people", "leave"):
            self.assert_step(step)
        # The screenshots are of the windows, not of an empty screen.
        shots = sorted(os.listdir(os.path.join(self.out, "shots")))
        for who in ("alice", "bob"):
            enter = [s for s in shots if s.endswith(f"-enter-{who}.png")]
            self.assertEqual(len(enter), 1, shots)
            self.assertGreater(distinct_colours(os.path.join(self.out, "shots", enter[0])), 16, enter[0])
        # Nothing of the road stays in the temporary folder.
        self.assertEqual(os.listdir(self.tmp), [])

    # The two windows lie over each other on one screen: a grab of the
    # screen where alice's window is showed bob's window in both files of
    # a step. Each shot is of its own program's windows, so the pair of a
    # step are two different pictures; the participant list
    # names people only (no empty entry for the list itself).
    def test_each_ones_shots_are_two_pictures_and_the_list_names_people(self):
        shots = sorted(os.listdir(os.path.join(self.out, "shots")))
        pairs = 0
        for alice in (s for s in shots if s.endswith("-alice.png")):
            bob = alice[:-len("-alice.png")] + "-bob.png"
            if bob not in shots:
                continue
            pairs += 1
            with open(os.path.join(self.out, "shots", alice), "rb") as a, \
                    open(os.path.join(self.out, "shots", bob), "rb") as b:
                self.assertNotEqual(a.read(), b.read(), f"{alice} and {bob} are the same picture")
        self.assertGreater(pairs, 0, shots)
        for who in ("alice", "bob"):
            _, text = self.line(who, "people")
            self.assertRegex(text, r"^participant list: [^,\s][^,]*(, [^,\s][^,]*)*( \(|$)", text)

    # The two windows lie over each other: a line typed while the other
    # window is on top would be sent by the reader and shown as "Me to
    # Everyone said: ...".
    def test_a_chat_line_each_way_names_its_sender(self):
        self.assert_step("chat")

    def test_voices_reach_the_other(self):
        self.assert_step("voices")

    # alice's stroke changes bob's page where she drew (read from the
    # screen's pixels at 8 bits a sample: 16-bit samples read as 8-bit ones
    # put the probe on the wrong part of his window).
    def test_a_board_drawn_by_alice_is_seen_by_bob(self):
        self.assert_step("board")

    def test_a_poll_asked_by_alice_counts_bobs_answer(self):
        self.assert_step("poll")

    # bob's share tab shows a picture of alice's screen (counted colours
    # in the tab's view, not a flat fill).
    def test_alices_screen_shows_in_bobs_share_tab(self):
        self.assert_step("share")

    # bob's share tab is a viewer only: a probe window on alice's screen,
    # shown in his tab and hearing a click and a key made on her screen
    # itself, gets nothing when he clicks his picture of it and types.
    def test_bobs_share_tab_passes_none_of_his_input_to_alices_screen(self):
        ok, text = self.line("bob", "viewonly")
        self.assertTrue(ok, f"bob viewonly: {text}\n{self.story}")

    # alice's file goes up through the documents view's picker; bob's copy,
    # fetched with its Download button, has the original's SHA-256 (the
    # road compares the digests of the two files themselves).
    def test_a_file_put_up_by_alice_is_downloaded_by_bob(self):
        self.assert_step("files")
        ok, text = self.line("bob", "files")
        self.assertRegex(text, r"sha256 [0-9a-f]{16} equals alice's", text)

    # alice (the chair) broadcasts both cameras from her participant list;
    # each wall shows the other's synthetic picture, moving.
    def test_faces_reach_the_other(self):
        self.assert_step("faces")

    # bob is an attendee: room 101 lets attendees record.
    def test_an_attendee_records_the_meeting(self):
        ok, text = self.line("bob", "record")
        self.assertTrue(ok, f"bob record: {text}\n{self.story}")

    def test_the_road_says_how_it_went(self):
        last = self.said.strip().splitlines()[-1] if self.said.strip() else ""
        if self.code == 0:
            self.assertTrue(last.startswith("The windowed road succeeded"), self.said)
        else:
            self.assertRegex(self.said, r"The windowed road failed: [a-z, ]+\.", self.story)


if __name__ == "__main__":
    unittest.main()
