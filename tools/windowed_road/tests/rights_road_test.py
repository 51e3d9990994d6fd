#!/usr/bin/env python3
"""The chair's rights through two real zorvex programs: alice (the room's
chair) and bob in room 101 on a private Xvfb with openbox, driven with
XTest, each step checked by what the other program's windows then show
(their own picture of their widgets and their screenshots):

  rights   alice lets bob speak and gives him the data right from her
           participant list's menu: bob's tool bar offers to stop speaking
           and to release the data; she takes both back: it offers to ask
           for them again;
  layout   alice, holding the data right, picks the four-video layout in
           her layout window: bob's window changes from three columns to
           the left-right arrangement with the video wall on the right;
  record   bob records from his tool bar and stops: an MP4 file with video
           and audio turns up in his home;
  kick     alice removes bob from the meeting: bob is told who did, and his
           alert's button takes him from his meeting window back to the
           room list; alice's list no longer holds him.

  ZORVEX_ROAD_BUILD=<build folder> python3 rights_road_test.py
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import windowed_road as wr  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
# The English texts of the string table this road reads.
TEXTS = {
    "let_speak": "Let Speak",
    "give_data": "Give Data Right",
    "remove": "Remove from Meeting",
    "ask_speak": "Request to Speak",
    "stop_speak": "Stop Speaking",
    "ask_data": "Request Data",
    "release_data": "Release Data",
    "kicked": "removed you from the meeting",
}
# The roles a status bar names.
ROLES = ("Chair", "Attendee", "Listener")
LCR = "DVNZVViewMeetingLayoutForLCR"
LR = "DVNZVViewMeetingLayoutForLR"
WAIT_S = 30


class RightsRoad(wr.WindowedRoad):
    """The windowed road's programs and display, driven step by step."""

    def __init__(self, out):
        super().__init__(BUILD, out, 20, True, True)
        self.dumps = True

    def open(self):
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for who in wr.PEOPLE:
            self.start_client(who)
        self.wait_windows()

    def tool_texts(self, dump, who):
        """The texts of `who`'s tool bar items, left to right."""
        wid = self.clients[who].meeting[0]
        items = []
        for f in dump or []:
            if self.is_tool_item(f) and len(f) >= 9 and int(f[1], 0) == wid:
                items.append((int(f[4]), f[8]))
        return [text for _, text in sorted(items)]

    def menu_on_row(self, who, nick, entry):
        """Right-clicks `nick`'s row in `who`'s participant list and picks
        the menu's entry `entry`; False when the row or the entry is not
        there."""
        self.raise_window(who)
        dump = self.dump(who)
        row = next((f for f in dump or [] if f[0] == "R" and len(f) > 7 and f[2] == "table_AllUser"
                    and nick in f[-1]), None)
        if row is None:
            return False
        self.display.run(["xdotool", "mousemove", "--window", row[1], str(int(row[3]) + 40),
                          str(int(row[4]) + int(row[6]) // 2), "click", "3"])
        # An open menu's entries: A <window> <menu> <x> <y> <w> <h> <enabled>
        # <checked> <text>.
        def entry_of(d):
            return next((f for f in d or [] if f[0] == "A" and len(f) >= 10 and f[-1] == entry and f[7] == "1"),
                        None)
        dump, shown = self.wait_dump(who, lambda d: entry_of(d) is not None, 10)
        action = entry_of(dump)
        if not shown or action is None:
            self.display.key("Escape")
            return False
        self.display.click(int(action[1], 0), int(action[3]) + int(action[5]) // 2,
                           int(action[4]) + int(action[6]) // 2)
        return True

    def wait_tools(self, who, index, text):
        dump, ok = self.wait_dump(who, lambda d: len(self.tool_texts(d, who)) > index
                                  and self.tool_texts(d, who)[index] == text, WAIT_S)
        return ok, self.tool_texts(dump, who)

    def role(self, who, dump=None):
        """The role `who`'s status bar shows (the labels along the meeting
        window's bottom), in `dump` or a fresh one."""
        dump = self.dump(who) if dump is None else dump
        wid = self.clients[who].meeting[0]
        window = next((f for f in dump or [] if f[0] == "W" and len(f) >= 7 and int(f[1], 0) == wid), None)
        if window is None:
            return []
        bottom = [f for f in dump if f[0] == "C" and len(f) > 8 and f[2] == "QLabel" and int(f[1], 0) == wid
                  and int(f[5]) >= int(window[6]) - 30]
        return [f[-1] for f in bottom if f[-1] in ROLES]

    @staticmethod
    def shown(dump, name):
        return any(f[0] == "C" and len(f) > 3 and f[3] == name for f in dump or [])


@unittest.skipUnless(BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool"),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox and xdotool")
class RightsRoadTest(unittest.TestCase):
    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvrights-test-")
        self.road = RightsRoad(os.path.join(self.place, "out"))

    def tearDown(self):
        self.road.stop_all()
        wr.keep_outputs(self.road.out)
        shutil.rmtree(self.place, ignore_errors=True)

    def logs(self):
        return wr.log_tails(self.road.out, ("alice.log", "bob.log"), 30)

    def test_the_chair_gives_takes_arranges_and_removes(self):
        road = self.road
        road.open()
        self.assertTrue(road.step_enter(), self.logs())
        self.assertTrue(road.step_people(), self.logs())
        # Each status bar names its own program's role: alice is the room's
        # chair, bob an attendee.
        for who, role in (("alice", "Chair"), ("bob", "Attendee")):
            dump, ok = road.wait_dump(who, lambda d, w=who, r=role: road.role(w, d) == [r], WAIT_S)
            self.assertTrue(ok, f"{who}'s status bar names {road.role(who, dump)}")

        # rights: each given and taken back shows in bob's tool bar.
        for entry, index, given, taken in (("let_speak", 0, "stop_speak", "ask_speak"),
                                           ("give_data", 1, "release_data", "ask_data")):
            with self.subTest(entry):
                ok, tools = road.wait_tools("bob", index, TEXTS[taken])
                self.assertTrue(ok, f"bob's tool bar before: {tools}")
                self.assertTrue(road.menu_on_row("alice", "Bob", TEXTS[entry]), f"no {TEXTS[entry]} for bob")
                ok, tools = road.wait_tools("bob", index, TEXTS[given])
                road.screenshot(f"{entry}-given")
                self.assertTrue(ok, f"bob's tool bar after {TEXTS[entry]}: {tools}\n" + self.logs())
                self.assertTrue(road.menu_on_row("alice", "Bob", TEXTS[entry]), f"no {TEXTS[entry]} for bob")
                ok, tools = road.wait_tools("bob", index, TEXTS[taken])
                self.assertTrue(ok, f"bob's tool bar after it was taken: {tools}\n" + self.logs())

        self.assertEqual(road.role("bob"), ["Attendee"], "the data right and the floor are not the chair")
        # layout: alice, with the data right, picks four videos; bob's
        # window follows from three columns to two.
        dump, ok = road.wait_dump("bob", lambda d: road.shown(d, LCR) and not road.shown(d, LR), WAIT_S)
        self.assertTrue(ok, "bob's window does not start in three columns")
        road.take_data_right()
        ok, tools = road.wait_tools("alice", 1, TEXTS["release_data"])
        self.assertTrue(ok, f"alice holds no data right: {tools}")
        road.raise_window("alice")
        x, y, w, h = road.toolbar_item("alice", -1)  # the Layout item, the last
        road.display.click(road.clients["alice"].meeting[0], x + w // 2, y + h // 2)
        dump, ok = road.wait_dump("alice", lambda d: road.control(d, "tarno-img-layout-itembtn-4") is not None,
                                  WAIT_S)
        self.assertTrue(ok, "alice's layout window did not open")
        road.click_control(road.control(dump, "tarno-img-layout-itembtn-4"))
        dump, ok = road.wait_dump("bob", lambda d: road.shown(d, LR) and not road.shown(d, LCR), WAIT_S)
        road.screenshot("layout")
        self.assertTrue(ok, "bob's window did not follow alice's layout\n" + self.logs())

        # record: bob records and stops.
        self.assertTrue(road.step_record(), self.logs())

        # kick: bob is told and goes back to the room list.
        self.assertTrue(road.menu_on_row("alice", "Bob", TEXTS["remove"]), "no Remove for bob")
        dump, ok = road.wait_dump("bob", lambda d: any(TEXTS["kicked"] in t for t in road.texts(d)), WAIT_S)
        road.screenshot("kicked")
        self.assertTrue(ok, "bob was not told\n" + self.logs())
        self.assertTrue(any("Alice" in t for t in road.texts(dump) if TEXTS["kicked"] in t), road.texts(dump))
        alert = road.window_named(dump, "AlertMsg")
        self.assertIsNotNone(alert)
        button = road.buttons(dump, alert)[-1]
        # The recording's own dialog (its file is complete) can come up
        # after the alert and lie over its button: the alert is brought to
        # the front first, as a person would, so the click lands on it.
        road.display.activate(alert)
        road.display.click(alert, button[0] + button[2] // 2, button[1] + button[3] // 2)
        # His meeting window closes and he is back at the room list (he came
        # in by a launch link: the link's server is the one logged in to
        # again), which lists the rooms, room 101's "Lobby" among them.
        bob = road.clients["bob"]

        def room_list(d):
            wid = road.window_named(d, "DVNZVWndSelectRoom")
            return wid is not None and road.window_named(d, wr.MEETING_WINDOW) is None and any(
                f[0] == "R" and len(f) > 7 and int(f[1], 0) == wid and "Lobby" in f[-1] for f in d)

        dump, ok = road.wait_dump("bob", room_list, WAIT_S, check=False)
        road.screenshot("after-kick")
        self.assertIsNone(bob.proc.poll(), "bob's program ended after the alert\n" + self.logs())
        self.assertTrue(ok, "bob is not back at the room list: "
                        + str([f[:4] for f in dump or [] if f[0] == "W"]) + "\n" + self.logs())
        dump, ok = road.wait_dump("alice", lambda d: not any("Bob" in t for t in road.texts(d, "table_AllUser")),
                                  WAIT_S)
        self.assertTrue(ok, f"alice's list still holds bob: {road.texts(dump, 'table_AllUser')}")


if __name__ == "__main__":
    unittest.main()
