#!/usr/bin/env python3
"""The windowed road's screen grabs: xwd's picture read in its layouts
(byte order, bits a pixel, padded lines, colour masks) and refused where
it cannot be read; the PNG writer's files read back to the same pixels;
and a grab of a private depth-24 Xvfb showing a known picture at a known
place, pixel for pixel, with the root's colour around it.

  python3 screen_grab_test.py [ScreenGrabTest.test_name]
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "meeting_road"))
import windowed_road as wr  # noqa: E402
import meeting_road as headless  # noqa: E402

LSB, MSB = 0, 1
RGB_MASKS = (0xff0000, 0x00ff00, 0x0000ff)
BGR_MASKS = (0x0000ff, 0x00ff00, 0xff0000)


def picture(width, height):
    """Every pixel a colour of its own, red, green and blue all different
    (a swapped channel, a shifted line or pixel shows)."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += bytes(((x * 37 + y * 11) & 0xff, (y * 53 + 7) & 0xff, (x * 5 + y * 97 + 200) & 0xff))
    return bytes(out)


def xwd_file(width, height, rgb, bpp=32, order=LSB, masks=RGB_MASKS, line_pad=0, ncolors=3, name=b"probe",
             direct=False, **header):
    """`rgb` as xwd would write it: the header big-endian, the window name,
    `ncolors` colour map entries, then the lines of `bpp`-bit pixels in
    byte order `order`, each line padded to 32 bits and `line_pad` bytes
    more. `direct`: a direct-colour picture whose pixels hold 255 - each
    channel and whose `ncolors` colour map entries turn that back.
    `header` overrides fields by name."""
    size = bpp // 8
    bytes_per_line = (width * size + 3) // 4 * 4 + line_pad
    fields = dict(header_size=100 + len(name) + 1, file_version=7, pixmap_format=2, pixmap_depth=24,
                  pixmap_width=width, pixmap_height=height, xoffset=0, byte_order=order, bitmap_unit=32,
                  bitmap_bit_order=order, bitmap_pad=32, bits_per_pixel=bpp, bytes_per_line=bytes_per_line,
                  visual_class=5 if direct else 4, red_mask=masks[0], green_mask=masks[1], blue_mask=masks[2], bits_per_rgb=8,
                  colormap_entries=256, ncolors=ncolors, window_width=width, window_height=height, window_x=0,
                  window_y=0, window_bdrwidth=0)
    fields.update(header)
    out = bytearray(struct.pack(">25I", *fields.values()) + name + b"\0")
    shifts = [m.bit_length() - 8 for m in masks]
    for i in range(ncolors):
        if direct:
            pixel, value = sum(i << shift for shift in shifts), (255 - i) * 257
            out += struct.pack(">IHHHBB", pixel, value, value, value, 7, 0)
        else:
            out += struct.pack(">IHHHBB", i, i * 257, i * 257, i * 257, 7, 0)
    for y in range(height):
        line = bytearray()
        for x in range(width):
            r, g, b = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
            if direct:
                r, g, b = 255 - r, 255 - g, 255 - b
            value = 0
            for c, shift in zip((r, g, b), shifts):
                value |= c << shift if shift >= 0 else c >> -shift
            value &= (1 << bpp) - 1
            line += value.to_bytes(size, "little" if order == LSB else "big")
        out += line + b"\xa5" * (bytes_per_line - len(line))
    return bytes(out)


def crop(width, rgb, x, y, w, h):
    return b"".join(rgb[((y + j) * width + x) * 3:((y + j) * width + x + w) * 3] for j in range(h))


