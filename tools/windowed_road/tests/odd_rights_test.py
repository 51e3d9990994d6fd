#!/usr/bin/env python3
"""Participants whose right is none the client knows, in a meeting of three
through zorvex's windows and the loopback service: the service lets bob in
with the right -7 and carol with 300 (alice stays the room's chair). They
come one after the other, so their rights arrive every way a right reaches
a program: in its own login reply, in the room's user list at entry (carol
finds bob there), in the join notice to those already in (alice sees bob
come, alice and bob see carol), and again when bob's program starts anew
(alice and carol knew him already).

Two headless clients then come and go: dave as a terminal the participant
list never shows (type 16, as his product file states it; his right -7
too) and erin as an ordinary one after him. The programs list and announce
erin, and dave neither.

Every program's chat and participant list agree: whoever the chat announced
as having joined (and not as having left since) is a row of the list.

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
RIGHTS = {1002: -7, 1003: 300, 1004: -7}
# Headless users the road adds to the demo file: (name, id, nick).
HEADLESS = (("dave", 1004, "Dave"), ("erin", 1005, "Erin"))
# The terminal type the participant list never shows.
NEVER_LISTED = 16

# The chat's lines for an arrival and a departure (the English texts of
# the string table; the road's picture of the widgets leaves out the
# isolates around the nickname). A line ends with its time in brackets: a
# name never runs over one.
JOINED = re.compile(r"Participant ([^\[]+?) joined the meeting\.")
LEFT = re.compile(r"Participant ([^\[]+?) left the meeting\.")
CAME_OR_WENT = re.compile(r"Participant ([^\[]+?) (joined|left) the meeting\.")
WAIT_S = 60


class OddRightsParty(tp.ThreeParty):
    def service_switches(self):
        switches = []
        for user, right in RIGHTS.items():
            switches += ["--member-right", f"{user}:{right}"]
        return switches

    def demo_with_chair(self):
        # Room 102 names alice as its chair already; the headless users join.
        with open(super().demo_with_chair(), encoding="utf-8") as f:
            text = f.read()
        users = "".join(f'<user name="{name}" password="{name}-pw" id="{uid}" nick="{nick}"/>'
                        for name, uid, nick in HEADLESS)
        changed = text.replace("<room ", users + "<room ", 1)
        if changed == text:
            raise tp.road.RoadError("the service's file names no room")
        path = os.path.join(self.tmp, "odd-rights-demo.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(changed)
        return path

    def start_headless(self, name, stay_ms, terminal=None):
        """`name` enters room 102 with the headless client for `stay_ms`; with
        `terminal`, as a terminal of that type (its product file says so)."""
        client = os.path.join(self.build, "tools/core_client/zorvex_core_client")
        data = os.path.join(self.tmp, f"{name}-data")
        os.makedirs(data, exist_ok=True)
        args = [client, "--front", f"TCP:127.0.0.1:{self.front};", "--user", name, "--password", f"{name}-pw",
                "--room", str(tp.ROOM), "--room-password", tp.ROOM_PASSWORD, "--reply-timeout", "20000",
                "--stay", str(stay_ms)]
        if terminal is not None:
            product = os.path.join(self.tmp, f"{name}-product.xml")
            with open(product, "w") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n<root><Version>1.0.0.0</Version>'
                        f"<ProductID>ZC</ProductID><ProductName>zorvex</ProductName><TerminalType>{terminal}"
                        "</TerminalType><FrontSrvAppID>20</FrontSrvAppID><RoomAppID>11</RoomAppID>"
                        "<EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio></root>")
            args += ["--product", product]
        return self.start(args, os.path.join(self.out, f"{name}.log"), dict(os.environ, ZORVEX_DATA_DIR=data))

    def wait_service_log(self, text, limit_s):
        deadline = time.monotonic() + limit_s
        path = os.path.join(self.out, "service.log")
        while time.monotonic() < deadline:
            with open(path, errors="replace") as f:
                if text in f.read():
                    return True
            time.sleep(0.2)
        return False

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

    def chat_present(self, who, dump=None):
        """Whom `who`'s chat told of as having joined and not left since."""
        present = set()
        for nick, how in CAME_OR_WENT.findall(self.chat_history(who, dump)):
            (present.add if how == "joined" else present.discard)(nick)
        return present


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
        tells is in (announced, not gone since) is a row of her list."""
        r = self.road
        dump, ok = r.wait_dump(who, lambda d: arrivals <= r.chat_present(who, d), WAIT_S)
        present = r.chat_present(who, dump)
        if not ok:
            self.fail_with_story(f"{who}'s chat tells {sorted(present)} are in, not {sorted(arrivals)}")
        rows, ok = r.wait_rows(who, lambda rs: present <= {x[5] for x in rs}, 10)
        if not ok:
            self.fail_with_story(f"{who}'s chat tells {sorted(present)} are in, her list holds "
                                 f"{[x[5] for x in rows]}")

    def test_1_each_arrival_is_announced_and_listed(self):
        self.road.screenshot("arrivals")
        for who, arrivals in (("alice", {"Bob", "Carol"}), ("bob", {"Carol"})):
            self.assert_announced_are_listed(who, arrivals)
        # carol found the two in the room: listed, with no announcement.
        rows, ok = self.road.wait_rows("carol", lambda rs: sorted(x[5] for x in rs) == sorted(tp.NICK.values()))
        if not ok:
            self.fail_with_story(f"carol's list: {[x[5] for x in rows]}")

    def test_2_a_terminal_the_list_never_shows_is_not_announced(self):
        r = self.road
        procs = [r.start_headless("dave", 8000, terminal=NEVER_LISTED)]
        try:
            # erin comes after dave and leaves after him: once the chats tell
            # of her, they were told of him before.
            if not r.wait_service_log("user 1004 entered room", WAIT_S):
                self.fail_with_story("dave did not enter the room (dave.log tells why)")
            procs.append(r.start_headless("erin", 12000))
            for who in tp.PEOPLE:
                self.assert_announced_are_listed(who, {"Erin"})
            r.screenshot("headless")
            for who in tp.PEOPLE:
                listed = [x[5] for x in r.rows(who)]
                self.assertNotIn("Dave", listed, f"{who}'s list")
                self.assertNotIn("Dave", r.chat_history(who), f"{who}'s chat")
            for proc in procs:
                self.assertEqual(proc.wait(60), 0, "a headless client's road failed (its log tells)")
            for who in tp.PEOPLE:
                _, ok = r.wait_dump(who, lambda d, w=who: "Erin" in r.chat_lines(w, LEFT, d), WAIT_S)
                if not ok:
                    self.fail_with_story(f"{who}'s chat did not tell that erin left")
                self.assertNotIn("Dave", r.chat_history(who), f"{who}'s chat")
        finally:
            for proc in procs:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

    def test_3_a_participant_known_before_is_listed_again_when_he_comes_back(self):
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
