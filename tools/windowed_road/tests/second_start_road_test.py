#!/usr/bin/env python3
"""A program started a second time with the same folders still hears and is
heard: alice's zorvex enters the room once and leaves through the quit
sheet; then it starts again on the same home beside bob's, and each one's
phrase is found in the other's loudspeaker file, no slider touched. Neither
program can read a system volume (no sound server: sound goes through
files), which is what once saved levels of 0 into the configuration on the
first start and muted both directions on the second. The quit sheet carries
the product's title.

  ZORVEX_ROAD_BUILD=<build folder> python3 second_start_road_test.py
"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import windowed_road as wr  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
SECONDS = 24
# A sound server address where none answers: the system's levels cannot be
# read, whatever runs on the machine.
NO_SOUND_SERVER = "unix:/nonexistent/zorvex-second-start-road"


class SecondStartRoad(wr.WindowedRoad):
    """alice alone first, then alice again and bob."""

    def __init__(self, out):
        super().__init__(BUILD, out, SECONDS, True, True)
        self.dumps = True
        self.clients = {"alice": wr.Client("alice", self.tmp, self.out)}
        self.start_of_alice = 1

    def start(self, args, log, env):
        if args and args[0] == self.zorvex:
            env = dict(env, PULSE_SERVER=NO_SOUND_SERVER)
        return super().start(args, log, env)

    def speaker_file(self, who):
        # Each start of alice's records its own loudspeaker.
        if who == "alice":
            return os.path.join(self.out, f"alice-heard-{self.start_of_alice}.wav")
        return super().speaker_file(who)

    def open(self):
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()

    def start_again(self):
        """alice's second start on the same home (a log of its own), and
        bob's first."""
        self.start_of_alice = 2
        alice = wr.Client("alice", self.tmp, self.out)
        alice.log = os.path.join(self.out, "alice-2.log")
        self.clients = {"alice": alice, "bob": wr.Client("bob", self.tmp, self.out)}
        for who in self.clients:
            self.start_client(who)
        self.wait_windows()

    def saved_levels(self):
        """Every volume alice's configuration files hold: [(file, name,
        value)]."""
        found = []
        home = self.clients["alice"].home
        for folder, _dirs, files in os.walk(home):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, errors="replace") as f:
                        text = f.read(1 << 20)
                except OSError:
                    continue
                for tag in ("PlayerVolume", "CaptureVolume"):
                    for value in re.findall(rf"<{tag}>\s*(-?\d+)\s*</{tag}>", text):
                        found.append((os.path.relpath(path, home), tag, int(value)))
        return found

    def quit_sheet_title(self, who):
        """Opens the quit sheet with Ctrl+Q and returns its title (None: no
        sheet). The sheet stays up for step_leave."""
        c = self.clients[who]
        has_sheet = lambda d: self.window_named(d, wr.QUIT_SHEET) is not None  # noqa: E731
        for _ in range(2):  # a loaded display can answer the activation before the focus moved
            self.display.activate(c.meeting[0])
            self.display.key("ctrl+q")
            dump, shown = self.wait_dump(who, has_sheet, 15)
            if shown:
                self.screenshot(f"quit-sheet-{who}")
                return next(f[4] for f in dump if f[0] == "W" and len(f) > 4
                            and (f[2] == wr.QUIT_SHEET or f[3] == wr.QUIT_SHEET))
        return None


@unittest.skipUnless(BUILD and all(shutil.which(t) for t in ("Xvfb", "openbox", "xdotool", "xwd")),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class SecondStartRoadTest(unittest.TestCase):
    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvsecond-test-")
        self.road = SecondStartRoad(os.path.join(self.place, "out"))

    def tearDown(self):
        self.road.stop_all()
        wr.keep_outputs(self.road.out)
        shutil.rmtree(self.road.tmp, ignore_errors=True)
        shutil.rmtree(self.place, ignore_errors=True)

    def lines(self):
        return "\n".join(f"{who} {step} {ok}: {text}" for who, step, ok, text in self.road.lines)

    def test_a_second_start_hears_and_is_heard(self):
        road = self.road
        road.open()

        # The first start: into the room and out through the quit sheet.
        road.start_client("alice")
        road.wait_windows()
        self.assertTrue(road.step_enter(), "alice's first start entered no room\n" + self.lines())
        # The status bar takes its levels as the meeting window opens; what
        # it saves is saved then.
        road.wait_dump("alice", lambda d: road.control(d, "imgBtn_Volume") is not None, 30)
        title = road.quit_sheet_title("alice")
        self.assertEqual(title, wr.TITLE, "the quit sheet's title")
        self.assertTrue(road.step_leave(), "alice's first start did not leave\n" + self.lines())
        first = road.saved_levels()  # looked at once the voices are told

        # The second start on the same folders, bob beside it; nobody
        # touches a slider.
        road.start_again()
        self.assertTrue(road.step_enter(), "the second start entered no room\n" + self.lines())
        road.step_speak()  # each asks to speak from the tool bar: the microphones open
        started = min(c.started for c in road.clients.values())
        end = started + max(road.seconds, 2 * road.lead_s + 8)
        while time.monotonic() < end:
            road.check_alive()
            time.sleep(0.2)
        road.screenshot("second-start")
        self.assertTrue(road.step_leave(), "the second start did not leave\n" + self.lines())
        self.assertTrue(road.step_voices(), "a direction stayed silent after the second start\n" + self.lines())
        # Both levels are found at all, or "none of 0" would hold of a
        # configuration this road no longer reads.
        levels = {"PlayerVolume", "CaptureVolume"}
        self.assertLessEqual(levels, {f[1] for f in first}, f"levels saved on the first start: {first}")
        self.assertFalse([f for f in first if f[2] == 0], f"levels of 0 saved on the first start: {first}")
        second = road.saved_levels()
        self.assertLessEqual(levels, {f[1] for f in second}, f"levels saved on the second start: {second}")
        self.assertFalse([f for f in second if f[2] == 0], f"levels of 0 saved on the second start: {second}")


if __name__ == "__main__":
    unittest.main()
