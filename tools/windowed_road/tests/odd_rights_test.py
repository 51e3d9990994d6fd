#!/usr/bin/env python3
"""Participants whose right is none the client knows, in a meeting of three
through zorvex's windows and the loopback service: the service lets bob in
with the right -7 and carol with 300 (alice stays the room's chair). They
come one after the other, so their rights arrive every way a right reaches
a program: in its own login reply, in the room's user list at entry (carol
finds bob there), in the join notice to those already in (alice sees bob
come, alice and bob see carol), and again when bob's program starts anew
(alice and carol knew him already).

Every program's chat and participant list agree: whoever the chat announced
as having joined is a row of the list.

  ZORVEX_ROAD_BUILD=<build folder> python3 odd_rights_test.py
"""

import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import three_party as tp  # noqa: E402

# The users' ids in the service's demo file, and the rights they enter with.
RIGHTS = {1002: -7, 1003: 300}

# The chat's lines for an arrival and a departure (the English texts of
# the string table; the road's picture of the widgets leaves out the
# isolates around the nickname). A line ends with its time in brackets: a
# name never runs over one.
JOINED = re.compile(r"Participant ([^\[]+?) joined the meeting\.")
LEFT = re.compile(r"Participant ([^\[]+?) left the meeting\.")
WAIT_S = 60


class OddRightsParty(tp.ThreeParty):
    def service_switches(self):
        switches = []
        for user, right in RIGHTS.items():
            switches += ["--member-right", f"{user}:{right}"]
        return switches

    def alive(self, who):
        c = self.clients[who]
        if c.proc.poll() is not None:
            last = (c.output().strip().splitlines() or ["(nothing)"])[-1]
            raise tp.road.RoadError(f"{who}'s zorvex ended with status {c.proc.returncode} ({last})")

    def enter(self, who):
        """Starts `who`'s program and waits for its meeting window."""
        c = self.clients[who]
        c.meeting = None
        self.start_client(who)
        deadline = time.monotonic() + WAIT_S
        while c.meeting is None:
            self.alive(who)
            if time.monotonic() > deadline:
                raise tp.road.RoadError(f"no meeting window of {who} within {WAIT_S} s")
            # Asked for its widgets only once it shows a window: before, the
            # signal that asks could reach it ahead of its handler.
            wins = self.display.windows(c.proc.pid)
            if wins:
                c.meeting = self.meeting_window(who, wins)
            time.sleep(0.2)

    def begin(self):
        """One after the other, each once the ones before list it."""
        for program in (self.server, self.zorvex):
            if not os.access(program, os.X_OK):
                raise tp.road.RoadError(f"{program} is not built")
        self.dumps = True
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = tp.road.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for index, who in enumerate(tp.PEOPLE):
            self.enter(who)
            for earlier in tp.PEOPLE[:index + 1]:
                nick = tp.NICK[who]
                _, ok = self.wait_rows(earlier, lambda rs, n=nick: n in [r[5] for r in rs], WAIT_S)
                if not ok:
                    raise tp.road.RoadError(f"{earlier}'s list does not show {nick}")

    def chat_lines(self, who, pattern, dump=None):
        return set(pattern.findall(self.chat_history(who, dump)))


@unittest.skipUnless(tp.have_tools(), "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")
class OddRightsTest(tp.ThreePartyCase):
    prefix = "zvodd-rights-"
    steps_depend = True

    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.place = tempfile.mkdtemp(prefix=cls.prefix)
        cls.road = OddRightsParty(os.path.join(cls.place, "out"))
        cls.broken = None
        try:
            cls.road.begin()
        except tp.road.RoadError as e:
            cls.broken = f"the three did not meet: {e}\n{cls.road.story()}"

    def assert_announced_are_listed(self, who, arrivals):
        """`who`'s chat announced `arrivals` (at least), and everyone it
        announced is a row of her list."""
        r = self.road
        dump, ok = r.wait_dump(who, lambda d: arrivals <= r.chat_lines(who, JOINED, d), WAIT_S)
        announced = r.chat_lines(who, JOINED, dump)
        if not ok:
            self.fail_with_story(f"{who}'s chat announced {sorted(announced)}, not {sorted(arrivals)}")
        rows, ok = r.wait_rows(who, lambda rs: announced <= {x[5] for x in rs}, 10)
        if not ok:
            self.fail_with_story(f"{who}'s chat announced {sorted(announced)}, her list holds "
                                 f"{[x[5] for x in rows]}")

    def test_1_each_arrival_is_announced_and_listed(self):
        self.road.screenshot("arrivals")
        for who, arrivals in (("alice", {"Bob", "Carol"}), ("bob", {"Carol"})):
            self.assert_announced_are_listed(who, arrivals)
        # carol found the two in the room: listed, with no announcement.
        rows, ok = self.road.wait_rows("carol", lambda rs: sorted(x[5] for x in rs) == sorted(tp.NICK.values()))
        if not ok:
            self.fail_with_story(f"carol's list: {[x[5] for x in rows]}")

    def test_2_a_participant_known_before_is_listed_again_when_he_comes_back(self):
        r = self.road
        bob = r.clients["bob"]
        bob.proc.terminate()
        bob.proc.wait(30)
        bob.proc = None  # gone on purpose
        for who in ("alice", "carol"):
            _, ok = r.wait_dump(who, lambda d, w=who: "Bob" in r.chat_lines(w, LEFT, d), WAIT_S)
            if not ok:
                self.fail_with_story(f"{who}'s chat did not tell that bob left")
        # Counted from here: the announcements of his coming back.
        before = {who: r.chat_history(who).count("Bob") for who in ("alice", "carol")}
        r.enter("bob")
        for who in ("alice", "carol"):
            _, ok = r.wait_dump(who, lambda d, w=who: r.chat_history(w, d).count("Bob") > before[w], WAIT_S)
            if not ok:
                self.fail_with_story(f"{who}'s chat did not announce bob's return")
            self.assert_announced_are_listed(who, {"Bob"})
        r.screenshot("return")


if __name__ == "__main__":
    unittest.main()
