#!/usr/bin/env python3
"""A document on the whiteboard through two real zorvex programs: alice
(the room's chair) and bob in room 101 on a private Xvfb with openbox,
driven with XTest, each step checked by what the other program's windows
then show (their own picture of their widgets and the screen's pixels):

  document  carol, a headless client of the same service, puts a
            three-page PDF into the room's list for conversion (uploaded,
            converted to page pictures by the loopback file server); alice
            takes the data right and double-clicks it in her documents view;
            a board tab opens in both data areas on page 1, which shows the
            PDF's first page (its red square) on bob's screen;
  pages     alice turns to page 2 with the board's next-page button: bob's
            board follows (his page menu and his screen, the green square);
  zoom      alice picks the next zoom in her board's zoom menu, then turns
            back to page 1: bob's board follows the page again.

  ZORVEX_ROAD_BUILD=<build folder> python3 board_road_test.py
"""

import os
import re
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
NEXT, PREVIOUS = "\u25B6", "\u25C0"  # the board bar's page buttons
# Each page of the PDF: a square of its own colour filling most of it.
PAGES = ((0.85, 0.10, 0.10), (0.10, 0.70, 0.10), (0.10, 0.20, 0.85))
COLOUR_NAMES = ("red", "green", "blue")
# Uploading, converting and downloading under the sanitizers on a loaded
# machine: a generous limit, each wait ending as soon as the screen shows it.
DOCUMENT_S = 180
WAIT_S = 45


def write_pdf(path, pages=PAGES, width=800, height=600):
    """A PDF of one page per colour, each a filled square over most of the
    page, written object by object with its cross-reference table."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for r, g, b in pages:
        content = f"{r} {g} {b} rg 40 40 {width - 80} {height - 80} re f".encode()
        objects.append(f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream")
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {width} {height}] "
                       f"/Contents {len(objects)} 0 R >>")
        kids.append(f"{len(objects)} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        body = body if isinstance(body, bytes) else body.encode()
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def dominant(image, box):
    """Which page colour most of the box shows (an index of PAGES), and the
    shares of each: a pixel counts for a colour when that channel is high
    and the other two low."""
    width, height, pixels = image
    x0, y0, x1, y1 = (max(0, box[0]), max(0, box[1]), min(width, box[2]), min(height, box[3]))
    counts, total = [0, 0, 0], 0
    for y in range(y0, y1, 3):
        for x in range(x0, x1, 3):
            i = (y * width + x) * 3
            rgb = pixels[i:i + 3]
            total += 1
            for c in range(3):
                if rgb[c] > 150 and all(rgb[o] < 110 for o in range(3) if o != c):
                    counts[c] += 1
    shares = [n / total if total else 0.0 for n in counts]
    best = max(range(3), key=lambda c: shares[c])
    return (best if shares[best] > 0.5 else None), shares


class BoardRoad(wr.WindowedRoad):
    """The windowed road's programs and display, driven step by step."""

    def __init__(self, out):
        super().__init__(BUILD, out, 20, True, True)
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

    def page_box(self, dump, who):
        """The part of `who`'s page view inside the meeting window, shrunk
        by a sixth on each side (clear of the page's edges), as a box."""
        views = [c for c in self.widgets(dump, name="WBPageItemView") if c[0] == self.clients[who].meeting[0]]
        if not views:
            return None
        _, x, y, w, h, _ = views[0]
        _, _, _, ww, wh = self.clients[who].meeting
        x0, y0, x1, y1 = max(0, x), max(70, y), min(ww, x + w), min(wh - 40, y + h)
        dx, dy = (x1 - x0) // 6, (y1 - y0) // 6
        return (x0 + dx, y0 + dy, x1 - dx, y1 - dy) if x1 - x0 > 30 and y1 - y0 > 30 else None

    def shows_page(self, who, index):
        """Whether `who`'s screen shows page `index`'s colour on the page
        view (waiting for it), and what it showed last."""
        deadline = time.monotonic() + WAIT_S
        shares = None
        while True:
            self.raise_window(who)
            dump = self.dump(who)
            box = self.page_box(dump, who)
            image = self.display.grab(self.clients[who].meeting) if box else None
            if image is not None:
                best, shares = dominant(image, box)
                if best == index:
                    return True, shares
            if time.monotonic() > deadline:
                return False, shares
            time.sleep(0.5)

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


@unittest.skipUnless(BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool")
                     and shutil.which("import"), "needs ZORVEX_ROAD_BUILD, Xvfb, openbox, xdotool and ImageMagick")
