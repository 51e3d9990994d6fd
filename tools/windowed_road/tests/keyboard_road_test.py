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
  tab      Tab goes round the window: into the chat input and out of it
           forwards (no tab typed), on to Send, the data area's, the video
           wall's and the status bar's controls and round again; the chat
           input, the participant list and the chat history show a focus
           ring (probed on the screen);
  menus    Alt+M opens the Meeting menu, whose entries say so too, F10 the
           first menu; Escape closes each and gives the keyboard back to the
           chat input, where "hello" is typed and opens no menu;
  row      the menu key on a participant row opens its menu under the row,
           not at the pointer, the row shown as chosen;
  layout   "1" in the Layout menu chooses "1 Screen" at once; Window > Full
           Screen is ticked while the window is in full screen (F11).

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
RING = (0x23, 0x91, 0xE5)  # the keyboard focus ring
ROW_CHOSEN = (0x3A, 0x7B, 0xD5)  # a participant row that is chosen
ONE_SCREEN = "1 Screen"
FULL_SCREEN = "Full Screen"
LAYOUT_MENU = "mainMenu_Layout"
WINDOW_MENU = "mainMenu_Window"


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

    @staticmethod
    def keyboard_at(dump):
        """The control that has the keyboard: (class, object name, x, y, w,
        h), or None."""
        f = next((f for f in dump or [] if f[0] == "F" and len(f) >= 8), None)
        return (f[2], f[3], int(f[4]), int(f[5]), int(f[6]), int(f[7])) if f else None

    def tab_walk(self, limit, until, rings=None):
        """Presses Tab up to `limit` times; after each, the focus as
        keyboard_at reads it. Stops early once until(stops) holds. For the
        controls named in `rings` (a dict), whether a focus ring shows
        around them when they have the keyboard."""
        stops = []
        for _ in range(limit):
            self.keys("Tab")
            stops.append(self.keyboard_at(self.dump("alice")))
            if rings is not None and stops[-1] and stops[-1][1] in rings and rings[stops[-1][1]] is None:
                rings[stops[-1][1]] = self.wait_ring(stops[-1])
                self.screenshot(f"focus-{stops[-1][1]}")
            if until(stops):
                break
        return stops

    def grab_meeting(self):
        win = self.clients["alice"].meeting
        image = self.display.grab(win) if win else None
        return image

    @staticmethod
    def pixel(image, x, y):
        width, height, rgb = image
        if not (0 <= x < width and 0 <= y < height):
            return None
        at = (y * width + x) * 3
        return tuple(rgb[at:at + 3])

    @staticmethod
    def near(got, want, slack=40):
        return got is not None and all(abs(a - b) <= slack for a, b in zip(got, want))

    def wait_ring(self, stop, limit_s=5):
        """Whether the focus ring's colour lies along at least three of the
        four edges of `stop`'s control (its place in the meeting window)."""
        _, _, x, y, w, h = stop
        deadline = time.monotonic() + limit_s
        while True:
            image = self.grab_meeting()
            if image is not None:
                edges = [((x + 1, y + h // 2), (x + 2, y + h // 2)), ((x + w - 2, y + h // 2), (x + w - 3, y + h // 2)),
                         ((x + w // 2, y + 1), (x + w // 2, y + 2)), ((x + w // 2, y + h - 2), (x + w // 2, y + h - 3))]
                found = sum(any(self.near(self.pixel(image, *at), RING) for at in pair) for pair in edges)
                if found >= 3:
                    return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.3)

    def input_text(self, dump):
        return self.texts(dump, "textView_Msg")

    def open_menus(self, dump):
        """The object names of the menus open in `dump`."""
        return sorted({f[2] for f in dump or [] if f[0] == "A" and len(f) >= 10 and f[2] != "mainMenuBar"})

    def entry(self, dump, menu, text):
        """(enabled, checked) of the open `menu`'s entry `text`, or None."""
        f = next((f for f in dump or [] if f[0] == "A" and len(f) >= 10 and f[2] == menu and f[-1] == text), None)
        return (f[7] == "1", f[8] == "1") if f else None

    def menu_open(self, dump, name):
        return [f[-1] for f in dump or [] if f[0] == "A" and len(f) >= 10 and f[2] == name]

    def fills_screen(self, dump):
        """Whether the meeting window in `dump` is as large as the screen
        (the program finishes a full-screen change once it is, and takes
        no second F11 before)."""
        wid = self.window_named(dump, wr.MEETING_WINDOW)
        size = next(((f[-2], f[-1]) for f in dump or [] if f[0] == "W" and len(f) >= 7 and int(f[1], 0) == wid), None)
        return size is not None and " ".join(size) == self.display.run(["xdotool", "getdisplaygeometry"]).strip()


@unittest.skipUnless(BUILD and all(shutil.which(t) for t in ("Xvfb", "openbox", "xdotool", "xwd")),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class KeyboardRoadTest(unittest.TestCase):
    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvkeys-test-")
        self.road = KeyboardRoad(os.path.join(self.place, "out"))

    def tearDown(self):
        self.road.stop_all()
        wr.keep_outputs(self.road.out)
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

        # Tab goes round the meeting window. It reaches the chat input, which
        # shows it has the keyboard, and leaves it forwards without typing a
        # tab; on from there it reaches Send, the data area's, the video
        # wall's and the status bar's controls and comes round again. The
        # participant list and the chat history show a ring when they have
        # the keyboard (the list with no row chosen); the window itself is
        # no stop (it showed nothing).
        at_input = lambda st: bool(st) and st[-1] is not None and st[-1][1] == "textView_Msg"  # noqa: E731
        rings = {"textView_Msg": None, "table_AllUser": None, "textView_Chat": None}
        self.assertTrue(road.focus(dump, wr.MEETING_WINDOW))
        stops = road.tab_walk(40, at_input, rings)
        self.assertTrue(at_input(stops), f"Tab never reached the chat input: {stops}")
        road.display.type("hi")
        stops = road.tab_walk(40, at_input, rings)
        names = [st[1] if st else None for st in stops]
        self.assertNotEqual(names[0], "textView_Msg", "Tab stayed in the chat input")
        self.assertTrue(at_input(stops), f"Tab never came round to the chat input again: {names}")
        for wanted in ("btn_SendMsg", "fullScreen", "btn_VideoLocalSettings", "imgBtn_Micro", "imgBtn_Volume",
                       "table_AllUser", "textView_Chat"):
            self.assertIn(wanted, names, "not reached forwards")
        self.assertNotIn("DVNZVWndMainFrame", names, "the window itself is a stop that shows nothing")
        self.assertEqual(road.input_text(road.dump("alice")), ["hi"], "Tab typed into the chat input")
        self.assertEqual(rings, {k: True for k in rings}, "no focus ring shown")

        # The menus by their access key and by F10: Escape closes the menu
        # and gives the keyboard back to the chat input, where the letters
        # typed next go (none opens a menu).
        for keys, menu, entry in (("alt+m", MEETING_MENU, STOP_SPEAKING), ("F10", FIRST_MENU, None)):
            with self.subTest(keys):
                dump = road.dump("alice")
                self.assertEqual((road.keyboard_at(dump) or ("", ""))[1], "textView_Msg")
                road.keys(keys)
                dump, ok = road.wait_dump("alice", lambda d, m=menu: road.menu_open(d, m), 15)
                road.screenshot(f"menu-{menu}")
                self.assertTrue(ok, f"{keys} opened no menu")
                if entry:
                    self.assertIn(entry, road.menu_open(dump, menu))
                road.keys("Escape")
                dump, ok = road.wait_dump("alice", lambda d: not road.open_menus(d), 15)
                self.assertTrue(ok, f"Escape left {road.open_menus(dump)} open")
                self.assertEqual((road.keyboard_at(dump) or ("", ""))[1], "textView_Msg",
                                 "Escape did not give the keyboard back to the chat input")
                self.assertFalse([f for f in dump if f[0] == "B"], "a title still holds the keyboard")
                road.display.type("hello")
                dump, typed = road.wait_dump("alice", lambda d: road.input_text(d) == ["hihello"], 10)
                road.screenshot(f"after-escape-{menu}")
                self.assertEqual(road.open_menus(dump), [], "a letter opened a menu")
                self.assertTrue(typed, f"the chat input holds {road.input_text(dump)}")
                for _ in range(5):
                    road.keys("BackSpace")

        # The menu key on a participant row opens the row's menu under the
        # row, not at the pointer (moved to the far corner), and the row
        # shows as chosen.
        table_at = lambda st: bool(st) and st[-1] is not None and st[-1][1] == "table_AllUser"  # noqa: E731
        stops = road.tab_walk(40, table_at)
        self.assertTrue(table_at(stops), f"Tab never reached the participant list: {stops}")
        road.display.run(["xdotool", "mousemove", "1270", "790"])
        road.keys("Down")
        road.keys("Menu")
        dump, ok = road.wait_dump("alice", lambda d: road.open_menus(d), 15)
        road.screenshot("row-menu")
        self.assertTrue(ok, "the menu key opened no menu")
        meeting = road.clients["alice"].meeting
        rows = [(int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[-1]) for f in dump
                if f[0] == "R" and len(f) > 7 and f[2] == "table_AllUser"]
        image = road.grab_meeting()
        chosen = [r for r in rows if road.near(road.pixel(image, r[0] + 3, r[1] + r[3] // 2), ROW_CHOSEN)]
        self.assertEqual(len(chosen), 1, f"rows shown as chosen: {chosen} of {rows}")
        row = chosen[0]
        menu_window = next(int(f[1], 0) for f in dump if f[0] == "W" and f[3] in road.open_menus(dump))
        box = road.display.box_of(menu_window)
        origin = road.display.box_of(meeting[0])
        self.assertIsNotNone(box)
        row_x, row_y, row_w, row_h = row[0] + origin[0], row[1] + origin[1], row[2], row[3]
        self.assertTrue(row_x <= box[0] <= row_x + row_w and abs(box[1] - (row_y + row_h)) <= 12,
                        f"the row's menu at {box[:2]}, its row at {(row_x, row_y, row_w, row_h)}")
        road.keys("Escape")
        dump, ok = road.wait_dump("alice", lambda d: not road.open_menus(d), 15)
        self.assertTrue(ok, "Escape left the row's menu open")

        # The Layout menu: "1" chooses "1 Screen" at once (12 and 16 Screens
        # had the same key, and the key only moved between them).
        self.assertTrue(road.focus(dump, wr.MEETING_WINDOW))
        road.keys("alt+l")
        dump, ok = road.wait_dump("alice", lambda d: road.menu_open(d, LAYOUT_MENU), 15)
        self.assertTrue(ok, "Alt+L opened no Layout menu")
        self.assertEqual(road.entry(dump, LAYOUT_MENU, ONE_SCREEN)[0], True, "1 Screen is off")
        road.keys("1")
        dump, ok = road.wait_dump("alice", lambda d: not road.open_menus(d), 15)
        road.screenshot("layout-1")
        self.assertTrue(ok, "1 did not choose an entry of the Layout menu")
        road.keys("alt+l")
        dump, ok = road.wait_dump("alice", lambda d: road.menu_open(d, LAYOUT_MENU), 15)
        self.assertTrue(ok, "Alt+L opened no Layout menu again")
        self.assertEqual(road.entry(dump, LAYOUT_MENU, ONE_SCREEN), (True, True), "1 Screen is not the layout now")
        road.keys("Escape")
        road.wait_dump("alice", lambda d: not road.open_menus(d), 15)

        # Window > Full Screen is ticked while the window is in full screen.
        for full in (True, False):
            with self.subTest(full=full):
                road.keys("F11")
                dump, ok = road.wait_dump("alice", lambda d, f=full: road.fills_screen(d) == f, 20)
                self.assertTrue(ok, f"F11 did not take the window {'into' if full else 'out of'} full screen")
                road.keys("alt+w")
                dump, ok = road.wait_dump("alice", lambda d, f=full: (road.entry(d, WINDOW_MENU, FULL_SCREEN)
                                                                       or (None, None))[1] == f, 20)
                road.screenshot(f"window-menu-{'full' if full else 'normal'}")
                self.assertTrue(ok, f"Full Screen reads {road.entry(dump, WINDOW_MENU, FULL_SCREEN)} "
                                f"with the window {'in' if full else 'out of'} full screen")
                road.keys("Escape")
                road.wait_dump("alice", lambda d: not road.open_menus(d), 15)


if __name__ == "__main__":
    unittest.main()
