#!/usr/bin/env python3
"""A document on the whiteboard through two real zorvex programs: alice
(the room's chair) and bob in room 101 on a private Xvfb with openbox,
driven with XTest, each step checked by what the other program's windows
then show (their own picture of their widgets and the screen's pixels):

  document  carol, a headless client of the same service, puts a
            three-page PDF into the room's list for conversion (uploaded,
            converted to page pictures by the loopback file server); alice
            takes the data right, her documents view lists the PDF below
            the room's folder, and she double-clicks it there;
            a board tab opens in both data areas on page 1, which shows the
            PDF's first page (its red square) on bob's screen;
  pages     alice turns to page 2, then 3, with the board's next-page
            button: bob's board follows (his page menu, and his screen shows
            the green, then the blue square);
  zoom      alice picks the next zoom in her board's zoom menu, then turns
            back to page 2 and 1: bob's board follows the pages again.

On a public platform (the service's configuration center answers both
programs' server-address lookup) alice converts the PDF herself instead
(DocumentShareTest): the Share menu's Document entry, its file picker, the
upload and conversion; both boards show its first page, bob follows her to
the third.

  ZORVEX_ROAD_BUILD=<build folder> python3 board_road_test.py [BoardRoadTest|DocumentShareTest]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import windowed_road as wr  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
NEXT, PREVIOUS = "\u25B6", "\u25C0"  # the board bar's page buttons
COLOUR_NAMES = ("red", "green", "blue")
# Uploading, converting and downloading under the sanitizers on a loaded
# machine: a generous limit, each wait ending as soon as the screen shows it.
DOCUMENT_S = 180
WAIT_S = 45
# The whole test's limit, under CTest's: an overrun fails the test and
# still stops every program it started (CTest's kill would leave them).
RUN_LIMIT_S = 540


class Overrun(Exception):
    pass


def overrun(signum, frame):
    raise Overrun(f"the test ran past its {RUN_LIMIT_S} s")


write_pdf = wr.write_pdf


class BoardRoad(wr.WindowedRoad):
    """The windowed road's programs and display, driven step by step."""

    def __init__(self, out, public=False):
        super().__init__(BUILD, out, 20, True, True, public)
        self.dumps = True

    def open(self, pdf=None):
        """The display, the service (with `pdf` converted into room's list
        first, its output in self.converted) and both programs."""
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        if pdf is not None:
            self.converted = self.convert_through_service(pdf)
        for who in wr.PEOPLE:
            self.start_client(who)
        self.wait_windows()

    def convert_through_service(self, pdf):
        """carol (a headless client of the same service) puts the PDF into
        room's list for conversion: uploaded, converted to page pictures by
        the loopback file server, listed with its pages. Its output."""
        data = os.path.join(self.tmp, "carol")
        os.makedirs(data)
        log = os.path.join(self.out, "carol.log")
        proc = self.start([os.path.join(self.build, "tools/core_client/zorvex_core_client"), "--front",
                           f"TCP:127.0.0.1:{self.front};", "--user", "carol", "--password", "carol-pw", "--room",
                           str(wr.ROOM), "--reply-timeout", "20000", "--files-script", f"convert {pdf}"],
                          log, dict(os.environ, ZORVEX_DATA_DIR=data))
        try:
            proc.wait(DOCUMENT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        with open(log, errors="replace") as f:
            return f.read()

    def show_documents(self, who):
        """Switches `who`'s participant pane to the documents (the right
        half of the pane's 240-wide switch); its dump once the documents
        tree shows, else None."""
        self.raise_window(who)
        wid = self.clients[who].meeting[0]
        switch = next((c for c in self.widgets(self.dump(who), "ZVSwitchCtrl")
                       if c[0] == wid and c[3] == 240 and c[4] == 30), None)
        if switch is None:
            return None
        self.display.click(wid, switch[1] + 180, switch[2] + 15)
        dump, ok = self.wait_dump(who, lambda d: any(c[0] == wid for c in self.widgets(d, "QTreeWidget")), 15)
        return dump if ok else None

    def board_bar(self, dump, who):
        """`who`'s board bar in the meeting window: its page menu's and zoom
        menu's texts and controls, and the page buttons, or None. The bar's
        menus sit in the row of the next-page button: background, zoom,
        page, left to right."""
        wid = self.clients[who].meeting[0]
        buttons = {c[5]: c for c in self.widgets(dump, "QPushButton") if c[0] == wid and c[5] in (NEXT, PREVIOUS)}
        if NEXT not in buttons:
            return None
        row = buttons[NEXT][2]
        combos = sorted((c for c in self.widgets(dump, "QComboBox") if c[0] == wid and abs(c[2] - row) <= 8),
                        key=lambda c: c[1])
        if len(combos) < 3:
            return None
        return {"page": combos[-1][5], "zoom": combos[-2][5], "page_menu": combos[-1], "zoom_menu": combos[-2],
                "next": buttons[NEXT], "previous": buttons.get(PREVIOUS)}

    def page_of(self, dump, who):
        bar = self.board_bar(dump, who)
        return bar["page"] if bar else None

    def click_until(self, who, control, landed, tries=3):
        """Clicks `control` in `who`'s window until landed(dump) holds (a
        click may reach the window before it is on top)."""
        for _ in range(tries):
            self.raise_window(who)
            self.click_control(control)
            dump, ok = self.wait_dump(who, landed, 10)
            if ok:
                return True
        return False


NEEDS = unittest.skipUnless(
    BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool") and shutil.which("xwd"),
    "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and xwd")


class RoadCase(unittest.TestCase):
    """Both programs on a private display, the PDF written; the steps below
    shared by the tests."""
    # Whether the service names a public platform (Share > Document).
    PUBLIC = False

    def setUp(self):
        self.previous_alarm = signal.signal(signal.SIGALRM, overrun)
        signal.alarm(RUN_LIMIT_S)
        self.place = tempfile.mkdtemp(prefix="zvboard-test-")
        self.road = BoardRoad(os.path.join(self.place, "out"), self.PUBLIC)
        self.pdf = os.path.join(self.place, "three-pages.pdf")
        write_pdf(self.pdf)

    def tearDown(self):
        signal.alarm(0)
        signal.signal(signal.SIGALRM, self.previous_alarm)
        self.road.stop_all()
        # ZORVEX_ROAD_KEEP=<folder>: the logs and screenshots are kept there.
        keep = os.environ.get("ZORVEX_ROAD_KEEP")
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(self.road.out, keep)
        shutil.rmtree(self.place, ignore_errors=True)

    def logs(self):
        text = ""
        for name in ("alice.log", "bob.log", "carol.log", "service.log"):
            path = os.path.join(self.road.out, name)
            if os.path.isfile(path):
                with open(path, errors="replace") as f:
                    text += f"--- {name}\n" + "\n".join(f.read().splitlines()[-30:]) + "\n"
        return text

    def open_from_documents(self, name):
        """alice: her documents view, until it lists the converted PDF
        `name` below the room's folder (the tree opens its root row), then
        a double click on that row, until her data area shows a board."""
        road = self.road
        dump = road.show_documents("alice")
        self.assertIsNotNone(dump, "alice's participant pane did not switch to the documents")
        wid = road.clients["alice"].meeting[0]

        def rows(d):
            return [f for f in d or [] if f[0] == "R" and len(f) > 7 and f[2] == "tree_Documents"
                    and int(f[1], 0) == wid]
        dump, listed = road.wait_dump("alice", lambda d: any(r[-1] == name for r in rows(d)), WAIT_S)
        road.screenshot("documents")
        self.assertTrue(listed, f"alice's documents tree does not list {name} (rows: "
                        f"{[r[-1] for r in rows(dump)]})\n" + self.logs())
        for _ in range(3):
            row = next((r for r in rows(road.dump("alice")) if r[-1] == name), None)
            self.assertIsNotNone(row, f"{name} left alice's documents tree")
            x, y, h = int(row[3]) + 30, int(row[4]), int(row[6])
            road.raise_window("alice")
            road.display.run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y + h // 2),
                              "click", "--repeat", "2", "--delay", "80", "1"])
            # A loaded machine may take long to open the board: wait for it
            # before clicking again.
            dump, shown = road.wait_dump("alice", lambda d: road.widgets(d, name="WBPageItemView"), WAIT_S)
            if shown:
                return
            road.screenshot("documents-no-board")
        self.fail(f"double-clicking {name} in alice's documents opened no board\n" + self.logs())

    def turn(self, button, page):
        """alice turns her board to `page` with the bar's `button` (NEXT or
        PREVIOUS); bob's board follows: his page menu, and his screen shows
        that page's colour."""
        road = self.road
        bar = road.board_bar(road.dump("alice"), "alice")
        self.assertIsNotNone(bar, "alice's board bar is gone")
        control = bar["next"] if button == NEXT else bar["previous"]
        self.assertIsNotNone(control, f"alice's board bar has no {button} button")
        self.assertTrue(road.click_until("alice", control, lambda d: road.page_of(d, "alice") == str(page)),
                        f"alice's {button} button did not turn her board to page {page}")
        dump, ok = road.wait_dump("bob", lambda d: road.page_of(d, "bob") == str(page), WAIT_S)
        self.assertTrue(ok, f"alice turned to page {page}, bob's board stayed on page {road.page_of(dump, 'bob')}\n"
                        + self.logs())
        ok, shares = road.shows_page("bob", page - 1, WAIT_S)
        road.screenshot(f"page-{page}")
        self.assertTrue(ok, f"bob's screen does not show page {page}'s {COLOUR_NAMES[page - 1]} (red, green, blue "
                        f"shares {shares})")



