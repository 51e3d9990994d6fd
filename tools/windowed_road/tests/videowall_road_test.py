#!/usr/bin/env python3
"""The video wall of three zorvex programs (alice, bob and carol) in one
room, on a private Xvfb with openbox, each with a synthetic camera of its
own red: the windowed road's classes start the service and the programs
and drive them through XTest. alice, the room's chair, broadcasts the three
cameras from her participant list; then

  faces    each one's wall holds the other two's pictures, moving: a tile
           whose picture has the camera's gradients in the sender's red
           and changes between two grabs;
  splits   alice takes the data right from her own row's menu, then picks
           9 and then 4 screens from a tile's menu ("Split
           Screen"); her wall and bob's show that many tiles;
  drag     alice drags the tile showing bob's camera onto the first tile;
           every wall shows bob's camera in its first tile.

Each step is checked by what the windows show (the widget dump for the
tiles' places, pixel probes for their pictures) within a deadline, and the
road leaves nothing behind.

  ZORVEX_ROAD_BUILD=<build folder> python3 videowall_road_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import windowed_road as wr  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
THREE = ("alice", "bob", "carol")
WAIT_S = 45
# The participant menu's entry that hands out the data right (English).
GIVE_DATA_RIGHT = "Give Data Right"


class WallRoad(wr.WindowedRoad):
    """The windowed road with three programs and no voices."""

    def __init__(self, build, out):
        super().__init__(build, out, 20, True, True)
        self.clients = {who: wr.Client(who, self.tmp, self.out) for who in THREE}

    def prepare_phrases(self):
        # Each microphone says nothing: the wall is what is looked at.
        for who in self.clients:
            wr.headless.write_wav(self.mic_file(who), [0] * wr.headless.RATE)

    def start_all(self):
        for program in (self.server, self.zorvex):
            if not os.access(program, os.X_OK):
                raise wr.RoadError(f"{program} is not built")
        help_text = subprocess.run([self.zorvex, "--help"], capture_output=True, text=True, timeout=wr.ANSWER_S)
        self.dumps = wr.DUMP_VARIABLE in help_text.stdout + help_text.stderr
        if not self.dumps:
            raise wr.RoadError("this zorvex cannot tell its widgets")
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(os.path.join(self.out, "shots"))
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for who in THREE:
            self.start_client(who)
        self.wait_windows()
        if not self.step_enter():
            raise wr.RoadError("not every meeting window opened")

    def wait_tiles(self, who, count):
        """Until `who`'s wall shows `count` tiles; the tiles last seen."""
        deadline = time.monotonic() + WAIT_S
        while True:
            self.check_alive()
            tiles = self.tiles(who)
            if len(tiles) == count or time.monotonic() > deadline:
                return tiles
            time.sleep(0.5)

    def tile_menu_entry(self, who, tile, texts):
        """Right-clicks `tile` of `who`'s wall and chooses the entries
        `texts` in turn (a sub-menu's entry after the entry that opens
        it). None when done, else what went wrong."""
        wid = self.clients[who].meeting[0]
        self.raise_window(who)
        x, y, w, h = tile
        self.display.run(["xdotool", "mousemove", "--window", str(wid), str(x + w // 2), str(y + h // 2),
                          "click", "3"])
        for text in texts:
            dump, ok = self.wait_dump(who, lambda d: any(e[7] == text for e in self.menu_entries(d)), 10)
            if not ok:
                self.display.key("Escape")
                return f"no menu entry \"{text}\""
            entry = next(e for e in self.menu_entries(dump) if e[7] == text)
            if not entry[5]:
                self.display.key("Escape")
                return f"\"{text}\" is not enabled"
            self.display.click(entry[0], entry[1] + entry[3] // 2, entry[2] + entry[4] // 2)
        return None

    def camera_at(self, who, tile):
        """The pattern in `who`'s tile and whether it moved: (pattern or
        None, moved share)."""
        c = self.clients[who]
        self.to_front(who)
        first = self.display.grab(c.meeting)
        time.sleep(0.5)
        second = self.display.grab(c.meeting)
        if first is None or second is None:
            return None, 0.0
        box = (tile[0], tile[1], tile[0] + tile[2], tile[1] + tile[3])
        return wr.camera_pattern(first, box), wr.changed_share(wr.region_stats(first, box)[1],
                                                                wr.region_stats(second, box)[1])

    @staticmethod
    def is_camera_of(pattern, sender):
        return pattern is not None and abs(pattern[0] - wr.CAMERA_RED[sender]) <= wr.RED_TOLERANCE and \
            min(pattern[1:]) >= wr.GRADIENT_MIN

    def first_tile_shows(self, who, sender):
        """Until `who`'s first tile shows `sender`'s moving camera: what it
        showed last (pattern, moved share, ok)."""
        deadline = time.monotonic() + WAIT_S
        while True:
            self.check_alive()
            tiles = sorted(self.tiles(who), key=lambda t: (t[1], t[0]))
            pattern, moved = self.camera_at(who, tiles[0]) if tiles else (None, 0.0)
            ok = self.is_camera_of(pattern, sender) and moved > 0.005
            if ok or time.monotonic() > deadline:
                return pattern, moved, ok
            time.sleep(0.5)


@unittest.skipUnless(BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool"),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox and xdotool")
class VideoWallOfThreeTest(unittest.TestCase):
    """One road of three, its steps in order; a step that failed leaves the
    ones after it unchecked (they are told as skipped)."""

    @classmethod
    def setUpClass(cls):
        cls.place = tempfile.mkdtemp(prefix="zvwall-test-")
        cls.road = WallRoad(BUILD, os.path.join(cls.place, "out"))
        cls.failed = None
        try:
            cls.road.start_all()
        except Exception:
            cls.road.stop_all()
            shutil.rmtree(cls.place, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.road.stop_all()
        finally:
            shutil.rmtree(cls.place, ignore_errors=True)

    def story(self):
        text = ""
        for who in THREE:
            lines = self.road.clients[who].output().splitlines()
            text += f"--- {who}.log\n" + "\n".join(lines[-30:]) + "\n"
        return text

    def step(self, name):
        if type(self).failed is not None:
            self.skipTest(f"the {type(self).failed} step before it failed")
        type(self).failed = name

    def passed(self):
        type(self).failed = None

    def test_1_each_wall_shows_the_other_two_cameras_moving(self):
        self.step("faces")
        road = self.road
        for sender in THREE:
            trouble = road.choose_row_entry("alice", sender.capitalize(), wr.BROADCAST_VIDEO)
            self.assertIsNone(trouble, f"alice could not broadcast {sender}'s camera: {trouble}")
            time.sleep(0.5)
        for who in THREE:
            for sender in THREE:
                if sender == who:
                    continue
                found = road.camera_in_tiles(who, sender, WAIT_S)
                road.screenshot(f"faces-{who}")
                self.assertIsNotNone(found, f"{sender}'s moving camera is in none of {who}'s tiles "
                                     f"{road.tiles(who)}\n{self.story()}")
        self.passed()

    def test_2_the_chairs_split_is_followed(self):
        self.step("splits")
        road = self.road
        # The wall's layout goes out from the holder of the data right: the
        # chair gives it to herself from her own row's menu.
        trouble = road.choose_row_entry("alice", "Alice", GIVE_DATA_RIGHT)
        self.assertIsNone(trouble, f"alice could not take the data right: {trouble}")
        time.sleep(1.0)
        for count, text in ((9, "9 Screens"), (4, "4 Screens")):
            tiles = road.tiles("alice")
            self.assertTrue(tiles, "alice's wall has no tiles")
            trouble = road.tile_menu_entry("alice", tiles[0], ["Split Screen", text])
            self.assertIsNone(trouble, f"alice's tile menu: {trouble}")
            for who in ("alice", "bob"):
                got = road.wait_tiles(who, count)
                road.screenshot(f"split{count}-{who}")
                self.assertEqual(len(got), count, f"{who}'s wall after alice chose {text}: {got}\n{self.story()}")
        self.passed()

    def test_3_bobs_tile_dragged_first_is_first_everywhere(self):
        self.step("drag")
        road = self.road
        found = road.camera_in_tiles("alice", "bob", WAIT_S)
        self.assertIsNotNone(found, "bob's camera is in none of alice's tiles")
        source = found[0]
        first = sorted(road.tiles("alice"), key=lambda t: (t[1], t[0]))[0]
        if source == first:
            # Already first: drag the first elsewhere, so the drag to the
            # first place is a move.
            other = sorted(road.tiles("alice"), key=lambda t: (t[1], t[0]))[1]
            road.raise_window("alice")
            road.drag(road.clients["alice"].meeting[0], points_between(first, other))
            found = road.camera_in_tiles("alice", "bob", WAIT_S)
            self.assertIsNotNone(found, "bob's camera went from alice's wall after a drag")
            source = found[0]
        road.raise_window("alice")
        road.drag(road.clients["alice"].meeting[0], points_between(source, first))
        for who in THREE:
            pattern, moved, ok = road.first_tile_shows(who, "bob")
            road.screenshot(f"drag-{who}")
            self.assertTrue(ok, f"{who}'s first tile after alice's drag: pattern {pattern}, moved {moved:.3f}\n"
                            + self.story())
        self.passed()


def points_between(a, b, steps=8):
    """A drag's path from the middle of tile `a` to the middle of tile `b`."""
    ax, ay = a[0] + a[2] // 2, a[1] + a[3] // 2
    bx, by = b[0] + b[2] // 2, b[1] + b[3] // 2
    return [(ax + (bx - ax) * i // steps, ay + (by - ay) * i // steps) for i in range(steps + 1)]


if __name__ == "__main__":
    unittest.main()
