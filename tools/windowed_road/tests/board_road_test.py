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

On a blank board (MarkToolRoadTest) alice marks with the palette's tools
as a person does, each stroke right after its tool's button: the press
that closes the button's pop-over draws, on both boards; one click with
the text tool opens a text box, and the typed sentence wraps inside it
and shows alike on both boards.

  ZORVEX_ROAD_BUILD=<build folder> python3 board_road_test.py [BoardRoadTest|DocumentShareTest|MarkToolRoadTest]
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
        wr.keep_outputs(self.road.out)
        shutil.rmtree(self.place, ignore_errors=True)

    def logs(self):
        return wr.log_tails(self.road.out, ("alice.log", "bob.log", "carol.log", "service.log"), 30)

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


PALETTE = "DVNZVMarkToolWindow"
TEXT_FIELD = "WBTextField"
# The palette's buttons by their object names.
PEN, LINE, ERASER, TEXT = "markTool_pen", "markTool_line", "markTool_eraser", "markTool_text"
SENTENCE = "Marks on the board reach everybody in the room"


def dark(image, x, y):
    width, _, pixels = image
    i = (y * width + x) * 3
    return pixels[i] + pixels[i + 1] + pixels[i + 2] < 3 * 110


def ink_rows(image, box):
    """The rows of `box` (x0, y0, x1, y1) that hold dark pixels."""
    x0, y0, x1, y1 = box
    return [y for y in range(y0, y1) if any(dark(image, x, y) for x in range(x0, x1))]


def ink_agreement(a, a_box, b, b_box):
    """The share of the dark pixels of `a` in its box that `b` has dark
    within a pixel of the same place in its box, and the other way round
    (the smaller): the same text in the same face and size agrees but for
    a pixel's rounding of its place; another face does not."""
    def matched(p, p_box, q, q_box):
        dx, dy = q_box[0] - p_box[0], q_box[1] - p_box[1]
        total = hits = 0
        for y in range(p_box[1], p_box[3]):
            for x in range(p_box[0], p_box[2]):
                if not dark(p, x, y):
                    continue
                total += 1
                hits += any(dark(q, x + dx + i, y + dy + j) for i in (-1, 0, 1) for j in (-1, 0, 1))
        return hits / max(1, total)
    return min(matched(a, a_box, b, b_box), matched(b, b_box, a, a_box))


def ink_share(image, box):
    x0, y0, x1, y1 = box
    cells = [(x, y) for y in range(y0, y1) for x in range(x0, x1)]
    return sum(1 for x, y in cells if dark(image, x, y)) / max(1, len(cells))


