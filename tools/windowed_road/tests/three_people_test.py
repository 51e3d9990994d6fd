#!/usr/bin/env python3
"""Three people in one room through zorvex's windows: the participant
lists, their rows' icons and buttons, the row menu and the chat, each step
checked by what the three programs show (their widget pictures and the
pixels of their windows on a private Xvfb).

alice is the room's chair, bob and carol attendees. The steps build on
each other and run in their order:

  list      each list shows the three in its order: oneself first, then
            the chair before the attendee (higher right first); alice's
            row carries the chair's icon, the others the attendee's;
  request   bob asks for the floor with the tool bar's first button: his
            microphone shows as asking in every list, and he is a row of
            alice's request list;
  mute      alice gives bob the floor with his row's audio button (his
            microphone shows as speaking in every list) and takes it back
            with the same button (it shows as closed in every list);
  data      alice gives carol the data right from carol's row menu:
            carol's icon turns into the presenter's in every list and she
            moves up under each one's own row;
  chat      a line from each reaches the other two, named by its sender;
  private   bob's line to alice alone reaches her, told as said to her,
            and not carol.

  ZORVEX_ROAD_BUILD=<build folder> [ZORVEX_ROAD_KEEP=<folder>] python3 three_people_test.py

With ZORVEX_ROAD_KEEP the programs' logs, their last widget pictures and
the screenshots are copied there at the end; nothing else stays.
"""

import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import three_party as tp  # noqa: E402

# Each one's list: oneself, then by right (the chair before attendees),
# then by nickname.
ORDER = {"alice": ["Alice", "Bob", "Carol"], "bob": ["Bob", "Alice", "Carol"], "carol": ["Carol", "Alice", "Bob"]}
# Once carol holds the data right she comes right under each one's own row.
ORDER_WITH_PRESENTER = {"alice": ["Alice", "Carol", "Bob"], "bob": ["Bob", "Carol", "Alice"],
                        "carol": ["Carol", "Alice", "Bob"]}
ROLES = {"Alice": "chair", "Bob": "attender", "Carol": "attender"}
# The English text of the row menu's entry that gives the data right.
GIVE_DATA_RIGHT = "Give Data Right"