def read_png(data):
    """(width, height, rgb) of an 8-bit RGB PNG, read by the file format
    alone: the signature, each chunk's CRC, IHDR, the IDAT stream and each
    line's filter (only 0 and 1 are accepted; the writer uses 0)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    at, chunks = 8, []
    while at < len(data):
        length, = struct.unpack_from(">I", data, at)
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", data, at + 8 + length)
        assert zlib.crc32(kind + body) == crc, kind
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b""), [k for k, _ in chunks]
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, compression, filtering, interlace) == (8, 2, 0, 0, 0)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    line = width * 3
    assert len(raw) == (line + 1) * height, (len(raw), width, height)
    out = bytearray()
    for y in range(height):
        kind, row = raw[y * (line + 1)], bytearray(raw[y * (line + 1) + 1:(y + 1) * (line + 1)])
        assert kind in (0, 1), kind
        if kind == 1:
            for i in range(3, line):
                row[i] = (row[i] + row[i - 3]) & 0xff
        out += row
    return width, height, bytes(out)


class XwdReadTest(unittest.TestCase):
    W, H = 13, 7  # an odd width: 24-bit lines are padded

    def test_layouts_read_to_the_same_pixels(self):
        rgb = picture(self.W, self.H)
        cases = [dict(), dict(order=MSB), dict(bpp=24), dict(bpp=24, order=MSB), dict(masks=BGR_MASKS),
                 dict(masks=BGR_MASKS, order=MSB, bpp=24), dict(line_pad=12), dict(bpp=24, line_pad=5, order=MSB),
                 dict(masks=(0xff000000, 0xff0000, 0xff00), pixmap_depth=32), dict(ncolors=0, name=b""),
                 dict(direct=True, ncolors=256), dict(direct=True, ncolors=256, masks=BGR_MASKS, bpp=24, order=MSB)]
        for case in cases:
            with self.subTest(**{k: v for k, v in case.items()}):
                data = xwd_file(self.W, self.H, rgb, **case)
                self.assertEqual(wr.read_xwd(data), (self.W, self.H, rgb))
                self.assertEqual(wr.read_xwd(data, (3, 2, 5, 4)), (5, 4, crop(self.W, rgb, 3, 2, 5, 4)))

    def test_a_box_beyond_the_picture_is_clipped_to_it(self):
        rgb = picture(self.W, self.H)
        data = xwd_file(self.W, self.H, rgb, bpp=24, line_pad=3)
        self.assertEqual(wr.read_xwd(data, (-2, -3, 6, 5)), (4, 2, crop(self.W, rgb, 0, 0, 4, 2)))
        self.assertEqual(wr.read_xwd(data, (10, 5, 9, 9)), (3, 2, crop(self.W, rgb, 10, 5, 3, 2)))
        with self.assertRaises(wr.XwdError):
            wr.read_xwd(data, (self.W, 0, 4, 4))

    def test_what_cannot_be_read_is_refused(self):
        rgb = picture(self.W, self.H)
        cases = {
            "an older file version": dict(file_version=6),
            "an XYPixmap": dict(pixmap_format=1),
            "a colour-mapped screen": dict(visual_class=3),
            "a direct-colour screen": dict(visual_class=5),
            "16 bits a pixel": dict(bpp=16, masks=(0xf800, 0x7e0, 0x1f), pixmap_depth=16),
            "10 bits a channel": dict(masks=(0x3ff00000, 0xffc00, 0x3ff), pixmap_depth=30),
            "two channels in one byte": dict(masks=(0xff0000, 0xff0000, 0xff)),
            "lines shorter than their pixels": dict(bytes_per_line=self.W * 4 - 4),
            "an unknown byte order": dict(byte_order=2),
            "an x offset": dict(xoffset=1),
            "a direct-colour map short of entries": dict(direct=True, ncolors=255),
        }
        for why, case in cases.items():
            with self.subTest(why):
                with self.assertRaises(wr.XwdError):
                    wr.read_xwd(xwd_file(self.W, self.H, rgb, **case))
        whole = xwd_file(self.W, self.H, rgb)
        for cut in (len(whole) - 1, 60, 0):
            with self.subTest(bytes=cut), self.assertRaises(wr.XwdError):
                wr.read_xwd(whole[:cut])


class PngTest(unittest.TestCase):
    def test_written_files_read_back_to_the_same_pixels(self):
        for width, height in ((1, 1), (13, 7), (640, 3)):
            with self.subTest(size=f"{width}x{height}"):
                rgb = picture(width, height)
                self.assertEqual(read_png(wr.png_bytes(width, height, rgb)), (width, height, rgb))

    def test_pixels_that_are_not_the_size_are_refused(self):
        with self.assertRaises(ValueError):
            wr.png_bytes(4, 4, bytes(4 * 4 * 3 - 1))
        with self.assertRaises(ValueError):
            wr.png_bytes(0, 4, b"")


@unittest.skipUnless(all(shutil.which(t) for t in ("Xvfb", "xwd", "xwud", "xsetroot", "xdotool", "xwininfo")),
                     "needs Xvfb, xwd, xwud, xsetroot, xdotool and xwininfo")
class ScreenGrabTest(unittest.TestCase):
    """A private depth-24 Xvfb without a window manager: its root one
    colour, a known picture shown by xwud at a known place."""

    ROOT = (0x21, 0x8c, 0xe7)  # xsetroot -solid #218ce7
    PLACE = (37, 23)
    W, H = 211, 97

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zorvex-grab-")
        self.procs = []
        self.addCleanup(self.cleanup)
        xvfb, self.name = headless.start_xvfb("640x480")
        self.procs.append(xvfb)
        self.env = dict(os.environ, DISPLAY=self.name)
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % self.ROOT], env=self.env, check=True, timeout=30)
        self.rgb = picture(self.W, self.H)
        # The file xwud shows: 24 bits a pixel, most significant byte first,
        # padded lines; the server turns it into its own layout.
        path = os.path.join(self.tmp, "probe.xwd")
        with open(path, "wb") as f:
            f.write(xwd_file(self.W, self.H, self.rgb, bpp=24, order=MSB, name=b"zorvex grab probe"))
        self.procs.append(subprocess.Popen(["xwud", "-in", path, "-geometry", "+%d+%d" % self.PLACE],
                                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        saved, os.environ["DISPLAY"] = os.environ.get("DISPLAY"), self.name
        try:
            self.display = wr.Display(self.tmp, False)
        finally:
            if saved is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = saved

    def cleanup(self):
        for proc in reversed(self.procs):
            proc.kill()
            proc.wait()
        number = self.name.lstrip(":") if hasattr(self, "name") else None
        if number:
            for path in (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock"):
                try:
                    os.remove(path)
                except OSError:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def shown(self):
        """The probe window as the road finds windows, once it is drawn
        (the grab of it is the picture)."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            wins = self.display.windows(None, "xwud: zorvex grab probe")  # xwud names it so
            if wins and self.display.grab(wins[0]) == (self.W, self.H, self.rgb):
                return wins[0]
            time.sleep(0.05)
        image = self.display.grab(wins[0]) if wins else None
        self.fail(f"the probe window {wins} never grabbed as its picture: "
                  f"{image and (image[0], image[1], image[2][:12].hex())} for {self.rgb[:12].hex()}")

    def test_the_grab_is_the_picture_where_the_window_is(self):
        win = self.shown()
        self.assertEqual(win[1:], (*self.PLACE, self.W, self.H))
        # Two pixels of the root around it: the crop is placed exactly.
        x, y = self.PLACE
        w, h, rgb = self.display.grab((0, x - 2, y - 2, self.W + 4, self.H + 4))
        self.assertEqual((w, h), (self.W + 4, self.H + 4))
        root = bytes(self.ROOT)
        for j in range(h):
            line = rgb[j * w * 3:(j + 1) * w * 3]
            if j < 2 or j >= h - 2:
                self.assertEqual(line, root * w, f"line {j}")
            else:
                self.assertEqual(line[:6] + line[-6:], root * 4, f"line {j}")
                self.assertEqual(line[6:-6], self.rgb[(j - 2) * self.W * 3:(j - 1) * self.W * 3], f"line {j}")
        # Beyond the screen's edge the grab is what is on the screen.
        self.assertEqual(self.display.grab((0, 600, 470, 100, 100)), (40, 10, root * 400))

    def test_the_saved_png_is_the_grab(self):
        win = self.shown()
        path = os.path.join(self.tmp, "shot.png")
        self.assertTrue(self.display.save_png(win, path))
        with open(path, "rb") as f:
            self.assertEqual(read_png(f.read()), (self.W, self.H, self.rgb))
        self.assertEqual(sorted(os.listdir(self.tmp)), ["probe.xwd", "shot.png"])

    def test_no_grab_and_no_file_once_the_display_is_gone(self):
        win = self.shown()
        self.procs[0].kill()
        self.procs[0].wait()
        self.assertIsNone(self.display.grab(win))
        path = os.path.join(self.tmp, "shot.png")
        self.assertFalse(self.display.save_png(win, path))
        self.assertFalse(os.path.exists(path))