@NEEDS
class MarkToolRoadTest(RoadCase):
    """alice marks a blank board with the palette's tools as a person does:
    a tool's button, then at once a stroke on the page. The press that
    closes the tool's pop-over is that stroke's (the pencil chosen again,
    the line, the eraser, the pencil once more): each stroke reaches both
    boards. Then a single click with the text tool leaves nothing, a drag
    opens a text box, the typed sentence wraps inside it, and both boards
    draw it alike."""

    def palette(self, dump):
        """alice's palette: its window id and its buttons by name."""
        ids = [int(f[1], 0) for f in dump or [] if f[0] == "W" and len(f) >= 4 and f[3] == PALETTE]
        if not ids:
            return None, {}
        buttons = {f[3]: (int(f[1], 0), int(f[4]), int(f[5]), int(f[6]), int(f[7]))
                   for f in dump if f[0] == "C" and len(f) >= 8 and int(f[1], 0) == ids[0] and f[3]}
        return ids[0], buttons

    def chosen(self, dump):
        """The names of alice's palette buttons that are down (its tool)."""
        wid, _ = self.palette(dump)
        return [f[2] for f in dump or [] if f[0] == "S" and len(f) >= 4 and wid is not None and int(f[1], 0) == wid
                and f[3] == "1"]

    def page_at(self, who, dump, fx, fy):
        """The window point of `who`'s page at fractions (fx, fy) of the
        part of the page its board shows."""
        road = self.road
        page = [c for c in road.widgets(dump, name="WBPageItemView") if c[0] == road.clients[who].meeting[0]][0]
        x0, y0, x1, y1 = road.shown_part(dump, page)
        return int(x0 + (x1 - x0) * fx), int(y0 + (y1 - y0) * fy)

    def band(self, who, dump, fy0, fy1):
        """The box of `who`'s shown page between the heights fy0 and fy1."""
        x0, y0 = self.page_at(who, dump, 0.05, fy0)
        x1, y1 = self.page_at(who, dump, 0.95, fy1)
        return x0, y0, x1, y1

    def grab(self, who):
        road = self.road
        road.raise_window(who)
        return road.display.settled_grab(road.clients[who].meeting)

    def wait_band(self, who, box, before, changed, limit_s=20):
        """Waits until `who`'s band differs from `before` (changed) or is
        back to it (not changed); the share of it that differs."""
        road = self.road
        road.raise_window(who)
        deadline = time.monotonic() + limit_s
        share = 0.0
        while True:
            road.check_alive()
            image = road.display.grab(road.clients[who].meeting)
            if image is not None:
                share = wr.changed_share(before, wr.region_stats(image, box)[1])
                if (share > 0.002) == changed:
                    return share
            if time.monotonic() > deadline:
                return share
            time.sleep(0.3)

    def test_each_stroke_right_after_a_tool_reaches_both_boards_and_a_text_box_writes(self):
        road = self.road
        road.open()
        self.assertTrue(road.step_enter(), self.logs())
        self.assertTrue(road.take_data_right(), "alice did not get the data right\n" + self.logs())
        self.assertTrue(road.open_share_entry(last=False), "alice's Share menu did not open")
        for who in wr.PEOPLE:
            _, ok = road.wait_dump(who, lambda d: road.widgets(d, name="WBPageItemView"), WAIT_S)
            self.assertTrue(ok, f"no board in {who}'s data area\n" + self.logs())
        dump, ok = road.wait_dump("alice", lambda d: self.palette(d)[0] is not None, WAIT_S)
        self.assertTrue(ok, "alice's palette did not show")
        road.screenshot("marks-board")
        dumps = {"alice": dump, "bob": road.dump("bob")}
        palette, buttons = self.palette(dump)
        for name in (PEN, LINE, ERASER, TEXT):
            self.assertIn(name, buttons, f"alice's palette has no {name} button ({sorted(buttons)})")

        def bands(fy0, fy1):
            return {who: self.band(who, dumps[who], fy0, fy1) for who in wr.PEOPLE}

        def pixels(boxes):
            return {who: wr.region_stats(self.grab(who), boxes[who])[1] for who in wr.PEOPLE}

        # tool button, then at once a stroke through the band; whether it
        # changes both boards there (or, erasing, brings them back).
        def stroke(button, fy0, fy1, popover, erase_to=None):
            boxes = bands(fy0, fy1)
            before = pixels(boxes) if erase_to is None else erase_to
            # The palette stays where it was put (a gesture of the page that
            # reached it instead would drag it away).
            self.assertEqual(self.palette(road.dump("alice"))[1].get(button), buttons[button],
                             f"alice's palette moved before the {button} button")
            road.raise_window("alice")
            road.click_control(buttons[button])
            if popover:
                _, shown = road.wait_dump("alice", lambda d: road.windows_of_class(d, "QMenu"), 10)
                self.assertTrue(shown, f"the {button} button showed no pop-over")
            mid = (fy0 + fy1) / 2
            points = [self.page_at("alice", dumps["alice"], 0.1 + 0.1 * i, mid + (0.02 if i % 2 else -0.02))
                      for i in range(9)]
            road.drag(road.clients["alice"].meeting[0], points)
            road.screenshot(f"marks-{button.split('_')[-1]}")
            shares = {who: self.wait_band(who, boxes[who], before[who], erase_to is None) for who in wr.PEOPLE}
            return shares, before

        shares, blank = stroke(PEN, 0.10, 0.25, True)  # the pencil, chosen already
        self.assertTrue(all(v > 0.002 for v in shares.values()),
                        f"the stroke right after the Pen button: changed share {shares}\n" + self.logs())
        shares, _ = stroke(LINE, 0.30, 0.45, True)
        self.assertTrue(all(v > 0.002 for v in shares.values()),
                        f"the stroke right after the Line button: changed share {shares}\n" + self.logs())
        shares, _ = stroke(ERASER, 0.10, 0.25, False, erase_to=blank)
        self.assertTrue(all(v <= 0.002 for v in shares.values()),
                        f"the eraser right after its button left the pen's stroke: changed share {shares}\n"
                        + self.logs())
        shares, _ = stroke(PEN, 0.50, 0.65, True)
        self.assertTrue(all(v > 0.002 for v in shares.values()),
                        f"the stroke right after the Pen button: changed share {shares}\n" + self.logs())

        # text: a single click leaves nothing; a drag opens a box over what
        # it spans, and the sentence wraps inside it, from its left edge.
        self.assertEqual(self.palette(road.dump("alice"))[1].get(TEXT), buttons[TEXT],
                         "alice's palette moved before the text button")
        road.raise_window("alice")
        road.click_control(buttons[TEXT])
        _, ok = road.wait_dump("alice", lambda d: self.chosen(d) == [TEXT], 10)
        self.assertTrue(ok, f"the text button did not become the palette's tool: {self.chosen(road.dump('alice'))}")
        wid = road.clients["alice"].meeting[0]
        cx, cy = self.page_at("alice", dumps["alice"], 0.3, 0.75)
        road.display.click(wid, cx, cy)
        time.sleep(0.5)
        self.assertEqual(road.widgets(road.dump("alice"), name=TEXT_FIELD), [], "a click with the text tool opened a box")
        # One line of the tool's font (24 at 100 %), a few words wide.
        ex, ey = cx + 200, cy + 28
        road.drag(wid, [(cx, cy), (cx + 100, cy + 14), (ex, ey)])
        dump, ok = road.wait_dump("alice", lambda d: road.widgets(d, name=TEXT_FIELD), 10)
        self.assertTrue(ok, "a drag with the text tool opened no text box")
        _, fx, fy, fw, fh, _ = road.widgets(dump, name=TEXT_FIELD)[0]
        self.assertLessEqual(abs(fx + 1 - cx) + abs(fy + 1 - cy), 2, f"the box {fx},{fy} is not at the drag's start {cx},{cy}")
        road.display.type(SENTENCE)
        dump, ok = road.wait_dump("alice", lambda d: any(c[5] == SENTENCE for c in road.widgets(d, name=TEXT_FIELD)),
                                  10)
        self.assertTrue(ok, f"the box does not hold the sentence: {road.widgets(dump, name=TEXT_FIELD)}")
        _, gx, gy, gw, gh, _ = road.widgets(dump, name=TEXT_FIELD)[0]
        road.screenshot("marks-typing")
        self.assertEqual((gx, gy, gw), (fx, fy, fw), "the box moved or changed its width")
        self.assertGreater(gh, 2 * fh, "the sentence did not wrap into lines below each other")
        image = self.grab("alice")
        inner = (gx + 1, gy + 1, gx + gw - 1, gy + gh - 1)
        rows = ink_rows(image, inner)
        lines = 1 + sum(1 for a, b in zip(rows, rows[1:]) if b > a + 1)
        self.assertGreaterEqual(lines, 3, f"the box shows {lines} line(s) of text")
        first = rows[0] if rows else inner[1]
        left = next((x for x in range(inner[0], inner[2]) if any(dark(image, x, y) for y in range(first, first + fh))),
                    None)
        self.assertIsNotNone(left, "no text in the box's first line")
        self.assertLessEqual(left - inner[0], 6, "the first line does not begin at the box's left edge")
        road.raise_window("alice")
        road.display.key("Return")
        _, gone = road.wait_dump("alice", lambda d: not road.widgets(d, name=TEXT_FIELD), 10)
        self.assertTrue(gone, "Return did not end the text")
        # Both boards draw it in the box, alike (the same family at the
        # same size puts the same ink in the same places).
        pages = {who: [c for c in road.widgets(dumps[who], name="WBPageItemView")
                       if c[0] == road.clients[who].meeting[0]][0] for who in wr.PEOPLE}
        dx, dy = pages["bob"][1] - pages["alice"][1], pages["bob"][2] - pages["alice"][2]
        boxes = {"alice": inner, "bob": (inner[0] + dx, inner[1] + dy, inner[2] + dx, inner[3] + dy)}
        pictures = {}
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pictures = {who: self.grab(who) for who in wr.PEOPLE}
            if all(ink_share(pictures[who], boxes[who]) > 0.02 for who in wr.PEOPLE):
                break
            time.sleep(0.3)
        road.screenshot("marks-text")
        inks = {who: ink_share(pictures[who], boxes[who]) for who in wr.PEOPLE}
        self.assertTrue(all(v > 0.02 for v in inks.values()), f"the text's ink in its box: {inks}\n" + self.logs())
        # Right of the box, on its rows, the page stays blank.
        for who in wr.PEOPLE:
            x0, y0, x1, y1 = boxes[who]
            right = (x1 + 2, y0, min(x1 + 120, self.band(who, dumps[who], 0, 1)[2]), y1)
            self.assertEqual(ink_share(pictures[who], right), 0.0, f"{who}'s text runs past its box")
        # Both pages at the same zoom (the same place and size in windows of
        # one size): the same face puts its ink in the same places.
        self.assertEqual(pages["alice"][3:5], pages["bob"][3:5], "the two pages are shown at different sizes")
        alike = ink_agreement(pictures["alice"], boxes["alice"], pictures["bob"], boxes["bob"])
        self.assertGreater(alike, 0.9, f"the two boards draw the text differently ({alike:.3f} of its ink agrees)")


if __name__ == "__main__":
    unittest.main()