class BoardRoadTest(unittest.TestCase):
    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvboard-test-")
        self.road = BoardRoad(os.path.join(self.place, "out"))
        self.pdf = os.path.join(self.place, "three-pages.pdf")
        write_pdf(self.pdf)

    def tearDown(self):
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

    def open_from_documents(self):
        """alice: her documents view, the room's list's folder opened and
        its first entry (the only file: the converted PDF) double-clicked,
        until her data area shows a board. (The widget picture lists only a
        tree's top rows: the file is the row below its folder's.)"""
        road = self.road
        dump = road.show_documents("alice")
        self.assertIsNotNone(dump, "alice's participant pane did not switch to the documents")
        wid = road.clients["alice"].meeting[0]
        for _ in range(3):
            rows = [f for f in road.dump("alice") or [] if f[0] == "R" and len(f) > 7
                    and f[2] in ("", "tree_Documents") and int(f[1], 0) == wid]
            self.assertTrue(rows, "alice's documents tree shows no rows")
            top = rows[0]
            x, y, h = int(top[3]) + 30, int(top[4]), int(top[6])
            road.raise_window("alice")
            road.display.click(wid, x, y + h // 2)
            road.display.key("Right")
            time.sleep(0.5)
            road.display.run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y + h + h // 2),
                              "click", "--repeat", "2", "--delay", "80", "1"])
            dump, shown = road.wait_dump("alice", lambda d: road.widgets(d, name="WBPageItemView"), 20)
            road.screenshot("documents")
            if shown:
                return
        self.fail("double-clicking the converted PDF in alice's documents opened no board\n" + self.logs())

    def test_a_pdf_opens_on_both_boards_and_bob_follows_alices_pages(self):
        road = self.road
        road.open(self.pdf)
        self.assertIn("failed=none", road.converted, "the PDF's conversion through the service failed:\n"
                      + road.converted[-2000:])
        self.assertTrue(road.step_enter(), self.logs())
        road.take_data_right()

        # document: converted through the service, opened from alice's
        # documents view, on both boards on page 1.
        self.open_from_documents()
        progress = set()

        def opened(d, who):
            for text in road.texts(d):
                if re.fullmatch(r"\d{1,3}%", text or ""):
                    progress.add(text)
            return road.page_of(d, who) == "1" and road.widgets(d, name="WBPageItemView")
        for who in ("alice", "bob"):
            dump, ok = road.wait_dump(who, lambda d, who=who: opened(d, who), DOCUMENT_S)
            road.screenshot(f"document-{who}")
            self.assertTrue(ok, f"the PDF did not open on {who}'s board (progress seen: {sorted(progress)})\n"
                            + self.logs())
        ok, shares = road.shows_page("bob", 0)
        road.screenshot("document-page-1")
        self.assertTrue(ok, f"bob's page 1 does not show the PDF's {COLOUR_NAMES[0]} page (shares {shares})\n"
                        + self.logs())

        # pages: alice turns to page 2, bob follows.
        bar = road.board_bar(road.dump("alice"), "alice")
        self.assertTrue(road.click_until("alice", bar["next"], lambda d: road.page_of(d, "alice") == "2"),
                        "alice's next-page button did not turn her board to page 2")
        dump, ok = road.wait_dump("bob", lambda d: road.page_of(d, "bob") == "2", WAIT_S)
        self.assertTrue(ok, f"bob's board stayed on page {road.page_of(dump, 'bob')}\n" + self.logs())
        ok, shares = road.shows_page("bob", 1)
        road.screenshot("page-2")
        self.assertTrue(ok, f"bob's screen does not show page 2's {COLOUR_NAMES[1]} (shares {shares})")

        # zoom: alice picks the next zoom, then turns back to page 1.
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
        zoom_after = road.board_bar(dump, "alice")["zoom"]
        road.screenshot("zoomed")
        bar = road.board_bar(dump, "alice")
        self.assertTrue(road.click_until("alice", bar["previous"], lambda d: road.page_of(d, "alice") == "1"),
                        f"alice's previous-page button did not turn her board back to page 1 at {zoom_after}")
        dump, ok = road.wait_dump("bob", lambda d: road.page_of(d, "bob") == "1", WAIT_S)
        road.screenshot("page-1-again")
        self.assertTrue(ok, f"after alice zoomed to {zoom_after} and went back, bob's board shows page "
                        f"{road.page_of(dump, 'bob')}\n" + self.logs())


if __name__ == "__main__":
    unittest.main()
