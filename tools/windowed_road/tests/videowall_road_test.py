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
           every wall shows bob's camera in its first tile;
  details  alice shows a tile's video details from its menu ("Video
           Details"): the tile showing bob's camera reads a bit rate, a
           frame rate and a picture size a camera sends;
  polling  the service runs video polling in the room (a control line on
           its standard input): the polling tile on alice's and bob's walls
           shows alice, bob and carol in turn, each by name and by picture;
           ending the slot gives each wall back the cameras it showed;
  leave    carol leaves through her quit sheet: no tile of alice's or bob's
           wall shows her any more, and the tile that showed her is empty.

Each step is checked by what the windows show (the widget dump for the
tiles' places, pixel probes for their pictures) within a deadline, and the
road leaves nothing behind.

  ZORVEX_ROAD_BUILD=<build folder> python3 videowall_road_test.py
"""

import os
import re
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
# The tile menu's entry that shows the statistics line (English).
VIDEO_DETAILS = "Video Details"
# A tile's statistics line: "<kbit/s>K <frames/s>F <width> * <height>".
STATISTICS = re.compile(r"(\d+)K (\d+)F (\d+) \* (\d+)$")
# The polling slot: its id, the tile position it takes, its interval (a
# turn's picture comes within a second or two; a turn missed under load
# comes again in the next round).
POLL_ID = 1
POLL_POSITION = 3
POLL_INTERVAL_MS = 4000


class WallRoad(wr.WindowedRoad):
    """The windowed road with three programs and no voices."""

    def __init__(self, build, out):
        super().__init__(build, out, 20, True, True)
        self.clients = {who: wr.Client(who, self.tmp, self.out) for who in THREE}
        self.control_input = None  # the service's standard input
        self.left = {}  # those who left the meeting: no longer checked

    def start(self, args, log, env):
        # The service takes control lines (video polling) on its input.
        if not args or args[0] != self.server:
            return super().start(args, log, env)
        with open(log, "wb") as f:
            proc = subprocess.Popen(args + ["--control-stdin"], stdin=subprocess.PIPE, stdout=f,
                                    stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.control_input = proc.stdin
        return proc

    def service_log(self):
        try:
            with open(os.path.join(self.out, "service.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def control(self, line, answer):
        """Gives the service one control line; True once its log tells
        `answer` (one more time than before)."""
        before = self.service_log().count(answer)
        self.control_input.write((line + "\n").encode())
        self.control_input.flush()
        deadline = time.monotonic() + WAIT_S
        while self.service_log().count(answer) <= before:
            if time.monotonic() > deadline or self.service.poll() is not None:
                return False
            time.sleep(0.1)
        return True

    def user_ids(self):
        with open(os.path.join(self.root, "tools/meeting_server/demo.xml")) as f:
            text = f.read()
        return {who: int(re.search(rf'<user name="{who}"[^>]* id="(\d+)"', text).group(1)) for who in THREE}

    def check_alive(self):
        # Those who left ended their programs on purpose.
        left = {who: self.clients.pop(who) for who in self.left if who in self.clients}
        try:
            super().check_alive()
        finally:
            self.clients.update(left)

    def stop_all(self):
        if self.control_input is not None:
            try:
                self.control_input.close()
            except OSError:
                pass
        super().stop_all()

    def wall(self, who):
        """`who`'s tiles in their positions' order (rows top down, left to
        right): (x, y, w, h, text) with the tile's labels as its text."""
        wid = self.clients[who].meeting[0]
        found = [t[1:6] for t in self.widgets(self.dump(who), name="videoItem") if t[0] == wid and
                 t[3] >= 32 and t[4] >= 32]
        return sorted(found, key=lambda t: (t[1], t[0]))

    def picture_of(self, who, tile):
        """Whose camera `tile` of `who`'s wall shows (None: no one's)."""
        self.to_front(who)
        image = self.display.grab(self.clients[who].meeting)
        if image is None:
            return None
        pattern = wr.camera_pattern(image, (tile[0], tile[1], tile[0] + tile[2], tile[1] + tile[3]))
        return next((sender for sender in THREE if self.is_camera_of(pattern, sender)), None)

    @staticmethod
    def named(text):
        """Whose name a tile's labels begin with (None: no one's)."""
        return next((who for who in THREE if text.startswith(who.capitalize())), None)

    def leave(self, who):
        """`who` leaves through the quit sheet (Ctrl+Q, its Leave button)
        and her program ends; None when done, else what went wrong."""
        c = self.clients[who]
        self.display.run(["xdotool", "windowactivate", "--sync", str(c.meeting[0])])
        self.display.key("ctrl+q")
        dump, shown = self.wait_dump(who, lambda d: self.window_named(d, wr.QUIT_SHEET) is not None, 20)
        sheet = self.window_named(dump, wr.QUIT_SHEET)
        chosen = next((b for b in self.buttons(dump, sheet) if b[4] == wr.LEAVE), None) if shown else None
        if chosen is None:
            return "no quit sheet with a Leave button opened"
        self.left[who] = c
        self.display.click(sheet, chosen[0] + chosen[2] // 2, chosen[1] + chosen[3] // 2)
        deadline = time.monotonic() + WAIT_S
        while c.proc.poll() is None and time.monotonic() < deadline:
            dump = self.dump(who)
            if dump is not None and self.window_named(dump, wr.MEETING_WINDOW) is None:
                break
            time.sleep(0.3)
        else:
            if c.proc.poll() is None:
                return "the meeting window stayed after Leave"
        if c.proc.poll() is None:
            c.proc.terminate()
        try:
            c.proc.wait(wr.ANSWER_S)
        except subprocess.TimeoutExpired:
            return "the program did not end"
        return None

    def prepare_phrases(self):
        # Each microphone says nothing: the wall is what is looked at.
        for who in self.clients:
            wr.headless.write_wav(self.mic_file(who), [0] * wr.headless.RATE)

    def start_all(self):
        for program in (self.server, self.zorvex):
            if not os.access(program, os.X_OK):
                raise wr.RoadError(f"{program} is not built")
        self.dumps = wr.tells_widgets(self.zorvex)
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
            road.wait_menu_closed("alice", wr.BROADCAST_VIDEO)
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
        asked = road.tool_item_text(road.dump("alice"), "alice", wr.DATA_ITEM)
        trouble = road.choose_row_entry("alice", "Alice", GIVE_DATA_RIGHT)
        self.assertIsNone(trouble, f"alice could not take the data right: {trouble}")
        # Her tool bar's data item tells the right came (it offers to give
        # it back).
        road.wait_dump("alice", lambda d: road.tool_item_text(d, "alice", wr.DATA_ITEM) != asked, 10)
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

    def test_4_a_tiles_video_details_read_the_senders_figures(self):
        self.step("details")
        road = self.road
        found = road.camera_in_tiles("alice", "bob", WAIT_S)
        self.assertIsNotNone(found, "bob's camera is in none of alice's tiles")
        place = found[0][:2]
        trouble = road.tile_menu_entry("alice", found[0], [VIDEO_DETAILS])
        self.assertIsNone(trouble, f"alice's tile menu: {trouble}")

        def figures(dump):
            wid = road.clients["alice"].meeting[0]
            for t in road.widgets(dump, name="videoItem"):
                if t[0] == wid and t[1:3] == place:
                    m = STATISTICS.search(t[5])
                    return tuple(int(v) for v in m.groups()) if m else None
            return None

        def plausible(got):
            # A camera's stream: some kbit/s, a frame rate a camera sends,
            # a picture no larger than the largest capture.
            return got is not None and 1 <= got[0] <= 20000 and 1 <= got[1] <= 60 and \
                16 <= got[2] <= 1920 and 16 <= got[3] <= 1080

        # The line is read again every 2 s: wait for one with figures.
        dump, ok = road.wait_dump("alice", lambda d: plausible(figures(d)), WAIT_S)
        road.screenshot("details-alice")
        got = figures(dump)
        print(f"  alice's tile showing bob reads {got}", flush=True)
        self.assertTrue(ok, f"the statistics of alice's tile showing bob: {got}; tiles "
                        f"{road.wall('alice')}\n{self.story()}")
        self.passed()

    def test_5_polling_shows_each_one_in_turn_and_its_end_restores_the_walls(self):
        self.step("polling")
        road = self.road
        walls = ("alice", "bob")
        before = {who: sorted(filter(None, (road.named(t[4]) for t in road.wall(who)))) for who in walls}
        ids = road.user_ids()
        line = f"poll {wr.ROOM} {POLL_ID} {POLL_POSITION} {POLL_INTERVAL_MS} " + " ".join(str(ids[w]) for w in THREE)
        self.assertTrue(road.control(line, "shows user"), "the service did not start the polling slot\n" +
                        road.service_log()[-2000:])
        # Each wall's polling tile, sampled as fast as the windows tell:
        # a sample counts when the tile's name and picture agree.
        seen = {who: [] for who in walls}
        samples = {who: [] for who in walls}
        deadline = time.monotonic() + 4 * len(THREE) * POLL_INTERVAL_MS / 1000 + WAIT_S
        while time.monotonic() < deadline and not all(set(seen[w]) == set(THREE) for w in walls):
            for who in walls:
                road.check_alive()
                tiles = road.wall(who)
                if len(tiles) <= POLL_POSITION:
                    samples[who].append(f"{len(tiles)} tiles")
                    continue
                tile = tiles[POLL_POSITION]
                by_name, by_picture = road.named(tile[4]), road.picture_of(who, tile)
                samples[who].append((by_name, by_picture))
                if by_name is not None and by_name == by_picture and (not seen[who] or seen[who][-1] != by_name):
                    seen[who].append(by_name)
        road.screenshot("polling")
        turns = [ln for ln in road.service_log().splitlines() if "video polling" in ln]
        for who in walls:
            print(f"  {who}'s polling tile showed in turn: {', '.join(seen[who])}", flush=True)
            self.assertEqual(set(seen[who]), set(THREE), f"{who}'s polling tile showed {seen[who]}; last samples "
                             f"{samples[who][-12:]}; the service's turns:\n" + "\n".join(turns[-12:]) + "\n" +
                             self.story())
        self.assertTrue(road.control(f"endpoll {wr.ROOM} {POLL_ID}", "video polling slot 1 ended"),
                        "the service did not end the polling slot")
        for who in walls:
            deadline = time.monotonic() + WAIT_S
            while True:
                names = sorted(filter(None, (road.named(t[4]) for t in road.wall(who))))
                if names == before[who] or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            self.assertEqual(names, before[who], f"{who}'s wall after the polling ended\n{self.story()}")
            for sender in THREE:
                if sender != who:
                    found = road.camera_in_tiles(who, sender, WAIT_S)
                    self.assertIsNotNone(found, f"{sender}'s moving camera is not back on {who}'s wall after the "
                                         f"polling: {road.wall(who)}\n{self.story()}")
        road.screenshot("polling-ended")
        self.passed()

    def test_6_a_leaving_participant_frees_her_tile(self):
        self.step("leave")
        road = self.road
        walls = ("alice", "bob")
        places = {}
        for who in walls:
            found = road.camera_in_tiles(who, "carol", WAIT_S)
            self.assertIsNotNone(found, f"carol's camera is in none of {who}'s tiles")
            places[who] = found[0][:2]
        trouble = road.leave("carol")
        self.assertIsNone(trouble, f"carol could not leave: {trouble}\n{self.story()}")
        for who in walls:
            deadline = time.monotonic() + WAIT_S
            while True:
                road.check_alive()
                tiles = road.wall(who)
                tile = next((t for t in tiles if t[:2] == places[who]), None)
                named = [t for t in tiles if road.named(t[4]) == "carol"]
                freed = tile is not None and not named and tile[4] == "" and road.picture_of(who, tile) is None
                if freed or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            road.screenshot(f"left-{who}")
            self.assertTrue(freed, f"{who}'s tile at {places[who]} after carol left: {tile}; tiles naming her "
                            f"{named}\n{self.story()}")
        self.passed()


def points_between(a, b, steps=8):
    """A drag's path from the middle of tile `a` to the middle of tile `b`."""
    ax, ay = a[0] + a[2] // 2, a[1] + a[3] // 2
    bx, by = b[0] + b[2] // 2, b[1] + b[3] // 2
    return [(ax + (bx - ax) * i // steps, ay + (by - ay) * i // steps) for i in range(steps + 1)]


if __name__ == "__main__":
    unittest.main()