@NEEDS
class BoardRoadTest(RoadCase):
    def test_a_pdf_opens_on_both_boards_and_bob_follows_alices_pages(self):
        road = self.road
        road.open(self.pdf)
        self.assertIn("failed=none", road.converted, "the PDF's conversion through the service failed:\n"
                      + road.converted[-2000:])
        self.assertTrue(road.step_enter(), self.logs())
        self.assertTrue(road.take_data_right(), "alice did not get the data right\n" + self.logs())

        # document: converted through the service, listed in alice's
        # documents view, opened from there on both boards on page 1.
        self.open_from_documents(os.path.basename(self.pdf))
        for who in ("alice", "bob"):
            dump, ok = road.wait_dump(who, lambda d, who=who: road.page_of(d, who) == "1"
                                      and road.widgets(d, name="WBPageItemView"), DOCUMENT_S)
            road.screenshot(f"document-{who}")
            self.assertTrue(ok, f"the PDF did not open on {who}'s board\n" + self.logs())
        ok, shares = road.shows_page("bob", 0, WAIT_S)
        road.screenshot("document-page-1")
        self.assertTrue(ok, f"bob's page 1 does not show the PDF's {COLOUR_NAMES[0]} page (red, green, blue shares "
                        f"{shares})\n" + self.logs())
        # The download's progress ended: each board's loading row is gone
        # once its first page came.
        for who in ("alice", "bob"):
            dump, ok = road.wait_dump(who, lambda d: not road.widgets(d, "ZVLoading"), WAIT_S)
            self.assertTrue(ok, f"{who}'s board still shows the download's progress: "
                            f"{[t for t in road.texts(dump) if t]}")

        # pages: alice turns to page 2, then 3; bob follows each.
        self.turn(NEXT, 2)
        self.turn(NEXT, 3)

        # zoom: alice picks the next zoom, then turns back to page 1; bob
        # still follows her pages.
        bar = road.board_bar(road.dump("alice"), "alice")
        zoom_before = bar["zoom"]
        road.raise_window("alice")
        road.click_control(bar["zoom_menu"])
        dump, opened_menu = road.wait_dump("alice", lambda d: road.windows_of_class(d, "QComboBoxPrivateContainer"),
                                           10)
        self.assertTrue(opened_menu, "alice's zoom menu did not open")
        road.display.key("Down")
        road.display.key("Return")
        dump, ok = road.wait_dump("alice", lambda d: road.board_bar(d, "alice") is not None
                                  and road.board_bar(d, "alice")["zoom"] != zoom_before, 10)
        self.assertTrue(ok, f"alice's zoom stayed {zoom_before}")
        road.screenshot("zoomed")
        self.turn(PREVIOUS, 2)
        self.turn(PREVIOUS, 1)