@unittest.skipUnless(all(shutil.which(t) for t in ("Xvfb", "openbox", "xlogo", "xdotool", "xwininfo", "xprop")),
                     "needs Xvfb, openbox, xlogo, xdotool, xwininfo and xprop")
class CoveringTest(unittest.TestCase):
    """Two windows over each other on a private Xvfb with openbox: the one
    raised last is found over the other (a grab of the other's place shows
    it), and nothing is over the one on top."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zorvex-cover-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.display = wr.Display(self.tmp, True)
        self.addCleanup(self.display.stop)
        self.procs = []
        self.addCleanup(self.stop_windows)
        env = dict(os.environ, DISPLAY=self.display.name)
        self.wins = {}
        for name, place in (("zorvex cover a", "300x200+40+40"), ("zorvex cover b", "300x200+140+90")):
            self.procs.append(subprocess.Popen(["xlogo", "-geometry", place, "-title", name], env=env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 30
            while not self.display.windows(None, name) and time.monotonic() < deadline:
                time.sleep(0.05)
            found = self.display.windows(None, name)
            self.assertTrue(found, f"{name} never shown")
            self.wins[name[-1]] = found[0]

    def stop_windows(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()

    def on_top(self, key, other):
        """Raises window `key` until the X server stacks it over `other`."""
        win = self.wins[key]
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            self.display.run(["xdotool", "windowactivate", "--sync", str(win[0])])
            order = self.display.x_order()
            mine, theirs = self.display.frame_of(win[0]), self.display.frame_of(self.wins[other][0])
            if mine in order and theirs in order and order.index(mine) > order.index(theirs):
                return
            time.sleep(0.1)
        self.fail(f"window {key} never went over {other}")

    def test_the_window_raised_last_covers_the_other(self):
        # No window is ours by process here (-1): every overlapping window
        # stacked above counts.
        for top, under in (("a", "b"), ("b", "a"), ("a", "b")):
            self.on_top(top, under)
            self.assertEqual(self.display.covering(self.wins[top], -1), [], f"{top} on top")
            over = self.display.covering(self.wins[under], -1)
            self.assertEqual([w for w, _, _ in over], [self.wins[top][0]], f"{top} over {under}")
            self.assertEqual(over[0][2], self.wins[top][1:], "the covering window's place")


@unittest.skipUnless(all(shutil.which(t) for t in ("Xvfb", "openbox", "xlogo", "xwud", "xwd", "xdotool", "xwininfo",
                                                   "xprop")),
                     "needs Xvfb, openbox, xlogo, xwud, xwd, xdotool, xwininfo and xprop")
class ProgramPictureTest(unittest.TestCase):
    """Two programs' windows over each other on a private Xvfb with openbox,
    as alice's and bob's lie: "alice" (a window and a sheet over it, both
    marked as one process's) and "bob" (a window of another process over
    both). A shot of alice's window is her window's own picture with her
    sheet in it, however bob's lies over it; a grab of the screen there
    shows bob's. A sheet that is one colour (mapped, never painted) is named."""

    ALICE, BOB = 1000001, 1000002  # process ids the windows are marked with
    SIZES = {"main": (300, 200), "sheet": (120, 60), "bob": (300, 200), "blank": (90, 40)}

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zorvex-program-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.display = wr.Display(self.tmp, True)
        self.addCleanup(self.display.stop)
        self.assertIsNotNone(self.display.apart, "the private display keeps no window's pixels apart")
        self.procs = []
        self.addCleanup(self.stop_windows)
        self.pictures = {}
        self.wins = {}

    def stop_windows(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()

    def show(self, key, place, pid, rgb=None):
        """Shows a picture of its own (or `rgb`) as window `key` at `place`,
        marked as process `pid`'s, and waits until it is drawn on top."""
        w, h = self.SIZES[key]
        if rgb is None:
            seed = len(self.pictures) + 1
            rgb = b"".join(bytes(((x * 7 + y * seed * 13) & 0xff, (x * seed + 40) & 0xff, (y * 5 + seed * 60) & 0xff))
                           for y in range(h) for x in range(w))
        self.pictures[key] = rgb
        path = os.path.join(self.tmp, key + ".xwd")
        with open(path, "wb") as f:
            f.write(xwd_file(w, h, rgb, bpp=24, order=MSB, name=f"zorvex program {key}".encode()))
        env = dict(os.environ, DISPLAY=self.display.name)
        self.procs.append(subprocess.Popen(["xwud", "-in", path, "-geometry", place], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = self.display.windows(None, f"xwud: zorvex program {key}")
            if found and self.display.grab(found[0]) == (w, h, rgb):
                break
            time.sleep(0.05)
        else:
            self.fail(f"{key} never shown on top")
        win = found[0]
        self.display.run(["xprop", "-id", str(win[0]), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", str(pid)])
        self.assertEqual(self.display.pid_of(win[0]), pid)
        self.wins[key] = win
        return win

    def expected(self, *over):
        """alice's main picture with the windows `over` put in at their places."""
        main = self.wins["main"]
        canvas = bytearray(self.pictures["main"])
        for key in over:
            win = self.wins[key]
            w, h = self.SIZES[key]
            wr.paste(canvas, main[3], main[4], (w, h, self.pictures[key]), win[1] - main[1], win[2] - main[2])
        return (main[3], main[4], bytes(canvas))

    def test_a_shot_is_the_programs_own_windows_whatever_lies_over_them(self):
        main = self.show("main", "+40+40", self.ALICE)
        self.show("sheet", "+120+80", self.ALICE)
        self.show("bob", "+140+110", self.BOB)
        # bob's window lies over both of alice's: the screen shows it there.
        self.assertTrue(self.display.grab(main) != self.expected("sheet"), "bob's window does not cover alice's")
        picture, unpainted = self.display.settled_program_picture(main, self.ALICE)
        self.assertEqual(unpainted, [])
        self.assertTrue(picture == self.expected("sheet"), "alice's shot is not her window with her sheet")
        # bob's shot is his window alone: alice's lie under it.
        bob = self.wins["bob"]
        picture, unpainted = self.display.settled_program_picture(bob, self.BOB)
        self.assertEqual(unpainted, [])
        self.assertTrue(picture == (300, 200, self.pictures["bob"]), "bob's shot is not his window")

    # A window partly off the screen (as the meeting windows can lie): the
    # X server refuses a grab of the window itself then, not of its pixels.
    def test_a_window_partly_off_the_screen_is_grabbed_whole(self):
        main = self.show("main", "+40+40", self.ALICE)
        self.display.run(["xdotool", "windowmove", "--sync", str(main[0]), "-100", "-50"])
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            moved = self.display.windows(None, "xwud: zorvex program main")
            if moved and moved[0][1] < 0:
                break
            time.sleep(0.05)
        self.assertLess(moved[0][1], 0, f"the window never went off the screen: {moved}")
        self.wins["main"] = moved[0]
        picture, unpainted = self.display.settled_program_picture(moved[0], self.ALICE)
        self.assertEqual(unpainted, [])
        self.assertTrue(picture == self.expected(), "the window's picture is not its own, whole")

    # Two programs' windows of the same name (as both meeting windows are
    # named): each process's windows are its own, and so is its shot.
    def test_windows_of_the_same_name_are_told_apart_by_their_process(self):
        self.show("main", "+40+40", self.ALICE)
        self.show("bob", "+90+70", self.BOB)
        for key, title in (("main", "xwud: zorvex program main"), ("bob", "xwud: zorvex program bob")):
            self.display.run(["xdotool", "set_window", "--name", "zorvex program", str(self.wins[key][0])])
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and len(self.display.windows(None, "zorvex program")) < 2:
            time.sleep(0.05)
        self.assertEqual(len(self.display.windows(None, "zorvex program")), 2)
        for key, pid in (("main", self.ALICE), ("bob", self.BOB)):
            mine = self.display.windows(pid, "zorvex program")
            self.assertEqual([w[0] for w in mine], [self.wins[key][0]], f"{key}'s windows")
            picture, _ = self.display.settled_program_picture(mine[0], pid)
            self.assertTrue(picture == (300, 200, self.pictures[key]), f"{key}'s shot is not its window")

    def test_a_window_of_one_colour_is_named_as_never_painted(self):
        main = self.show("main", "+40+40", self.ALICE)
        blank = self.show("blank", "+100+100", self.ALICE, rgb=bytes(3) * (90 * 40))
        started = time.monotonic()
        picture, unpainted = self.display.settled_program_picture(main, self.ALICE, paint_s=1.0)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(unpainted, [blank])
        self.assertTrue(picture == self.expected("blank"), "the blank window is not put in at its place")


if __name__ == "__main__":
    unittest.main()
