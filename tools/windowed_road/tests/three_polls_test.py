#!/usr/bin/env python3
"""A poll among three through zorvex's windows, checked by what the three
programs show and by the file the chair exports:

  ask      alice (the chair, with the data right) writes a poll of two
           questions in her editor (the first single choice, the second
           multiple choice with three options), chooses bob and carol as
           its voters and starts it;
  answer   bob and carol get it in their data areas; bob answers both
           questions, carol only the first;
  count    alice's poll counts each answer as it arrives and stops itself
           once both answered (its count-down stands at 0);
  export   alice stops it and exports it: the file in her Documents
           folder is valid UTF-8 and equals, byte for byte, the text the
           test builds from the votes.

  ZORVEX_ROAD_BUILD=<build folder> [ZORVEX_ROAD_KEEP=<folder>] python3 three_polls_test.py

With ZORVEX_ROAD_KEEP the programs' logs, their last widget pictures and
the screenshots are copied there at the end; nothing else stays.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import three_party as tp  # noqa: E402

# The English texts the poll windows show.
START = "Start poll"
VOTE = "Vote"
STOP = "Stop poll"
EXPORT = "Export results"
MULTIPLE = "Multiple choice"
GIVE_DATA_RIGHT = "Give Data Right"
COUNTS = re.compile(r"(\d+) asked, (\d+) voted, (\d+) abstained")
TIME_LEFT = re.compile(r"(\d+) min, (\d+) s left")
NAMED = {"Named voting": True, "Anonymous voting": False}

STAMP = time.strftime("%H%M%S")
TOPIC = f"Lunch {STAMP}"
DESCRIPTION = "where and what"
QUESTIONS = [("Where?", ["canteen", "park"]), ("What?", ["soup", "bread", "fruit"])]
# Each voter's ticks per question (option indexes); carol leaves the
# second question unanswered.
VOTES = {"bob": [[1], [0, 2]], "carol": [[0], []]}


def golden(topic, desc, minutes, named, questions, votes):
    """The export's text as the votes make it: per option its count and
    its share of the votes received."""
    voted = len(votes)
    text = f"主题：{topic}\n描述：{desc}\n投票时长：{minutes}分钟\n记名投票：{'是' if named else '否'}\n\n"
    for q, (content, options) in enumerate(questions):
        kind = "单选" if q == 0 else "多选"
        text += f"投票内容：{content}\n选项类型：{kind}\n投票选项：\t\t票数：\t\t百分比：\n"
        for o, option in enumerate(options):
            count = sum(1 for ticks in votes.values() if o in ticks[q])
            share = count / voted * 100 if count else 0.0
            text += f"{chr(ord('A') + o)}.{option}\t\t{count}\t\t{share:.0f}%\n"
        text += "\n"
    return text.encode("utf-8")


@unittest.skipUnless(tp.have_tools() and shutil.which("iconv"), "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool, "
                     "xwd and iconv")
class ThreePollsTest(tp.ThreePartyCase):
    prefix = "zvthree-polls-"
    steps_depend = True

    @classmethod
    def setUpClass(cls):
        cls.shown = {}
        super().setUpClass()

    def mine(self, who, controls):
        wid = self.road.clients[who].meeting[0]
        return sorted((c for c in controls if c[0] == wid), key=lambda c: (c[2], c[1]))

    @staticmethod
    def box_beside(boxes, label):
        """The check box left of `label` on its line, or None."""
        middle = label[2] + label[4] // 2
        return next((b for b in boxes if b[1] < label[1] and abs(b[2] + b[4] // 2 - middle) < 8), None)

    def texts_of(self, dump):
        return [c[5] for c in self.road.widgets(dump)]

    def test_1_alice_asks_bob_and_carol_two_questions(self):
        r = self.road
        # The chair gives herself the data right from her own row's menu.
        row = next((x for x in r.rows("alice") if x[5] == "Alice"), None)
        self.assertIsNotNone(row, "alice is not in her list")
        r.raise_window("alice")
        r.click_at(row[0], row[1] + 70, row[2] + 15, button=3)
        dump, ok = r.wait_dump("alice", lambda d: any(e[7] == GIVE_DATA_RIGHT for e in r.menu_entries(d)), 15)
        if not ok:
            self.fail_with_story("alice's own row menu has no entry giving the data right")
        entry = next(e for e in r.menu_entries(dump) if e[7] == GIVE_DATA_RIGHT)
        r.click_at(entry[0], entry[1] + entry[3] // 2, entry[2] + entry[4] // 2)
        seen, ok = r.wait_row_colour("alice", "Alice", tp.ICON_BOX, tp.ROLE_COLOURS, "presenter")
        if not ok:
            self.fail_with_story(f"alice's icon shows {seen} after she took the data right")

        # The tool bar's Poll button opens the editor in her data area.
        x, y, w, h = r.toolbar_item("alice", 4)
        r.raise_window("alice")
        r.click_at(r.clients["alice"].meeting[0], x + w // 2, y + h // 2)
        dump, ok = r.wait_dump("alice", lambda d: r.control(d, text=START) is not None, 20)
        if not ok:
            self.fail_with_story("the Poll button opened no poll editor")
        (q1, opts1), (q2, opts2) = QUESTIONS
        self.assertEqual(r.fill_empty_fields("alice", [TOPIC, DESCRIPTION, q1, *opts1]), 5)
        # A second question (the upper "+" of the first question's cell),
        # then a third option on it (the lowest "+").
        plus = [c for c in self.mine("alice", r.widgets(r.dump("alice"), "QPushButton")) if c[5] == "+"]
        r.click_control(plus[0])
        dump, ok = r.wait_dump("alice", lambda d: len(
            [c for c in r.widgets(d, "QRadioButton") if c[5] == MULTIPLE]) == 2, 10)
        self.assertTrue(ok, "the editor did not add a second question")
        plus = [c for c in self.mine("alice", r.widgets(dump, "QPushButton")) if c[5] == "+"]
        r.click_control(plus[-1])
        r.wait_dump("alice", lambda d: len([c for c in self.mine("alice", r.widgets(d, "QLineEdit"))
                                            if not c[5]]) == 4, 10)
        self.assertEqual(r.fill_empty_fields("alice", [q2, *opts2]), 4)
        multiple = [c for c in self.mine("alice", r.widgets(r.dump("alice"), "QRadioButton")) if c[5] == MULTIPLE]
        r.click_control(multiple[1])
        r.screenshot("poll-edited")
        r.click_control(r.control(r.dump("alice"), text=START))

        # The voters' window: bob and carol chosen, anybody else not.
        wid = r.clients["alice"].meeting[0]
        dump, ok = r.wait_dump("alice", lambda d: any(c[0] != wid for c in r.widgets(d, "QCheckBox")), 15)
        if not ok:
            self.fail_with_story("no voters' window after Start poll")
        voters_wid = next(c[0] for c in r.widgets(dump, "QCheckBox") if c[0] != wid)
        names = [c for c in r.widgets(dump, "QLabel") if c[0] == voters_wid and c[5] in tp.NICK.values()]
        boxes = [c for c in r.widgets(dump, "QCheckBox") if c[0] == voters_wid]
        listed = sorted(n[5] for n in names)
        self.assertIn("Bob", listed)
        self.assertIn("Carol", listed)
        for name in names:
            if name[5] in ("Bob", "Carol"):
                continue
            # Everybody is chosen as the window opens: the others are
            # taken out again with their row's box.
            box = self.box_beside(boxes, name)
            self.assertIsNotNone(box, f"no box in {name[5]}'s row of the voters' window")
            r.click_control(box)
        # A named poll, a minute longer than offered.
        named = next((c for c in r.widgets(dump, "QLabel") if c[0] == voters_wid and c[5] == "Named voting"), None)
        self.assertIsNotNone(named, "the voters' window offers no named voting")
        named_box = self.box_beside(boxes, named)
        self.assertIsNotNone(named_box, "no box beside \"Named voting\"")
        r.click_control(named_box)
        fields = [c for c in r.widgets(dump, "QLineEdit") if c[0] == voters_wid]
        self.assertEqual(len(fields), 1, "the voters' window shows no duration")
        offered = int(fields[0][5])
        longer = next((c for c in r.widgets(dump, "QPushButton") if c[0] == voters_wid and c[5] == "+"), None)
        r.click_control(longer)
        dump, ok = r.wait_dump("alice", lambda d: any(
            c[0] == voters_wid and c[5] == str(offered + 1) for c in r.widgets(d, "QLineEdit")), 10)
        self.assertTrue(ok, f"the duration did not grow from {offered}")
        r.screenshot("poll-voters")
        ok_button = next((c for c in r.widgets(dump, "QPushButton") if c[0] == voters_wid and c[5] == "OK"), None)
        self.assertIsNotNone(ok_button, "the voters' window has no OK button")
        r.click_control(ok_button)
        dump, ok = r.wait_dump("alice", lambda d: any(COUNTS.search(t) for t in self.texts_of(d)), 20)
        if not ok:
            self.fail_with_story("alice's poll did not start (no counts in her data area)")
        counts = next(COUNTS.search(t) for t in self.texts_of(dump) if COUNTS.search(t))
        self.assertEqual(counts.groups(), ("2", "0", "0"), "alice's poll does not ask exactly bob and carol")
        # The questions as asked: the second one marked multiple choice.
        self.assertIn(f"1.{q1}", self.texts_of(dump))
        self.assertIn(f"2.{q2} (multiple choice)", self.texts_of(dump))
        method = [t for t in self.texts_of(dump) if t in NAMED]
        self.assertEqual(method, ["Named voting"], self.texts_of(dump))
        left = [TIME_LEFT.search(t) for t in self.texts_of(dump) if TIME_LEFT.search(t)]
        self.assertTrue(left, self.texts_of(dump))
        self.assertEqual(int(left[0].group(1)), offered + 1, "alice's poll does not last what she chose")
        type(self).shown.update(minutes=offered + 1, named=True)

    def answer(self, who):
        r = self.road
        dump, ok = r.wait_dump(who, lambda d: r.control(d, text=VOTE) is not None and TOPIC in self.texts_of(d)
                               and len(r.widgets(d, "VoteItemView")) == 5, 30)
        if not ok:
            self.fail_with_story(f"alice's poll \"{TOPIC}\" with its five options did not reach {who}")
        options = sorted(r.widgets(dump, "VoteItemView"), key=lambda c: c[2])
        per_question = [options[:2], options[2:]]
        r.raise_window(who)
        for q, ticks in enumerate(VOTES[who]):
            for o in ticks:
                wid, x, y, _, _, _ = per_question[q][o]
                r.click_at(wid, x + 40, y + 14)
        time.sleep(0.5)
        r.screenshot(f"poll-ticked-{who}")
        r.click_control(r.control(r.dump(who), text=VOTE))

    def counts(self, limit_s, want):
        r = self.road
        dump, ok = r.wait_dump("alice", lambda d: any(
            (m := COUNTS.search(t)) and m.groups() == want for t in self.texts_of(d)), limit_s)
        return dump, ok

    def test_2_alices_poll_counts_each_answer_and_stops_itself(self):
        r = self.road
        self.answer("bob")
        dump, ok = self.counts(30, ("2", "1", "0"))
        if not ok:
            self.fail_with_story(f"bob's vote not counted: {[t for t in self.texts_of(dump) if COUNTS.search(t)]}")
        # Still running: its count-down goes on.
        left = [TIME_LEFT.search(t) for t in self.texts_of(dump) if TIME_LEFT.search(t)]
        self.assertTrue(left and int(left[0].group(2)) > 0, f"alice's count-down after one answer: {left}")
        self.answer("carol")
        dump, ok = self.counts(30, ("2", "2", "0"))
        if not ok:
            self.fail_with_story(f"carol's vote not counted: {[t for t in self.texts_of(dump) if COUNTS.search(t)]}")
        # Every voter answered: the count-down stopped at 0 and stays there.
        dump, ok = r.wait_dump("alice", lambda d: any(
            (m := TIME_LEFT.search(t)) and m.group(2) == "0" for t in self.texts_of(d)), 10)
        self.assertTrue(ok, "alice's poll did not stop itself once both had answered")
        time.sleep(2)
        left = [t for t in self.texts_of(r.dump("alice")) if TIME_LEFT.search(t)]
        self.assertTrue(left and TIME_LEFT.search(left[0]).group(2) == "0", f"the count-down went on: {left}")
        # The voters' part is over: their Vote buttons are gone.
        for who in VOTES:
            self.assertIsNone(r.control(r.dump(who), text=VOTE), f"{who} can still vote")
        r.screenshot("poll-counted")

    def test_3_the_export_holds_exactly_the_votes(self):
        r = self.road
        stop = r.control(r.dump("alice"), text=STOP)
        self.assertIsNotNone(stop, "alice's poll has no Stop poll button")
        r.raise_window("alice")
        r.click_control(stop)
        dump, ok = r.wait_dump("alice", lambda d: r.control(d, text=EXPORT) is not None, 10)
        if not ok:
            self.fail_with_story("Stop poll did not turn into Export results")
        r.click_control(r.control(dump, text=EXPORT))
        folder = os.path.join(r.clients["alice"].home, "home", "Documents", "Zorvex Vote")
        deadline = time.monotonic() + 20
        files = []
        while not files and time.monotonic() < deadline:
            files = glob.glob(os.path.join(folder, "投票结果-*.txt"))
            time.sleep(0.2)
        if not files:
            self.fail_with_story(f"no export in {folder}")
        self.assertEqual(len(files), 1, files)
        r.screenshot("poll-exported")
        checked = subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-8", files[0]], capture_output=True, timeout=30)
        self.assertEqual(checked.returncode, 0, f"the export is not UTF-8: {checked.stderr!r}")
        with open(files[0], "rb") as f:
            data = f.read()
        want = golden(TOPIC, DESCRIPTION, self.shown["minutes"], self.shown["named"], QUESTIONS, VOTES)
        self.assertEqual(data.decode("utf-8", "replace"), want.decode("utf-8"))
        self.assertEqual(data, want)


if __name__ == "__main__":
    unittest.main()