@NEEDS
class DocumentShareTest(RoadCase):
    """On a public platform alice converts the PDF herself: the Share menu's
    Document entry, its file picker, the upload and the conversion on the
    loopback file server; bob's board shows its pages as she turns them."""
    PUBLIC = True

    def test_alice_converts_a_pdf_through_share_document_and_bob_follows_its_pages(self):
        road = self.road
        road.open()
        self.assertTrue(road.step_enter(), self.logs())
        with open(os.path.join(road.out, "service.log"), errors="replace") as f:
            self.assertIn('config center: POST /conf/v2/servers/addresses', f.read(),
                          "nobody looked the servers up at the service's configuration center")
        for who in wr.PEOPLE:
            self.assertIn("login type = public", road.clients[who].output(),
                          f"{who}'s entrance did not name the public platform")
        ok = road.step_document(DOCUMENT_S)
        self.assertTrue(ok, "\n".join(f"{line[0]} {line[1]}: {line[3]}" for line in road.lines) + "\n" + self.logs())
        # The conversion's and the download's progress ended on both boards.
        for who in wr.PEOPLE:
            dump, ok = road.wait_dump(who, lambda d: not road.widgets(d, "ZVLoading"), WAIT_S)
            self.assertTrue(ok, f"{who}'s board still shows the progress: {[t for t in road.texts(dump) if t]}")
        # Every page converted: bob follows alice to the last.
        self.turn(NEXT, 2)
        self.turn(NEXT, 3)


if __name__ == "__main__":
    unittest.main()
