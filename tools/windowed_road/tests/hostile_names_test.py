#!/usr/bin/env python3
"""A participant with a hostile nickname in a meeting of three through
zorvex's windows and the loopback service: carol's nick is markup that
would make Qt read /dev/zero for a picture, with a bold tag and a
right-to-left override. alice and bob list her with her nick as plain text
(the override taken out), hovering her row shows its tooltip, and their
programs go on answering with their memory in bounds (a rich-text tooltip
read /dev/zero until the machine ran out of memory).

  ZORVEX_ROAD_BUILD=<build folder> python3 hostile_names_test.py
"""

import os
import sys
import unittest
import urllib.parse
import xml.sax.saxutils

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import three_party as tp  # noqa: E402

HOSTILE = '<img src="file:///dev/zero">zero/<b>\u202eRTL gnp.exe'


# The nick as a row shows it: every character read as plain text, the
# override taken out, and its last slash a blank (the client writes a
# "family/given" name with a space); every other slash stays, however often
# her states change.
SHOWN = '<img src="file:///dev/zero">zero <b>RTL gnp.exe'


def literal(shown):
    """Whether a row's text is the nick read as plain text."""
    return shown == SHOWN

# A program that read /dev/zero for the tooltip's picture grew past this
# within seconds.
MEMORY_LIMIT_KB = 3 * 1024 * 1024


class HostileParty(tp.ThreeParty):
    def demo_with_chair(self):
        # The service names each user from its own file: carol's nick there.
        with open(super().demo_with_chair(), encoding="utf-8") as f:
            text = f.read()
        attribute = xml.sax.saxutils.quoteattr(HOSTILE)
        changed = text.replace('nick="Carol"', f"nick={attribute}")
        if changed == text:
            raise tp.road.RoadError("the service's file names no Carol to change")
        path = os.path.join(self.tmp, "hostile-demo.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(changed)
        return path

    def link(self, who):
        nick = HOSTILE if who == "carol" else tp.NICK[who]
        return (f"zorvex://userType(1)userName({who})userPwd({who}-pw)roomID({tp.ROOM})roomPwd({tp.ROOM_PASSWORD})"
                f"nickName({urllib.parse.quote(nick, safe='')})svrAddress(127.0.0.1)svrPort({self.front})")


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


@unittest.skipUnless(tp.have_tools(), "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class HostileNamesTest(tp.ThreePartyCase):
    prefix = "zvhostile-names-"

    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.place = tempfile.mkdtemp(prefix=cls.prefix)
        cls.road = HostileParty(os.path.join(cls.place, "out"))
        cls.broken = None
        try:
            cls.road.begin()
        except tp.road.RoadError as e:
            cls.broken = f"the three did not meet: {e}\n{cls.road.story()}"

    def test_the_others_list_the_nick_as_plain_text_and_its_tooltip_loads_nothing(self):
        for who in ("alice", "bob"):
            rows, ok = self.road.wait_rows(who, lambda rows: any(literal(r[5]) for r in rows))
            if not ok:
                self.fail_with_story(f"{who}'s list does not show carol's nick as plain text: {[r[5] for r in rows]}")
            row = next(r for r in rows if literal(r[5]))
            # Hover her row until its tooltip shows (the program builds the
            # tooltip's document then), and away again.
            self.road.raise_window(who)
            self.road.display.run(["xdotool", "mousemove", "--window", str(row[0]), str(row[1] + row[3] // 2),
                                   str(row[2] + row[4] // 2)])
            _, shown = self.road.wait_dump(who, lambda d: any(f[0] == "W" and len(f) > 2 and f[2] == "QTipLabel"
                                                              for f in d), 20)
            if not shown:
                self.fail_with_story(f"{who}'s program showed no tooltip over carol's row (or stopped answering)")
            self.road.display.run(["xdotool", "mousemove", "--window", str(row[0]), "1", "1"])
            # The program still answers, and did not read the endless file.
            if self.road.dump(who) is None:
                self.fail_with_story(f"{who}'s program stopped answering after the hover")
            pid = self.road.clients[who].proc.pid
            kb = resident_kb(pid)
            self.assertLess(kb, MEMORY_LIMIT_KB, f"{who}'s program holds {kb} kB after the hover")


if __name__ == "__main__":
    unittest.main()