@unittest.skipUnless(tp.have_tools(), "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class ThreePeopleTest(tp.ThreePartyCase):
    prefix = "zvthree-people-"

    def names(self, rows):
        return [r[5] for r in rows]

    def test_1_each_list_shows_everyone_in_order_with_role_icons(self):
        for who in tp.PEOPLE:
            rows, ok = self.road.wait_rows(who, lambda rs: self.names(rs) == ORDER[who], 60)
            if not ok:
                self.fail_with_story(f"{who}'s list: {self.names(rows)}, wanted {ORDER[who]}")
            icons = self.road.row_colours(who, rows, tp.ICON_BOX, tp.ROLE_COLOURS)
            self.assertEqual(icons, ROLES, f"role icons in {who}'s list")

    def test_2_a_request_to_speak_shows_everywhere_and_in_the_chairs_request_list(self):
        r = self.road
        x, y, w, h = r.toolbar_item("bob", 0)
        r.raise_window("bob")
        r.click_at(r.clients["bob"].meeting[0], x + w // 2, y + h // 2)
        for who in tp.PEOPLE:
            seen, ok = r.wait_row_colour(who, "Bob", tp.AUDIO_BOX, tp.MIC_COLOURS, "asking")
            if not ok:
                self.fail_with_story(f"bob's microphone in {who}'s list shows {seen}, not asking")
        # alice's request tab: the switch's third segment (71 wide each).
        switch = next((c for c in r.widgets(r.dump("alice"), "ZVSwitchCtrl") if c[3] == 3 * 71), None)
        self.assertIsNotNone(switch, "no tab switch over alice's lists")
        r.raise_window("alice")
        r.click_at(switch[0], switch[1] + 2 * 71 + 35, switch[2] + switch[4] // 2)
        rows, ok = r.wait_rows("alice", lambda rs: "Bob" in self.names(rs), 20, table="table_ReqUser")
        # The all list again for the steps after this one.
        r.raise_window("alice")
        r.click_at(switch[0], switch[1] + 35, switch[2] + switch[4] // 2)
        r.wait_rows("alice", lambda rs: len(rs) == 3, 10)
        if not ok:
            self.fail_with_story(f"alice's request list: {self.names(rows)}, bob missing")
        self.assertEqual(self.names(rows), ["Bob"])

    def test_3_the_chair_gives_and_takes_the_floor_with_the_rows_audio_button(self):
        r = self.road
        for want in ("speaking", "closed"):
            row = next((x for x in r.rows("alice") if x[5] == "Bob"), None)
            self.assertIsNotNone(row, "bob is not in alice's list")
            r.raise_window("alice")
            r.click_at(row[0], row[1] + (tp.AUDIO_BOX[0] + tp.AUDIO_BOX[2]) // 2,
                       row[2] + (tp.AUDIO_BOX[1] + tp.AUDIO_BOX[3]) // 2)
            for who in tp.PEOPLE:
                seen, ok = r.wait_row_colour(who, "Bob", tp.AUDIO_BOX, tp.MIC_COLOURS, want)
                if not ok:
                    self.fail_with_story(f"after alice's click bob's microphone in {who}'s list shows {seen}, "
                                         f"not {want}")
        # bob asks no more: he left alice's request list with the floor.
        self.assertNotIn("Bob", self.names(r.rows("alice", table="table_ReqUser")))

    def test_4_the_chair_gives_carol_the_data_right_from_her_row_menu(self):
        r = self.road
        row = next((x for x in r.rows("alice") if x[5] == "Carol"), None)
        self.assertIsNotNone(row, "carol is not in alice's list")
        r.raise_window("alice")
        r.click_at(row[0], row[1] + 70, row[2] + 15, button=3)
        dump, ok = r.wait_dump("alice", lambda d: any(e[7] == GIVE_DATA_RIGHT for e in r.menu_entries(d)), 15)
        if not ok:
            self.fail_with_story(f"no row menu with \"{GIVE_DATA_RIGHT}\": {r.menu_entries(dump)}")
        entry = next(e for e in r.menu_entries(dump) if e[7] == GIVE_DATA_RIGHT)
        self.assertTrue(entry[5], "the chair's menu offers the data right disabled")
        self.assertFalse(entry[6], "carol's data right is checked before she has it")
        r.click_at(entry[0], entry[1] + entry[3] // 2, entry[2] + entry[4] // 2)
        for who in tp.PEOPLE:
            rows, ok = r.wait_rows(who, lambda rs: self.names(rs) == ORDER_WITH_PRESENTER[who], 30)
            if not ok:
                self.fail_with_story(f"{who}'s list after the data right: {self.names(rows)}, wanted "
                                     f"{ORDER_WITH_PRESENTER[who]}")
            seen, ok = r.wait_row_colour(who, "Carol", tp.ICON_BOX, tp.ROLE_COLOURS, "presenter", 10)
            self.assertTrue(ok, f"carol's icon in {who}'s list shows {seen}, not the presenter's")
            self.assertEqual(r.row_colours(who, [x for x in rows if x[5] != "Carol"], tp.ICON_BOX, tp.ROLE_COLOURS),
                             {n: ROLES[n] for n in ROLES if n != "Carol"}, f"the others' icons in {who}'s list")

    def assert_said(self, who, sender, receiver, line):
        """`who`'s history holds `line` headed "<sender> to <receiver>
        said:" (the words set apart by blanks)."""
        history = self.road.chat_history(who)
        self.assertRegex(history, rf"(^|\s){sender}\s+to\s+{receiver}\s+said:\s+{re.escape(line)}",
                         f"{who}'s chat history")

    def heard(self, who, line, limit_s=30):
        _, ok = self.road.wait_dump(who, lambda d: line in self.road.chat_history(who, d), limit_s)
        return ok

    def test_5_a_chat_line_from_each_reaches_the_other_two_named_by_its_sender(self):
        r = self.road
        stamp = time.strftime("%H%M%S")
        lines = {who: f"{who} says hello at {stamp}" for who in tp.PEOPLE}
        for who in tp.PEOPLE:
            trouble = r.send_chat(who, lines[who], to="Everyone")
            self.assertIsNone(trouble, f"{who} could not send: {trouble}")
            for reader in tp.PEOPLE:
                if reader == who:
                    continue
                if not self.heard(reader, lines[who]):
                    self.fail_with_story(f"\"{lines[who]}\" NOT in {reader}'s chat history")
                self.assert_said(reader, tp.NICK[who], "Everyone", lines[who])
            # The sender's own history tells it as said by "Me".
            self.assert_said(who, "Me", "Everyone", lines[who])

    def test_6_a_private_line_reaches_only_its_addressee(self):
        r = self.road
        line = f"for alice only at {time.strftime('%H%M%S')}"
        trouble = r.send_chat("bob", line, to="Alice")
        self.assertIsNone(trouble, f"bob could not send privately: {trouble}")
        if not self.heard("alice", line):
            self.fail_with_story(f"bob's private \"{line}\" NOT in alice's chat history")
        self.assert_said("alice", "Bob", "Me", line)
        self.assert_said("bob", "Me", "Alice", line)
        # A line to everyone sent after it reaches carol: once it has, the
        # private one would have come before it.
        after = f"after the private line at {time.strftime('%H%M%S')}"
        self.assertIsNone(r.send_chat("bob", after, to="Everyone"))
        self.assertTrue(self.heard("carol", after), "bob's public line after the private one missed carol")
        self.assertNotIn(line, r.chat_history("carol"))


if __name__ == "__main__":
    unittest.main()
