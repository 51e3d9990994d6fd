#!/usr/bin/env python3
"""The road into a meeting with the keyboard alone: one real zorvex program
on a fresh home, on a private Xvfb with openbox, sent keys with XTest and
never a click, each step checked by what its windows then show (their own
picture of their widgets and a screen grab):

  server   the settings sheet that a first start opens takes the service's
           address, Tab, its port, and Return saves it;
  login    the login window has the keyboard in its name field: the name,
           Tab, the password, Return;
  rooms    the room list has the keyboard: it lists the Lobby with the one
           person a headless client keeps in it ("1/50"); Down moves the
           selection to the second room and Up back (as painted), Return
           enters the Lobby;
  meeting  Ctrl+Shift+M asks to speak (the tool bar then offers to stop);
           Alt+M opens the Meeting menu, whose entries say so too, and
           Escape closes it; F10 opens the first menu.

  ZORVEX_ROAD_BUILD=<build folder> python3 keyboard_road_test.py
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
WAIT_S = 60
# The English texts of the string table this road reads.
LOBBY = "Lobby"
SECOND_ROOM = "Board room"
STOP_SPEAKING = "Stop Speaking"
MEETING_MENU = "mainMenu_Meeting"
FIRST_MENU = "mainMenu_Application"
SELECTION = (9, 81, 208)  # the room list's selected row


class KeyboardRoad(wr.WindowedRoad):
    """alice's program alone, started without a link, and bob as a headless
    client sitting in the Lobby."""

    def __init__(self, out):
        super().__init__(BUILD, out, 20, True, True)
        self.dumps = True
        self.clients = {"alice": wr.Client("alice", self.tmp, self.out)}
        self.bob = None

    def open(self):
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()

    def start_client(self, who):
        # The program as a person starts it: no link, nothing but its name.
        start = self.start
        self.start = lambda args, log, env: start(args[:1], log, env)
        try:
            super().start_client(who)
        finally:
            del self.start

    def start_bob(self):
        data = os.path.join(self.tmp, "bob-data")
        os.makedirs(data)
        log = os.path.join(self.out, "bob-headless.log")
        self.bob = (self.start([os.path.join(self.build, "tools/core_client/zorvex_core_client"), "--front",
                                f"TCP:127.0.0.1:{self.front};", "--user", "bob", "--password", "bob-pw", "--room",
                                str(wr.ROOM), "--reply-timeout", "20000", "--stay", "600000"], log,
                               dict(os.environ, ZORVEX_DATA_DIR=data)), log)
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline and self.bob[0].poll() is None:
            with open(log, errors="replace") as f:
                if "step enter 0" in f.read():
                    return True
            time.sleep(0.2)
        return False

    def stop_all(self):
        if self.bob is not None and self.bob[0].poll() is None:
            self.bob[0].terminate()
            try:
                self.bob[0].wait(15)
            except subprocess.TimeoutExpired:
                self.bob[0].kill()
                self.bob[0].wait()
        super().stop_all()

    def keys(self, *names):
        self.display.key(*names)

    def focus(self, dump, names):
        """Activates the window named `names` and waits until it holds the
        keyboard: keys sent before would go elsewhere."""
        wid = self.window_named(dump, names)
        return wid is not None and self.display.activate(wid, 10)

    @staticmethod
    def fields(dump, wid):
        return [f[-1] for f in dump or [] if f[0] == "C" and len(f) > 8 and f[2] == "QLineEdit"
                and int(f[1], 0) == wid]

    @staticmethod
    def rows(dump, wid):
        """The room list's rows in their order: (x, y, w, h, name)."""
        return [(int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[-1]) for f in dump or []
                if f[0] == "R" and len(f) > 7 and int(f[1], 0) == wid]

    def counts(self, wid):
        """The count column of the last dump: {row index: text} (the road's
        reader keeps no cell lines)."""
        with open(self.clients["alice"].dump_file, errors="replace") as f:
            cells = [line.rstrip("\n").split("\t") for line in f if line.startswith("K\t")]
        return {int(f[3]): f[-1] for f in cells if len(f) > 9 and int(f[1], 0) == wid and f[4] == "1"}

    def selected_row(self, dump, wid):
        """The index of the row painted in the selection blue, or None."""
        win = next((w for w in self.display.windows(self.clients["alice"].proc.pid, ".*") if w[0] == wid), None)
        image = self.display.grab(win) if win else None
        if image is None:
            return None
        width, _, rgb = image
        for index, (x, y, _w, h, _name) in enumerate(self.rows(dump, wid)):
            at = ((y + h // 2) * width + x + 3) * 3
            pixel = tuple(rgb[at:at + 3])
            if len(pixel) == 3 and all(abs(a - b) <= 30 for a, b in zip(pixel, SELECTION)):
                return index
        return None

    def menu_open(self, dump, name):
        return [f[-1] for f in dump or [] if f[0] == "A" and len(f) >= 10 and f[2] == name]


@unittest.skipUnless(BUILD and all(shutil.which(t) for t in ("Xvfb", "openbox", "xdotool", "xwd")),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class KeyboardRoadTest(unittest.TestCase):
    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvkeys-test-")
        self.road = KeyboardRoad(os.path.join(self.place, "out"))

    def tearDown(self):
        self.road.stop_all()
        keep = os.environ.get("ZORVEX_ROAD_KEEP")
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(self.road.out, keep)
        shutil.rmtree(self.place, ignore_errors=True)

    def log(self):
        text = self.road.clients["alice"].output()
        return "--- alice.log\n" + "\n".join(text.splitlines()[-30:])

    def test_login_room_list_and_meeting_by_keyboard_alone(self):
        road = self.road
        road.open()
        self.assertTrue(road.start_bob(), "bob's headless client did not enter the Lobby")
        road.start_client("alice")
        road.wait_windows()  # asked for its widgets before, it would not know the signal yet

        # server: the sheet of a first start, its address field first.
        dump, ok = road.wait_dump("alice", lambda d: road.window_named(d, "wnd_SetLogin") is not None, WAIT_S)
        self.assertTrue(ok, "no server settings sheet on the first start\n" + self.log())
        sheet = road.window_named(dump, "wnd_SetLogin")
        self.assertTrue(road.focus(dump, "wnd_SetLogin"), "the sheet never took the keyboard")
        road.display.type("127.0.0.1")
        road.keys("Tab")
        road.display.type(str(road.front))
        dump, ok = road.wait_dump("alice", lambda d: road.fields(d, sheet) == ["127.0.0.1", str(road.front)], 15)
        self.assertTrue(ok, f"the sheet's fields hold {road.fields(dump, sheet)}")
        road.keys("Return")
        dump, ok = road.wait_dump("alice", lambda d: road.window_named(d, "wnd_SetLogin") is None
                                  and road.window_named(d, "DVNZVWndLogin") is not None, 15)
        self.assertTrue(ok, "Return did not save and close the sheet\n" + self.log())

        # login: the name field has the keyboard.
        login = road.window_named(dump, "DVNZVWndLogin")
        self.assertTrue(road.focus(dump, "DVNZVWndLogin"))
        road.display.type("alice")
        road.keys("Tab")
        road.display.type("alice-pw")
        dump, ok = road.wait_dump("alice", lambda d: road.fields(d, login)[:2] == ["alice", "alice-pw"], 15)
        road.screenshot("login")
        self.assertTrue(ok, f"the login fields hold {road.fields(dump, login)} (the name field had no focus?)")
        road.keys("Return")

        # rooms: the Lobby first with bob in it, the list has the keyboard.
        def listed(d):
            wid = road.window_named(d, "DVNZVWndSelectRoom")
            return wid is not None and [r[-1] for r in road.rows(d, wid)] == [LOBBY, SECOND_ROOM]

        dump, ok = road.wait_dump("alice", listed, WAIT_S)
        road.screenshot("rooms")
        self.assertTrue(ok, "no room list of the Lobby and the board room\n" + self.log())
        rooms = road.window_named(dump, "DVNZVWndSelectRoom")
        self.assertEqual(road.counts(rooms).get(0), "1/50", "the Lobby's count leaves bob out")
        self.assertTrue(road.focus(dump, "DVNZVWndSelectRoom"))
        for keys, row in ((None, 0), ("Down", 1), ("Up", 0)):
            if keys:
                road.keys(keys)
            deadline = time.monotonic() + 15
            while road.selected_row(dump, rooms) != row and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertEqual(road.selected_row(dump, rooms), row, f"after {keys or 'the list showed'}")
        road.keys("Return")

        # meeting: the window opens with alice in it.
        def in_meeting(d):
            return road.window_named(d, wr.MEETING_WINDOW) is not None and any(
                "Alice" in t for t in road.texts(d, "table_AllUser"))

        dump, ok = road.wait_dump("alice", in_meeting, 2 * WAIT_S)
        road.screenshot("meeting")
        self.assertTrue(ok, "Return in the room list did not lead into the meeting\n" + self.log())
        road.clients["alice"].meeting = next(w for w in road.display.windows(road.clients["alice"].proc.pid)
                                             if w[0] == road.window_named(dump, wr.MEETING_WINDOW))
        self.assertTrue(road.focus(dump, wr.MEETING_WINDOW))
        road.keys("ctrl+shift+m")
        dump, ok = road.wait_dump("alice", lambda d: any(road.is_tool_item(f) and f[3] == "toolbarItem_Speak"
                                                         and f[-1] == STOP_SPEAKING for f in d), WAIT_S)
        self.assertTrue(ok, "Ctrl+Shift+M did not ask to speak\n" + self.log())

        # The Meeting menu by its access key, the first one by F10.
        for keys, menu, entry in (("alt+m", MEETING_MENU, STOP_SPEAKING), ("F10", FIRST_MENU, None)):
            with self.subTest(keys):
                self.assertTrue(road.focus(dump, wr.MEETING_WINDOW))
                road.keys(keys)
                dump, ok = road.wait_dump("alice", lambda d, m=menu: road.menu_open(d, m), 15)
                road.screenshot(f"menu-{menu}")
                self.assertTrue(ok, f"{keys} opened no menu")
                if entry:
                    self.assertIn(entry, road.menu_open(dump, menu))
                road.keys("Escape")
                road.keys("Escape")
                dump, ok = road.wait_dump("alice", lambda d, m=menu: not road.menu_open(d, m), 15)
                self.assertTrue(ok, "Escape left the menu open")


if __name__ == "__main__":
    unittest.main()
