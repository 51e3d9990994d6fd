"""Three zorvex programs in one room, for the tests that need a chair and
two attendees: alice, bob and carol log in by launch links into room 102
(alice is its chair, it asks a room password, and its floor is handed out
by the chair), each with a home of its own, on one private Xvfb with
openbox that the fixture starts itself, against the loopback service.

It is the windowed road's machinery (windowed_road.py: the display, the
widget picture read on SIGUSR1, the clicks and the grabs) with a third
participant and helpers to read the participant lists, the chat and
pixels at given places of a window.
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
PEOPLE = ("alice", "bob", "carol")
NICK = {who: who.capitalize() for who in PEOPLE}
ROOM = 102
ROOM_PASSWORD = "board-pw"

# The colours the participant rows paint their icons with (the person
# shape of a role icon, the microphone of the audio button).
ROLE_COLOURS = {
    "chair": (0xE0, 0x8E, 0x0B),
    "attender": (0x2E, 0x86, 0xDE),
    "listener": (0x8A, 0x96, 0xA3),
    "presenter": (0x27, 0xAE, 0x60),
}
MIC_COLOURS = {
    "no audio": (0xC8, 0xCD, 0xD3),
    "closed": (0x8A, 0x96, 0xA3),
    "asking": (0xF3, 0x9C, 0x12),
    "speaking": (0x27, 0xAE, 0x60),
}
# A row is 30 high; its role icon is 24 square, 8 in and 3 down; its audio
# button 24 square, 149 in and 3 down.
ICON_BOX = (8, 3, 32, 27)
AUDIO_BOX = (149, 3, 173, 27)


def have_tools():
    import shutil
    return bool(BUILD) and all(shutil.which(t) for t in ("Xvfb", "openbox", "xdotool", "xwd"))


class ThreeParty(road.WindowedRoad):
    """The road with three clients in room 102."""

    def __init__(self, out):
        super().__init__(BUILD, out, seconds=0, drive=True, private=True)
        self.clients = {who: road.Client(who, self.tmp, self.out) for who in PEOPLE}

    # -- what differs from the two-person road

    def demo_with_chair(self):
        # Room 102 names alice as its chair already.
        return os.path.join(self.root, "tools/meeting_server/demo.xml")

    def link(self, who):
        return (f"zorvex://userType(1)userName({who})userPwd({who}-pw)roomID({ROOM})roomPwd({ROOM_PASSWORD})"
                f"nickName({NICK[who]})svrAddress(127.0.0.1)svrPort({self.front})")

    def prepare_phrases(self):
        # Silent microphones: these tests listen to nothing.
        for who in PEOPLE:
            road.headless.write_wav(self.mic_file(who), [0] * road.headless.RATE)

    def begin(self):
        """Starts everything and waits for the three meeting windows; raises
        RoadError when one does not come."""
        for program in (self.server, self.zorvex):
            if not os.access(program, os.X_OK):
                raise road.RoadError(f"{program} is not built")
        self.dumps = True
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = road.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for who in PEOPLE:
            self.start_client(who)
        self.wait_windows()
        if not self.step_enter():
            raise road.RoadError("not every meeting window opened")

    def story(self, lines=40):
        """The programs' last log lines, for a failure's message."""
        text = ""
        for who, c in self.clients.items():
            said = [line for line in c.output().splitlines() if "widget tree written" not in line]
            text += f"--- {who}.log\n" + "\n".join(said[-lines:]) + "\n"
        return text

    # -- reading the windows

    def rows(self, who, table="table_AllUser", dump=None):
        """The rows of `who`'s visible list `table`, top to bottom:
        (window id, x, y, width, height, nickname)."""
        dump = self.dump(who) if dump is None else dump
        out = []
        for f in dump or []:
            if f[0] == "R" and len(f) >= 8 and f[2] == table:
                out.append((int(f[1], 0), int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[7]))
        return sorted(out, key=lambda r: r[2])

    def wait_rows(self, who, test, limit_s=30, table="table_AllUser"):
        """`who`'s rows of `table` once test(rows) holds (or the last ones)
        and whether it held."""
        got = []

        def check(d):
            got[:] = [self.rows(who, table, d)]
            return test(got[0])

        _, ok = self.wait_dump(who, check, limit_s)
        return (got[0] if got else []), ok

    def grab_window(self, who):
        self.raise_window(who)
        return self.display.grab(self.clients[who].meeting)

    @staticmethod
    def colour_in(image, box, palette, least=12):
        """The palette's name whose colour most pixels of `box` (in the
        window) are near, or None when fewer than `least` are near any."""
        width, height, pixels = image
        counts = dict.fromkeys(palette, 0)
        for y in range(max(0, box[1]), min(height, box[3])):
            for x in range(max(0, box[0]), min(width, box[2])):
                at = (y * width + x) * 3
                r, g, b = pixels[at], pixels[at + 1], pixels[at + 2]
                for name, (pr, pg, pb) in palette.items():
                    if abs(r - pr) + abs(g - pg) + abs(b - pb) < 24:
                        counts[name] += 1
        best = max(counts, key=counts.get)
        return best if counts[best] >= least else None

    def row_colours(self, who, rows, box, palette):
        """{nickname: palette name} of the box of each row, read from one
        grab of `who`'s window."""
        image = self.grab_window(who)
        if image is None:
            return {}
        return {r[5]: self.colour_in(image, (r[1] + box[0], r[2] + box[1], r[1] + box[2], r[2] + box[3]), palette)
                for r in rows}

    def wait_row_colour(self, who, nick, box, palette, want, limit_s=30):
        """Until `nick`'s row in `who`'s list shows `want` in `box`; the
        last name seen and whether it came."""
        deadline = time.monotonic() + limit_s
        seen = None
        while True:
            self.check_alive()
            rows = [r for r in self.rows(who) if r[5] == nick]
            if rows:
                seen = self.row_colours(who, rows, box, palette).get(nick)
                if seen == want:
                    return seen, True
            if time.monotonic() > deadline:
                return seen, False
            time.sleep(0.3)

    def click_at(self, wid, x, y, button=1):
        self.display.run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", str(button)])

    def chat_history(self, who, dump=None):
        dump = self.dump(who) if dump is None else dump
        return " ".join(self.texts(dump, "textView_Chat"))

    def send_chat(self, who, line, to=None):
        """Types `line` into `who`'s chat box and sends it, to everyone or,
        with `to`, to that nickname chosen in the receivers' box first.
        Returns a reason when it could not, else None."""
        wid = self.clients[who].meeting[0]
        self.raise_window(who)
        if to is not None:
            combo = self.control(self.dump(who), "popBtn_ChatUser")
            if combo is None:
                return "no receivers' box"
            self.click_control(combo)
            dump, ok = self.wait_dump(who, lambda d: any(r[5] == to for r in self.popup_rows(d, wid)), 10)
            if not ok:
                return f"{to} is not among the receivers"
            row = next(r for r in self.popup_rows(dump, wid) if r[5] == to)
            self.click_at(row[0], row[1] + row[3] // 2, row[2] + row[4] // 2)
            dump, ok = self.wait_dump(who, lambda d: any(
                c[5] == to for c in self.widgets(d, name="popBtn_ChatUser")), 10)
            if not ok:
                return f"the receivers' box did not take {to}"
            self.raise_window(who)
        box = self.control(self.dump(who), "textView_Msg")
        if box is None:
            return "no chat box"
        # The box must hold the line before Send: keys typed before a late
        # focus hand-over land in another window.
        for _ in range(2):
            self.raise_window(who)
            self.click_control(box)
            self.display.key("ctrl+a")
            self.display.type(line)
            _, ok = self.wait_dump(who, lambda d: line in self.texts(d, "textView_Msg"), 15)
            if ok:
                break
        else:
            return "the chat box did not take the line"
        send = self.control(self.dump(who), "btn_SendMsg")
        if send is None:
            return "no Send button"
        self.click_control(send)
        return None

    def popup_rows(self, dump, main_wid):
        """The rows of a list in a window other than the meeting window (an
        open combo box's list)."""
        out = []
        for f in dump or []:
            if f[0] == "R" and len(f) >= 8 and int(f[1], 0) != main_wid:
                out.append((int(f[1], 0), int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[7]))
        return out


class ThreePartyCase(unittest.TestCase):
    """Steps, in order, of one meeting of the three: the meeting is made once
    for the class; a class whose meeting did not come about fails each step
    with the reason. With `steps_depend`, a failed step fails the later ones
    too (each builds on what the one before left)."""

    prefix = "zvthree-"
    steps_depend = False

    @classmethod
    def setUpClass(cls):
        cls.place = tempfile.mkdtemp(prefix=cls.prefix)
        cls.road = ThreeParty(os.path.join(cls.place, "out"))
        cls.broken = None
        try:
            cls.road.begin()
        except road.RoadError as e:
            cls.broken = f"the three did not meet: {e}\n{cls.road.story()}"

    @classmethod
    def tearDownClass(cls):
        cls.road.stop_all()
        keep = os.environ.get("ZORVEX_ROAD_KEEP")
        if keep:
            shutil.copytree(cls.road.out, keep, dirs_exist_ok=True)
        shutil.rmtree(cls.place, ignore_errors=True)

    def setUp(self):
        if self.broken:
            self.fail(self.broken)

    def fail_with_story(self, text):
        self.road.screenshot(self.id().rsplit(".", 1)[-1])
        if self.steps_depend:
            type(self).broken = f"an earlier step failed: {text}"
        self.fail(f"{text}\n{self.road.story()}")
