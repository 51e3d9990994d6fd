#!/usr/bin/env python3
"""A shared screen through two zorvex programs' windows: the real service,
alice and bob on a private Xvfb with openbox, driven through XTest.

The test paints the X screen's background itself (xsetroot: a chequer of
64-pixel squares in two colours), so what alice shares is known pixel for
pixel wherever no window lies. Then, each step checked by its outcome:

  share     alice shares her screen from the tool bar's Share menu; bob's
            data area opens a desktop tab whose picture shows the chequer
            where it is on alice's screen (probes in the uncovered squares,
            mapped through the picture's fit into the tab);
  viewonly  the tab is a viewer only: a probe window on alice's screen
            (xev, where no window lies) shows in bob's picture and hears a
            click and a key made on her screen itself, yet gets nothing
            when bob clicks his picture of it and types into his tab;
  zoom      bob picks 50 % in the tab's zoom box: the picture is half the
            screen's size and still shows the chequer, and bob's click and
            text still pass nothing to her screen; back to the fit
            (the box's "Fit to Window"), again;
  stop      sharing put alice's meeting window away (iconic); she brings
            it back as from a task bar (the window manager activates it),
            its participant list, chat and video tiles where they were
            before the share (not her share's tab over the whole window,
            nor the window in full screen), and takes the Share menu's
            screen entry again, the item that
            reads "Stop Sharing" while she shares: bob's tab closes; she
            shares again: bob's tab opens again and shows the chequer.
            Before she stops, bob watched her screen in full screen (his
            data area's button, then Escape): his chat input ends where it
            ended before the share, no strip left under it.

  ZORVEX_ROAD_BUILD=<build folder> python3 share_road_test.py
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import windowed_road as road  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
# The private screen's size (the road's Xvfb).
SCREEN = (1600, 1000)
SQUARE = 64
LIGHT = (0xD0, 0x28, 0x18)
DARK = (0x18, 0xA0, 0xD0)
# Scaling blends neighbours; the probes sit in the middle of the squares.
TOLERANCE = 40
# How far from the pointer's hot spot its picture may reach (a cursor is at
# most 32 pixels, and the hot spot may sit anywhere in it).
POINTER_PX = 40
WAIT_S = 45
TAIL_LINES = 40


def chequer_colour(x, y):
    return LIGHT if ((x // SQUARE) + (y // SQUARE)) % 2 == 0 else DARK


def swapped_colour(x, y):
    """The chequer with its two colours swapped (paint(DARK, LIGHT))."""
    return DARK if chequer_colour(x, y) == LIGHT else LIGHT


def write_chequer_bitmap(path):
    """An X bitmap of 2 x 2 squares; set bits take the foreground (LIGHT)."""
    side = 2 * SQUARE
    data = []
    for y in range(side):
        for byte in range(side // 8):
            value = 0
            for bit in range(8):
                x = byte * 8 + bit
                if chequer_colour(x, y) == LIGHT:
                    value |= 1 << bit
            data.append(value)
    with open(path, "w") as f:
        f.write(f"#define chequer_width {side}\n#define chequer_height {side}\n"
                "static unsigned char chequer_bits[] = {\n")
        f.write(",".join(f"0x{v:02x}" for v in data))
        f.write("};\n")


letterbox = road.letterbox


def pixel(image, x, y):
    width, height, pixels = image
    if not (0 <= x < width and 0 <= y < height):
        return None
    at = (y * width + x) * 3
    return tuple(pixels[at:at + 3])


def near(got, want):
    return got is not None and all(abs(a - b) <= TOLERANCE for a, b in zip(got, want))


class ShareRoad(road.WindowedRoad):
    """The windowed road's service, programs and steps, with bob's share tab
    read through his widgets and alice's screen painted by the test."""

    def prepare(self):
        for program in (self.server, self.zorvex):
            if not os.access(program, os.X_OK):
                raise road.RoadError(f"{program} is not built")
        self.dumps = road.tells_widgets(self.zorvex)
        if not self.dumps:
            raise road.RoadError("this zorvex cannot tell its widgets")
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(os.path.join(self.out, "shots"))
        self.display = road.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for who in road.PEOPLE:
            self.start_client(who)
        self.wait_windows()
        if not self.step_enter():
            raise road.RoadError("a meeting window did not open")
        self.paint(LIGHT, DARK)
        # Both windows in the top-left corner: the rest of the screen is
        # the chequer.
        for c in self.clients.values():
            self.display.run(["xdotool", "windowmove", "--sync", str(c.meeting[0]), "0", "0"])
            wins = self.display.windows(c.proc.pid)
            c.meeting = next((w for w in wins if w[0] == c.meeting[0]), c.meeting)

    def paint(self, light, dark):
        """The screen's background: the chequer, its light squares (those of
        LIGHT in chequer_colour) in `light`, the others in `dark`."""
        bitmap = os.path.join(self.tmp, "chequer.xbm")
        if not os.path.exists(bitmap):
            write_chequer_bitmap(bitmap)
        self.display.run(["xsetroot", "-bitmap", bitmap, "-fg", "#%02x%02x%02x" % light,
                          "-bg", "#%02x%02x%02x" % dark])

    def probes(self):
        """Screen points in the middle of squares no window of either
        program covers (with room for the window frames)."""
        covered = []
        for c in self.clients.values():
            for _, x, y, w, h in self.display.windows(c.proc.pid):
                covered.append((x - 40, y - 40, x + w + 40, y + h + 40))
        self.covered = covered
        points = []
        for sy in range(SQUARE // 2, SCREEN[1], SQUARE):
            for sx in range(SQUARE // 2, SCREEN[0], SQUARE):
                if not any(x0 <= sx < x1 and y0 <= sy < y1 for x0, y0, x1, y1 in covered):
                    points.append((sx, sy))
        return points

    def picture(self, dump):
        return self.share_picture(dump)

    def pointer(self):
        """The mouse pointer's place on the screen, or None."""
        said = self.display.run(["xdotool", "getmouselocation", "--shell"])
        place = dict(line.split("=", 1) for line in said.splitlines() if "=" in line)
        try:
            return int(place["X"]), int(place["Y"])
        except (KeyError, ValueError):
            return None

    def shows_chequer(self, points, colour=chequer_colour):
        """Whether bob's share picture shows the chequer (`colour` of a
        screen point) at every probe: (True or False, what was seen)."""
        bob = self.clients["bob"]
        dump = self.dump("bob")
        found = self.picture(dump)
        if found is None:
            return False, "no share picture in bob's window"
        (_, vx, vy, vw, vh, _), box = found
        left, top, right, bottom = letterbox(vw, vh, *SCREEN)
        kx, ky = (right - left) / SCREEN[0], (bottom - top) / SCREEN[1]
        self.raise_window("bob")
        # The window's place now (the meeting window may have grown).
        bob.meeting = next((w for w in self.display.windows(bob.proc.pid) if w[0] == bob.meeting[0]), bob.meeting)
        image = self.display.grab(bob.meeting)
        if image is None:
            return False, "bob's window cannot be read"
        seen, wrong, used = [], [], 0
        # The shared picture carries alice's mouse pointer, drawn over the
        # chequer wherever the last click left it: probes under it are left
        # out.
        pointer = self.pointer()
        for sx, sy in points:
            if pointer is not None and abs(sx - pointer[0]) < POINTER_PX and abs(sy - pointer[1]) < POINTER_PX:
                continue
            x, y = int(vx + left + sx * kx), int(vy + top + sy * ky)
            if box is not None and not (box[0] <= x < box[2] and box[1] <= y < box[3]):
                continue
            used += 1
            got = pixel(image, x, y)
            want = colour(sx, sy)
            if not near(got, want):
                wrong.append(f"screen ({sx}, {sy}) at ({x}, {y}) is {got}, want {want}")
            seen.append(want)
        if used < 4 or len(set(seen)) < 2:
            return False, f"too few probes in the visible picture ({used} of {len(points)}; view {vw}x{vh})"
        if wrong:
            return False, (f"{len(wrong)} of {used} probes differ (picture {vw}x{vh} at ({vx}, {vy}), visible box {box}, "
                           f"window grab {image[0]}x{image[1]}): " + "; ".join(wrong[:3]))
        return True, f"{used} probes match (view {vw}x{vh}, scale {kx:.3f})"

    def wait_chequer(self, points, limit_s=WAIT_S, colour=chequer_colour):
        deadline = time.monotonic() + limit_s
        ok, said = False, ""
        self.screenshot("share-probed")
        while time.monotonic() < deadline:
            self.check_alive()
            ok, said = self.shows_chequer(points, colour)
            if ok:
                break
            time.sleep(0.5)
        if not ok:
            self.screenshot("share-not-seen")
        return ok, said

    def choose_zoom(self, key, text):
        """bob opens the tab's zoom box, types the entry's first character
        and takes it; True once the box shows `text`."""
        control = self.control(self.dump("bob"), "popBtn_Scale")
        if control is None:
            return False
        self.raise_window("bob")
        self.click_control(control)
        time.sleep(0.5)
        self.display.key(key)
        self.display.key("Return")
        _, ok = self.wait_dump("bob", lambda d: self.control(d, "popBtn_Scale", text) is not None, 20)
        return ok

    def share(self):
        self.take_data_right()
        if not self.open_share_entry(last=True):
            return False
        _, ok = self.wait_dump("bob", lambda d: self.picture(d) is not None, WAIT_S)
        return ok

    def window_state(self, who):
        """The window manager's state of `who`'s meeting window: "Normal",
        "Iconic", "Withdrawn" or "" when it cannot be read."""
        text = self.display.run(["xprop", "-id", str(self.clients[who].meeting[0]), "WM_STATE"])
        for line in text.splitlines():
            if "window state:" in line:
                return line.split(":", 1)[1].strip()
        return ""

    def wait_window_state(self, who, state, limit_s=20):
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            if self.window_state(who) == state:
                return True
            time.sleep(0.2)
        return False

    # The places of alice's panels in her window: the participant list,
    # the chat's history and Send button, and every tile of the video wall.
    ARRANGEMENT = ("table_AllUser", "textView_Chat", "btn_SendMsg", "videoItem")

    def arrangement(self, dump):
        """{name: sorted places (x, y, w, h)} of the visible panels in
        `dump`; a panel that does not show has no entry."""
        out = {}
        for name in self.ARRANGEMENT:
            places = sorted(w[1:5] for w in self.widgets(dump, name=name))
            if places:
                out[name] = places
        return out

    def input_gap(self, dump):
        """How far the chat input's bottom lies above the bottom of the
        meeting window (None: no input in it)."""
        wid = self.window_named(dump, road.MEETING_WINDOW)
        height = next((int(f[6]) for f in dump or [] if f[0] == "W" and len(f) > 6 and int(f[1], 0) == wid), None)
        field = next((f for f in dump or [] if f[0] == "C" and len(f) > 7 and f[3] == "textView_Msg"
                      and int(f[1], 0) == wid), None)
        if height is None or field is None:
            return None
        return height - (int(field[5]) + int(field[7]))

    def bring_alice_back(self):
        """Sharing put alice's meeting window away; she brings it back as a
        task bar does: it asks the window manager to activate the window
        (_NET_ACTIVE_WINDOW), which deiconifies it. True once it is back."""
        if not self.wait_window_state("alice", "Iconic"):
            self.why = f"sharing did not put alice's window away (state \"{self.window_state('alice')}\")"
            return False
        self.display.run(["xdotool", "windowactivate", "--sync", str(self.clients["alice"].meeting[0])])
        if not self.wait_window_state("alice", "Normal"):
            self.why = f"alice's window did not come back (state \"{self.window_state('alice')}\")"
            return False
        return True


@unittest.skipUnless(BUILD and all(shutil.which(p) for p in
                                    ("Xvfb", "openbox", "xdotool", "xsetroot", "xprop", "xwd", "xev")),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool, xsetroot, xprop, xev and xwd")
class ShareRoadTest(unittest.TestCase):
    """One meeting for the steps, in their order (the tests' names)."""

    @classmethod
    def setUpClass(cls):
        cls.place = tempfile.mkdtemp(prefix="zvshare-test-")
        cls.road = ShareRoad(BUILD, os.path.join(cls.place, "out"), 0, True, True)
        cls.points = []

    @classmethod
    def tearDownClass(cls):
        cls.road.stop_all()
        shutil.rmtree(cls.place, ignore_errors=True)

    def story(self):
        text = ""
        for who, c in self.road.clients.items():
            text += f"--- {who}\n" + "\n".join(c.output().splitlines()[-TAIL_LINES:]) + "\n"
        return text

    def test_1_bob_sees_alices_shared_screen_fitted_into_his_tab(self):
        r = self.road
        try:
            r.prepare()
        except road.RoadError as e:
            self.fail(f"the meeting did not start: {e}\n{self.story()}")
        self.assertGreaterEqual(len(r.probes()), 8, f"the windows cover the screen's chequer: {r.covered}")
        before = r.arrangement(r.dump("alice"))
        self.assertEqual(sorted(before), sorted(r.ARRANGEMENT), f"alice's panels before the share: {before}")
        type(self).alice_before = before
        type(self).bob_gap_before = r.input_gap(r.dump("bob"))

        self.assertTrue(r.share(), "alice's share made no share picture in bob's data area\n" + self.story())
        placed = r.bring_bob_back()
        points = r.probes()
        self.assertGreaterEqual(len(points), 8, f"bob's window {placed} covers alice's shared screen")
        ok, said = r.wait_chequer(points)
        self.assertTrue(ok, "fitted: " + said + "\n" + self.story())
        type(self).points = points

    def test_2_bobs_clicks_and_keys_in_his_tab_never_reach_alices_screen(self):
        r = self.road
        if not self.points:
            self.skipTest("the share did not come through")
        ok = r.step_view_only()
        said = r.lines[-1][3] if r.lines else ""
        self.assertTrue(ok, said + "\n" + self.story())

    def test_3_zoom_50_shows_half_the_screen_and_back_to_the_fit(self):
        r = self.road
        if not self.points:
            self.skipTest("the share did not come through")
        self.assertTrue(r.choose_zoom("5", "50%"), "bob's zoom box did not take 50 %")
        _, ok = r.wait_dump("bob", lambda d: (r.picture(d) or ((0, 0, 0, 0, 0),))[0][3:5] ==
                            (SCREEN[0] // 2, SCREEN[1] // 2), 20)
        self.assertTrue(ok, f"at 50 % the picture is not {SCREEN[0] // 2}x{SCREEN[1] // 2}: "
                        f"{r.picture(r.dump('bob'))}")
        ok, said = r.wait_chequer(self.points)
        self.assertTrue(ok, "50 %: " + said)
        # A zoom lays the viewer out afresh: input must stay off there too.
        ok = r.step_view_only()
        self.assertTrue(ok, "50 %: " + (r.lines[-1][3] if r.lines else ""))
        self.assertTrue(r.choose_zoom("F", "Fit to Window"), "bob's zoom box did not take the fit")
        ok, said = r.wait_chequer(self.points)
        self.assertTrue(ok, "fitted again: " + said)

    def test_4_alice_stops_bobs_tab_closes_she_shares_again_bob_follows(self):
        r = self.road
        if not self.points:
            self.skipTest("the share did not come through")
        # bob watches the share in full screen (the data area's button) and
        # leaves it with Escape: his chat went to the pop-out and back.
        full = r.control(r.dump("bob"), "fullScreen")
        self.assertIsNotNone(full, "bob's data area has no full-screen button")
        if full is not None:
            r.display.activate(r.clients["bob"].meeting[0])
            r.display.click(full[0], full[1] + full[3] // 2, full[2] + full[4] // 2)
            _, popped = r.wait_dump("bob", lambda d: r.input_gap(d) is None, 20)
            r.screenshot("bob-full")
            self.assertTrue(popped, "bob's data area's full-screen button left his chat in the window")
            r.display.key("Escape")
            _, back = r.wait_dump("bob", lambda d: r.input_gap(d) is not None, 20)
            self.assertTrue(back, "Escape did not bring bob's chat back into his window")
        self.assertTrue(r.bring_alice_back(), getattr(r, "why", ""))
        # Back from the share, her window shows its panels where they were
        # before it, not her own share's tab over the whole window.
        before = getattr(self, "alice_before", None)
        if before:
            dump, same = r.wait_dump("alice", lambda d: r.arrangement(d) == before, 20)
            self.assertTrue(same, f"alice's panels back from the share: {r.arrangement(dump)}, before it: {before}; "
                            + r.display.run(["xprop", "-id", str(r.clients["alice"].meeting[0]), "_NET_WM_STATE"])
                            + "\n" + self.story())
        self.assertTrue(r.open_share_entry(last=True), "alice's Share menu did not open once her window was back")
        _, closed = r.wait_dump("bob", lambda d: r.control(d, "popBtn_Scale") is None, WAIT_S)
        self.assertTrue(closed, "bob's share tab stayed after alice stopped sharing")
        # Back from watching the share, bob's chat panel is as tall as
        # before it: its input where it was, no strip left under it.
        gap = getattr(self, "bob_gap_before", None)
        if gap is not None:
            dump, same = r.wait_dump("bob", lambda d: r.input_gap(d) == gap, 20)
            r.screenshot("after-share")
            self.assertTrue(same, f"bob's chat input ends {r.input_gap(dump)} px above his window's bottom "
                            f"after the share, {gap} px before it")
        self.assertTrue(r.share(), "alice's second share made no share picture in bob's data area")
        r.bring_bob_back()
        ok, said = r.wait_chequer(self.points)
        self.assertTrue(ok, "shared again: " + said)


if __name__ == "__main__":
    unittest.main()
