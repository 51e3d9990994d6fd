#!/usr/bin/env python3
"""The whole meeting in zorvex's own windows, and a summary of what it carried.

Starts the loopback meeting service on free ports of 127.0.0.1 and two
`zorvex` programs, alice and bob, each with its own home, XDG folders,
runtime folder and data folder (so that the single-instance check keeps
them apart), each logged in by a launch link into room 101:

  enter     each one's meeting window opens; the summary says how long the
            link took from the program's start to that window;
  people    each one is a row of the other's participant list;
  chat      each types a line into the chat box and sends it; it turns up
            in the other's chat history, named as said by its sender;
  faces     each asks to speak (the tool bar's first button); the other's
            synthetic camera reaches each one's video wall: the wall's
            pixels are a picture (many colours) and they move;
  viewonly  once bob's share tab shows alice's screen, he clicks into its
            picture where it shows a probe window (xev) on her screen and
            types; the probe gets none of it (the tab is a viewer only),
            while a click and a key made on her screen itself do reach it;
  figures   each program's cores and peak resident set;
  leave     both leave through the quit sheet (Ctrl+Q, its Leave button);
            each program ends with status 0;
  voices    each one spoke a phrase of notes into a file microphone and
            recorded its loudspeaker into a file; each phrase is found in the
            other's loudspeaker file (as in the headless road);
  shots     (on the private display) each one's screenshots show that
            one's own window: grabbed from that program's own windows
            (its sheets and dialogs in their places), never from the
            screen where the other's may lie over it; a window in it that
            stays one colour (mapped, never painted) and two shots of a
            step that are the same picture fail the step.

What the windows show is read from the program's own picture of its
widgets (ZORVEX_TEST_WIDGET_DUMP, written on SIGUSR1): the meeting
window, the places of the controls to click, the list rows and the chat
history. A step whose part of the meeting window is not joined yet is told
as "not joined" and does not fail the run; one whose part is joined but
that this road does not drive yet fails it.

Without a DISPLAY it starts a private Xvfb with a window manager (openbox),
drives the windows there with XTest (xdotool), saves a screenshot of both
clients at every step into the folder it names, and stops it all again.
With a DISPLAY the windows open there; nothing is clicked or typed into
them unless --drive is given, and they stay until the person quits them
(or --seconds ends).

It ends with one line per step and participant and a plain last line, and
exits 0 only when every step went through. Ctrl-C (or SIGTERM) stops
everything it started; its temporary folder (the programs' homes) is
removed on every way out. The logs go to the output folder, replaced by
the next run.

  windowed_road.py BUILD [--seconds N] [--out DIR] [--drive] [--private-display] [--public]

With --public the service runs its configuration center and names the
platform "public": both programs look their servers up there before they
log in, and one step more runs after the share:

  document  alice opens a three-page PDF with the Share menu's Document
            entry (offered on a public platform only): it uploads and
            converts on the loopback file server, and both boards show its
            first page.
"""

import argparse
import ctypes
import os
import pathlib
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "meeting_road"))
import meeting_road as headless  # noqa: E402  (the phrases, the ports, the WAV analysis)

ROOM = 101
USERS = headless.USERS
PEOPLE = ("alice", "bob")
# The title of both the login window and the meeting window (the string
# table's "MainTitle" in English).
TITLE = "Zorvex Meeting"
# The meeting window's class or object name.
MEETING_WINDOW = ("MainFrameWindow", "DVNZVWndMainFrame")
# The first tool bar button's text once the room lets its program speak
# (English).
STOP_SPEAKING = "Stop Speaking"
# The tool bar's item that asks for, and then gives back, the data right
# (its text tells which).
DATA_ITEM = "toolbarItem_Main"
# The quit sheet's object name.
QUIT_SHEET = "Quit"
# The quit sheet's button that leaves the meeting (its English text).
LEAVE = "Leave"
# Generous: an optimised program starts in about a second, a sanitized one
# on a loaded machine in tens of seconds; every wait ends when its event came.
ANSWER_S = 90


# The Unicode directional isolates (LRI, RLI, FSI, PDI), dropped from the
# texts read out of the widget picture.
ISOLATES = {c: None for c in range(0x2066, 0x206A)}


class RoadError(Exception):
    pass


def other(who):
    return "bob" if who == "alice" else "alice"


# ---- the screen's pixels: xwd's picture in, PNG out

class XwdError(ValueError):
    pass


XWD_HEADER = struct.Struct(">25I")  # xwd writes its header big-endian, whatever the machine
XWD_VERSION = 7
Z_PIXMAP = 2
TRUE_COLOR = 4
DIRECT_COLOR = 5
MSB_FIRST = 1


def read_xwd(data, box=None):
    """The picture in `data` as xwd writes it, cropped to `box` (x, y,
    width, height; clipped to the picture): (width, height, rgb bytes).

    Read are the pictures of a true- or direct-colour screen: a ZPixmap
    of 24 or 32 bits a pixel in either byte order, each colour mask one
    whole byte (xwd writes a screen with windows of several visuals as
    direct colour: each channel an index into the colour map it writes).
    Anything else raises XwdError: a refused picture, never wrong pixels."""
    if len(data) < XWD_HEADER.size:
        raise XwdError(f"{len(data)} bytes, shorter than an xwd header")
    (header_size, version, pixmap_format, depth, width, height, xoffset, byte_order, _unit, _bit_order, _pad,
     bpp, bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, ncolors,
     *_window) = XWD_HEADER.unpack_from(data)
    if version != XWD_VERSION or header_size < XWD_HEADER.size:
        raise XwdError(f"xwd file version {version}, header of {header_size} bytes")
    if pixmap_format != Z_PIXMAP or visual_class not in (TRUE_COLOR, DIRECT_COLOR):
        raise XwdError(f"pixmap format {pixmap_format}, visual class {visual_class}: "
                       "only a true- or direct-colour ZPixmap is read")
    if bpp not in (24, 32) or not 0 < depth <= bpp or xoffset != 0 or byte_order not in (0, 1):
        raise XwdError(f"{bpp} bits a pixel at depth {depth}, x offset {xoffset}, byte order {byte_order}")
    size = bpp // 8
    # Which byte of a pixel holds each channel: a mask is 0xff shifted by
    # whole bytes, counted from the least significant byte of the pixel
    # value; a most-significant-first pixel stores that byte mirrored.
    where, shifts = [], []
    for mask in (red_mask, green_mask, blue_mask):
        shift = next((s for s in range(0, bpp, 8) if mask == 0xff << s), None)
        if shift is None:
            raise XwdError(f"colour masks {red_mask:#x} {green_mask:#x} {blue_mask:#x} at {bpp} bits a pixel")
        shifts.append(shift)
        where.append(size - 1 - shift // 8 if byte_order == MSB_FIRST else shift // 8)
    if len(set(where)) != 3:
        raise XwdError(f"colour masks {red_mask:#x} {green_mask:#x} {blue_mask:#x} overlap")
    if bytes_per_line < width * size:
        raise XwdError(f"{bytes_per_line} bytes a line for {width} pixels of {size} bytes")
    start = header_size + ncolors * 12  # the colour map entries: 12 bytes each
    if len(data) < start + bytes_per_line * height:
        raise XwdError(f"{len(data)} bytes, short of a {width}x{height} picture at {bytes_per_line} bytes a line")
    tables = None
    if visual_class == DIRECT_COLOR:
        # Each channel's byte looked up in the colour map entries (pixel,
        # red, green, blue of 16 bits, flags, pad; big-endian as the header).
        tables = [[None] * 256 for _ in range(3)]
        for at in range(header_size, start, 12):
            pixel, *values = struct.unpack_from(">I3H", data, at)
            for table, mask, shift, value in zip(tables, (red_mask, green_mask, blue_mask), shifts, values):
                table[(pixel & mask) >> shift] = value >> 8
        if any(None in table for table in tables):
            raise XwdError(f"a direct-colour picture whose {ncolors} colour map entries miss channel values")
        tables = [bytes(table) for table in tables]
    x0, y0, x1, y1 = 0, 0, width, height
    if box is not None:
        x, y, w, h = box
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, width), min(y + h, height)
        if x1 <= x0 or y1 <= y0:
            raise XwdError(f"{w}x{h}+{x}+{y} lies outside the {width}x{height} picture")
    cut = b"".join(data[at + x0 * size:at + x1 * size]
                   for at in range(start + y0 * bytes_per_line, start + y1 * bytes_per_line, bytes_per_line))
    rgb = bytearray(len(cut) // size * 3)
    for channel, index in enumerate(where):
        rgb[channel::3] = cut[index::size] if tables is None else cut[index::size].translate(tables[channel])
    return x1 - x0, y1 - y0, bytes(rgb)


def pixels_to_rgb(data, width, height, bytes_per_line, bpp, byte_order, masks):
    """(width, height, rgb bytes) of the ZPixmap lines in `data`: 24 or 32
    bits a pixel in `byte_order` (0 least significant byte first), each
    colour mask one whole byte; anything else raises XwdError."""
    if bpp not in (24, 32) or byte_order not in (0, 1) or bytes_per_line < width * bpp // 8:
        raise XwdError(f"{bpp} bits a pixel, byte order {byte_order}, {bytes_per_line} bytes a line")
    size = bpp // 8
    where = []
    for mask in masks:
        shift = next((s for s in range(0, bpp, 8) if mask == 0xff << s), None)
        if shift is None:
            raise XwdError(f"colour masks {masks} at {bpp} bits a pixel")
        where.append(size - 1 - shift // 8 if byte_order == MSB_FIRST else shift // 8)
    if bytes_per_line == width * size:
        cut = data[:bytes_per_line * height]  # lines without padding: already one run
    else:
        cut = b"".join(data[at:at + width * size] for at in range(0, bytes_per_line * height, bytes_per_line))
    rgb = bytearray(width * height * 3)
    for channel, index in enumerate(where):
        rgb[channel::3] = cut[index::size]
    return width, height, bytes(rgb)


def one_colour(image):
    """Whether every pixel of `image` (width, height, rgb) is the same."""
    _, _, rgb = image
    return len(rgb) < 3 or rgb == rgb[:3] * (len(rgb) // 3)


def paste(canvas, width, height, image, x, y):
    """Puts `image` (w, h, rgb) into `canvas` (a bytearray of `width` x
    `height` RGB pixels) with its top left corner at `x`, `y`, clipped."""
    w, h, rgb = image
    x0, x1 = max(x, 0), min(x + w, width)
    if x1 <= x0:
        return
    for row in range(max(y, 0), min(y + h, height)):
        src = (row - y) * w + (x0 - x)
        canvas[(row * width + x0) * 3:(row * width + x1) * 3] = rgb[src * 3:(src + x1 - x0) * 3]


def png_bytes(width, height, rgb):
    """A PNG (8-bit RGB, no interlace) of `rgb`, `width` x `height`."""
    line = width * 3
    if len(rgb) != line * height or width <= 0 or height <= 0:
        raise ValueError(f"{len(rgb)} bytes are not a {width}x{height} RGB picture")
    # Each line behind a filter byte of 0 (none).
    raw = b"".join(b"\0" + rgb[at:at + line] for at in range(0, len(rgb), line))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# ---- the display

class _XVisual(ctypes.Structure):
    _fields_ = [("ext_data", ctypes.c_void_p), ("visualid", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("bits_per_rgb", ctypes.c_int), ("map_entries", ctypes.c_int)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]
    # (the object hooks and the functions follow; never read here)


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_X_IO_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_X_IO_EXIT_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
_IS_VIEWABLE = 2  # XWindowAttributes.map_state
_ANY_PROPERTY_TYPE = 0
ctypes_string_at = ctypes.string_at


def free_image(x11, image):
    """Frees an image XGetImage answered (nothing for a null answer)."""
    if image:
        x11.XFree(image.contents.data)
        x11.XFree(image)


class Display:
    """Where the windows are: a private Xvfb with openbox, or $DISPLAY."""

    def __init__(self, tmp, private):
        self.procs = []
        self.refused = set()  # why grabs were refused, each told once
        self.xvfb = None
        self.private = private
        self.apart = None  # the connection that keeps the windows' pixels apart
        self.name = os.environ.get("DISPLAY", "")
        # X's shared socket folder, made by our server on a machine that had
        # none: taken away again at the end when empty.
        self.socket_folder_was_there = os.path.exists("/tmp/.X11-unix")
        if private:
            self.xvfb, self.name = headless.start_xvfb("1600x1000")
            self.number = self.name.lstrip(":")
            home = os.path.join(tmp, "openbox")
            os.makedirs(home)
            env = dict(os.environ, DISPLAY=self.name, HOME=home, XDG_CONFIG_HOME=home + "/config",
                       XDG_CACHE_HOME=home + "/cache", XDG_DATA_HOME=home + "/share")
            self.wm = subprocess.Popen(headless.with_parent(["openbox", "--sm-disable"]), env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            self.procs = [self.wm, self.xvfb]
            # openbox owns the screen once it set the supporting-WM property.
            deadline = time.monotonic() + ANSWER_S
            while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
                if self.wm.poll() is not None or time.monotonic() > deadline:
                    raise RoadError("openbox did not take the private display")
                time.sleep(0.05)
            # Owning the screen is not yet handling requests: openbox drops
            # what clients ask while it still starts up, a first window's
            # map request among them (that window would never show). A probe
            # window, mapped anew until one is managed, waits that out.
            while True:
                probe = subprocess.Popen(["xlogo", "-geometry", "8x8+0+0", "-title", "zorvex openbox probe"],
                                         env=dict(os.environ, DISPLAY=self.name), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                try:
                    shown = False
                    for _ in range(10):
                        if self.run(["xdotool", "search", "--onlyvisible", "--name", "^zorvex openbox probe$"]).split():
                            shown = True
                            break
                        time.sleep(0.1)
                finally:
                    probe.kill()
                    probe.wait()
                if shown:
                    break
                if self.wm.poll() is not None or time.monotonic() > deadline:
                    raise RoadError("openbox took the private display but handles no window")
            self.keep_windows_apart()

    def keep_windows_apart(self):
        """Has the X server keep each top-level window's pixels apart from
        the others' (Composite's automatic redirection: it still puts them
        together on the screen), so that a grab of one window is that
        window's own picture even where another lies over it. On a screen
        with one frame buffer only, a window's hidden part holds whatever
        covers it, and a window just raised holds the other's pixels until
        its program repaints: a shot of alice then shows bob's window. The
        redirection lasts as long as this connection: it stays open until
        stop(). False where the display or the libraries do not offer it
        (the grabs are then the screen's)."""
        try:
            x11 = ctypes.CDLL("libX11.so.6")
            composite = ctypes.CDLL("libXcomposite.so.1")
        except OSError:
            return False
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultVisual.restype = ctypes.POINTER(_XVisual)
        x11.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFreePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong)]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        composite.XCompositeQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                       ctypes.POINTER(ctypes.c_int)]
        composite.XCompositeRedirectSubwindows.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        composite.XCompositeNameWindowPixmap.restype = ctypes.c_ulong
        composite.XCompositeNameWindowPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        connection = x11.XOpenDisplay(self.name.encode())
        if not connection:
            return False
        event, error = ctypes.c_int(), ctypes.c_int()
        if not composite.XCompositeQueryExtension(connection, ctypes.byref(event), ctypes.byref(error)):
            x11.XCloseDisplay(connection)
            return False
        # An X error on this connection (a window gone between two requests)
        # is counted, not fatal: Xlib's own handler ends the process.
        self.x_errors = 0

        def count_error(_display, _event):
            self.x_errors += 1
            return 0
        self.x_error_handler = _X_ERROR_HANDLER(count_error)
        x11.XSetErrorHandler(self.x_error_handler)
        # A server that went away (the display lost mid-road) ends the
        # connection, not the road: Xlib's own answer is to exit, and the
        # road has its programs to stop and its folder to clear first.
        self.x_lost = False

        def lose_connection(_display):
            self.x_lost = True
            return 0

        def stay(_display, _data):
            self.x_lost = True
        self.x_io_handler = _X_IO_HANDLER(lose_connection)
        self.x_io_exit_handler = _X_IO_EXIT_HANDLER(stay)
        x11.XSetIOErrorHandler.restype = ctypes.c_void_p
        x11.XSetIOErrorHandler.argtypes = [_X_IO_HANDLER]
        x11.XSetIOErrorHandler(self.x_io_handler)
        x11.XSetIOErrorExitHandler.argtypes = [ctypes.c_void_p, _X_IO_EXIT_HANDLER, ctypes.c_void_p]
        x11.XSetIOErrorExitHandler(connection, self.x_io_exit_handler, None)
        composite.XCompositeRedirectSubwindows(connection, x11.XDefaultRootWindow(connection), 0)  # automatic
        x11.XSync(connection, 0)
        visual = x11.XDefaultVisual(connection, 0).contents
        self.apart = (x11, connection, composite, (visual.red_mask, visual.green_mask, visual.blue_mask))
        return True

    def run(self, args, data=None):
        try:
            done = subprocess.run(args, env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                                  timeout=30, input=data)
        except subprocess.TimeoutExpired:
            return ""
        return done.stdout.decode(errors="replace") if data is None else done.stdout

    def alive(self):
        return self.xvfb is None or self.xvfb.poll() is None

    def windows(self, pid, title=TITLE):
        """The viewable top-level windows of process `pid` (any process:
        None) named `title`: (id, x, y, width, height), largest first."""
        ids = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"]).split()
        out = []
        for wid in ids:
            # xdotool's --pid beside --name matches either, not both: the
            # other program's window of the same name would be listed too
            # (and, of the same size, taken for this one's).
            if pid is not None and self.pid_of(wid) != pid:
                continue
            # The place on the screen as the window manager framed it.
            geo = self._geometry(wid)
            if geo is not None:
                out.append((int(wid), *geo[1:]))
        return sorted(out, key=lambda w: -w[3] * w[4])

    def grab(self, win):
        """What the screen shows where the window is (with any sheet over
        it), clipped to the screen: (width, height, rgb bytes), or None."""
        # The root window's pixels as the X server hands them out (xwd: one
        # XGetImage, no image library to load), cropped here. Polled while
        # waiting for a window to show something, so it has to be cheap:
        # where the road keeps a connection open, the same XGetImage is
        # asked over it for the window's box alone.
        if self._xlib() is not None:
            return self.grab_screen(win[1:])
        raw = self.run(["xwd", "-root", "-silent"], data=b"")
        if not raw:
            return None  # no answer: the display is gone or xwd timed out
        _, x, y, w, h = win
        try:
            return read_xwd(raw, (x, y, w, h))
        except XwdError as e:
            if str(e) not in self.refused:
                self.refused.add(str(e))
                print(f"  screen grab refused: {e}", file=sys.stderr, flush=True)
            return None

    def grab_screen(self, box):
        """The screen's pixels in `box` (x, y, width, height; clipped to
        the screen) read over the kept connection: (width, height, rgb
        bytes), or None (refused as read_xwd refuses)."""
        x11, connection = self._xlib()
        root = x11.XDefaultRootWindow(connection)
        screen = self._geometry(root)
        if screen is None:
            return None
        x, y, w, h = box
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, screen[3]), min(y + h, screen[4])
        if x1 <= x0 or y1 <= y0:
            return self.refuse_grab(f"{w}x{h}+{x}+{y} lies outside the {screen[3]}x{screen[4]} picture")
        masks = self.apart[3]
        errors = self.x_errors
        image = x11.XGetImage(connection, root, x0, y0, x1 - x0, y1 - y0, 0xffffffff, 2)  # all planes, ZPixmap
        if not image or self.x_errors != errors:
            free_image(x11, image)
            return self.refuse_grab(f"no picture of the screen at {box}")
        return self.image_rgb(x11, image, masks)

    def image_rgb(self, x11, image, masks):
        """The picture of an image the X server answered, as (width,
        height, rgb bytes), or None (refused) for a pixel layout it cannot
        read; the image is freed either way."""
        try:
            i = image.contents
            data = ctypes_string_at(i.data, i.bytes_per_line * i.height)
            return pixels_to_rgb(data, i.width, i.height, i.bytes_per_line, i.bits_per_pixel, i.byte_order,
                                 (i.red_mask, i.green_mask, i.blue_mask) if i.red_mask else masks)
        except XwdError as e:
            return self.refuse_grab(str(e))
        finally:
            free_image(x11, image)

    def settled_grab(self, win, limit_s=3.0):
        """A grab of the window's place once two in a row agree: a window
        just raised is repainted by its program after the window manager
        answered, and a grab in between shows what lay on top before (or a
        sheet not painted yet). A picture that keeps moving (a video tile)
        never agrees; its last grab is taken at the limit."""
        deadline = time.monotonic() + limit_s
        # The program repaints what the raise uncovered once its X server
        # told it: a moment first, so two grabs before that do not agree
        # on a picture not drawn yet.
        time.sleep(0.3)
        last = self.grab(win)
        while time.monotonic() < deadline:
            time.sleep(0.2)
            now = self.grab(win)
            if now is not None and now == last:
                break
            last = now
        return last

    def grab_window(self, wid):
        """Window `wid`'s own picture, not the screen's: what its program
        drew into it, whatever lies over it and wherever it lies, partly
        off the screen too (see keep_windows_apart): (width, height, rgb
        bytes), or None. Read from the pixmap the server keeps for the
        window's frame: a grab of the window itself is refused once part
        of it is off the screen."""
        if self._xlib() is None:
            return None
        frame = self.frame_of(wid)
        box = self.box_of(wid)
        frame_box = self.box_of(frame) if frame is not None else None
        if box is None or frame_box is None:
            return self.refuse_grab(f"window {wid:#x} or its frame {frame} is not viewable")
        x11, connection, composite, masks = self.apart
        errors = self.x_errors
        pixmap = composite.XCompositeNameWindowPixmap(connection, frame)
        x11.XSync(connection, 0)
        if not pixmap or self.x_errors != errors:
            return self.refuse_grab(f"no pixmap of the frame {frame:#x} of window {wid:#x}")
        try:
            image = x11.XGetImage(connection, pixmap, box[0] - frame_box[0], box[1] - frame_box[1], box[2], box[3],
                                  0xffffffff, 2)  # all planes, ZPixmap
            x11.XSync(connection, 0)
            if not image or self.x_errors != errors:
                free_image(x11, image)
                return self.refuse_grab(f"no picture of {box} in the frame {frame:#x} at {frame_box}")
            return self.image_rgb(x11, image, masks)
        finally:
            x11.XFreePixmap(connection, pixmap)
            x11.XSync(connection, 0)

    def refuse_grab(self, why):
        """None, with `why` told once."""
        if why not in self.refused:
            self.refused.add(why)
            print(f"  window grab refused: {why}", file=sys.stderr, flush=True)
        return None

    def program_windows(self, pid):
        """The viewable windows the window manager holds for process `pid`,
        from the bottom to the top: [(id, x, y, width, height)]."""
        out = []
        for wid in self.stacking():
            if self.pid_of(wid) != pid:
                continue
            box = self.box_of(wid)
            if box is not None:
                out.append((wid, *box))
        return out

    def program_picture(self, win, pid):
        """What process `pid` shows in window `win` (id, x, y, w, h): the
        window's own picture with the program's own windows that lie over it
        (a sheet, a dialog, a palette) put in at their places, and nothing of
        any other program's: (picture or None, [the windows among them whose
        picture is one colour: mapped, never painted])."""
        base = self.grab_window(win[0])
        if base is None:
            return None, []
        width, height, rgb = base
        canvas = bytearray(rgb)
        unpainted = [win] if one_colour(base) else []
        windows = self.program_windows(pid)
        ids = [w[0] for w in windows]
        for other in windows[ids.index(win[0]) + 1:] if win[0] in ids else []:
            picture = self.grab_window(other[0])
            if picture is None:
                continue  # closed meanwhile
            if one_colour(picture):
                unpainted.append(other)
            paste(canvas, width, height, picture, other[1] - win[1], other[2] - win[2])
        return (width, height, bytes(canvas)), unpainted

    def settled_program_picture(self, win, pid, settle_s=3.0, paint_s=10.0):
        """program_picture once two in a row agree (a window is repainted
        by its program after it was mapped or changed; a picture that keeps
        moving, a video tile, never agrees and is taken `settle_s` after it
        was first drawn). A window of the program that is still one colour
        (mapped before its program painted it) is waited for up to
        `paint_s`; one that stays so is named in the answer's list."""
        return self.settled_program_pictures([(win, pid)], settle_s, paint_s)[0]

    def settled_program_pictures(self, targets, settle_s=3.0, paint_s=10.0):
        """settled_program_picture of each (window, pid) of `targets`, all
        settling at once: each is grabbed in turn and settles by the same
        rule on its own, so a road of three moving walls waits `settle_s`
        once, not three times. Nothing is raised: each picture is the
        window's own. [(picture or None, unpainted windows)] in the
        targets' order."""
        start = [None] * len(targets)
        painted_at = [None] * len(targets)
        last = [None] * len(targets)
        done = [None] * len(targets)
        while True:
            for i, (win, pid) in enumerate(targets):
                if done[i] is not None:
                    continue
                picture, unpainted = self.program_picture(win, pid)
                now = time.monotonic()
                start[i] = now if start[i] is None else start[i]
                if picture is not None and not unpainted:
                    painted_at[i] = now if painted_at[i] is None else painted_at[i]
                    if picture == last[i] or now - painted_at[i] >= settle_s:
                        done[i] = (picture, [])
                elif now - start[i] >= paint_s:
                    done[i] = (picture if picture is not None else last[i], unpainted)
                last[i] = picture
            if all(d is not None for d in done):
                return done
            time.sleep(0.2)

    # -- the window tree. Asked over the connection kept open for the
    # grabs where there is one: the screenshots ask it a few hundred times
    # a road, and a program started per question (xprop, xwininfo) cost
    # the road about half its time on a loaded machine. xprop and xwininfo
    # answer where there is no such connection.

    def _xlib(self):
        return self.apart[:2] if self.apart is not None and not self.x_lost and self.alive() else None

    def _query_tree(self, wid):
        """(root, parent, children from the bottom up) of window `wid`, or
        None (a window gone meanwhile)."""
        x11, connection = self._xlib()
        root, parent, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ctypes.c_ulong)()
        errors = self.x_errors
        status = x11.XQueryTree(connection, int(wid), ctypes.byref(root), ctypes.byref(parent),
                                ctypes.byref(children), ctypes.byref(count))
        try:
            if not status or self.x_errors != errors:
                return None
            return root.value, parent.value, [children[i] for i in range(count.value)]
        finally:
            if children:
                x11.XFree(children)

    def _property(self, wid, name):
        """The 32-bit items of window `wid`'s property `name`, or None
        when it has none (or the window is gone)."""
        x11, connection = self._xlib()
        atom = x11.XInternAtom(connection, name.encode(), 1)
        if not atom:
            return None  # never named on this server: no window has it
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        errors = self.x_errors
        status = x11.XGetWindowProperty(connection, int(wid), atom, 0, 1 << 16, 0, _ANY_PROPERTY_TYPE,
                                        ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count),
                                        ctypes.byref(after), ctypes.byref(data))
        try:
            if status != 0 or self.x_errors != errors or not data or size.value != 32:
                return None
            # Xlib hands out 32-bit items as C longs.
            items = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            return [items[i] & 0xffffffff for i in range(count.value)]
        finally:
            if data:
                x11.XFree(data)

    def _geometry(self, wid):
        """(viewable, x, y, width, height) of window `wid` as xwininfo tells
        it (the place on the screen of its outer upper-left corner), or
        None (a window gone meanwhile)."""
        if self._xlib() is None:
            geo = {}
            for line in self.run(["xwininfo", "-id", str(wid)]).splitlines():
                key, _, value = line.strip().partition(":")
                geo[key] = value.strip()
            try:
                return (geo.get("Map State") == "IsViewable", int(geo["Absolute upper-left X"]),
                        int(geo["Absolute upper-left Y"]), int(geo["Width"]), int(geo["Height"]))
            except (KeyError, ValueError):
                return None
        x11, connection = self._xlib()
        attributes = _XWindowAttributes()
        errors = self.x_errors
        if not x11.XGetWindowAttributes(connection, int(wid), ctypes.byref(attributes)) or self.x_errors != errors:
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        border = attributes.border_width
        if not x11.XTranslateCoordinates(connection, int(wid), attributes.root, -border, -border, ctypes.byref(x),
                                         ctypes.byref(y), ctypes.byref(child)) or self.x_errors != errors:
            return None
        return attributes.map_state == _IS_VIEWABLE, x.value, y.value, attributes.width, attributes.height

    def stacking(self):
        """The managed top-level windows, as the window manager lists them."""
        if self._xlib() is not None:
            x11, connection = self._xlib()
            return self._property(x11.XDefaultRootWindow(connection), "_NET_CLIENT_LIST_STACKING") or []
        said = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", said.partition("#")[2])]

    def frame_of(self, wid):
        """The child of the root that holds window `wid`: the frame the
        window manager put it in (or the window itself)."""
        for _ in range(8):
            if self._xlib() is not None:
                tree = self._query_tree(wid)
                if tree is None:
                    return None
                root, parent = tree[0], tree[1]
            else:
                said = self.run(["xwininfo", "-tree", "-id", str(wid)])
                root = re.search(r"Root window id: (0x[0-9a-fA-F]+)", said)
                parent = re.search(r"Parent window id: (0x[0-9a-fA-F]+)", said)
                if not root or not parent:
                    return None
                root, parent = int(root.group(1), 16), int(parent.group(1), 16)
            if parent == root:
                return wid
            wid = parent
        return None

    def x_order(self):
        """The root's children from the bottom to the top, as the X server
        stacks them (what a grab of the screen shows)."""
        if self._xlib() is not None:
            x11, connection = self._xlib()
            tree = self._query_tree(x11.XDefaultRootWindow(connection))
            return tree[2] if tree is not None else []
        said = self.run(["xwininfo", "-root", "-children"])
        # xwininfo names the children from the top down.
        return [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-fA-F]+)", said, re.M)][::-1]

    def pid_of(self, wid):
        if self._xlib() is not None:
            items = self._property(wid, "_NET_WM_PID")
            return items[0] if items else None
        m = re.search(r"=\s*(\d+)", self.run(["xprop", "-id", str(wid), "_NET_WM_PID"]))
        return int(m.group(1)) if m else None

    def box_of(self, wid):
        """(x, y, width, height) of a viewable window, else None."""
        geo = self._geometry(wid)
        return geo[1:] if geo is not None and geo[0] else None

    def covering(self, win, pid):
        """The windows of other programs that the X server stacks above
        window `win` (id, x, y, w, h) of process `pid` and that overlap it:
        [(id, pid, (x, y, w, h))]. A grab of `win`'s place shows them, not it."""
        order = self.x_order()
        mine = self.frame_of(win[0])
        if mine not in order:
            return []
        at = order.index(mine)
        out = []
        for wid in self.stacking():
            owner = self.pid_of(wid)
            if owner == pid or wid == win[0]:
                continue
            frame = self.frame_of(wid)
            if frame not in order or order.index(frame) < at:
                continue
            box = self.box_of(wid)
            if box is None:
                continue
            x, y, w, h = box
            if x < win[1] + win[3] and win[1] < x + w and y < win[2] + win[4] and win[2] < y + h:
                out.append((wid, owner, box))
        return out

    def save_png(self, win, path, image=None):
        image = self.grab(win) if image is None else image
        if image is None:
            return False
        part = path + ".part"
        with open(part, "wb") as f:
            f.write(png_bytes(*image))
        os.replace(part, path)
        return True

    def click(self, wid, x, y):
        self.run(["xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1"])

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "20", text])

    def key(self, *names):
        self.run(["xdotool", "key", *names])

    def activate(self, wid, seconds=5.0):
        """Activates window `wid` and waits until it holds the keyboard
        focus: the window manager answers the activation before the program
        has taken the focus, and a key sent in between goes elsewhere. True
        once it has it; False when the deadline passed (the caller goes on
        and retries as it would have)."""
        self.run(["xdotool", "windowactivate", "--sync", str(wid)])
        deadline = time.monotonic() + seconds
        while True:
            if self.run(["xdotool", "getwindowfocus"]).strip() == str(wid):
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)

    def stop(self):
        if self.apart is not None:
            # Its socket closed, not XCloseDisplay: Xlib ends the whole
            # process when the server went away first.
            x11, connection = self.apart[:2]
            self.apart = None
            os.close(x11.XConnectionNumber(connection))
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.xvfb is not None:
            # A server that was killed leaves its socket and lock behind.
            for path in (f"/tmp/.X11-unix/X{self.number}", f"/tmp/.X{self.number}-lock"):
                try:
                    os.remove(path)
                except OSError:
                    pass
            if not self.socket_folder_was_there:
                try:
                    os.rmdir("/tmp/.X11-unix")
                except OSError:
                    pass  # not empty: another X server uses it


# ---- pictures

def region_stats(image, box):
    """How many distinct colours (of 6-bit channels) the box of the image
    holds, and the box's pixels (to compare with a later grab)."""
    width, height, pixels = image
    x0, y0, x1, y1 = (max(0, box[0]), max(0, box[1]), min(width, box[2]), min(height, box[3]))
    colours, rows = set(), []
    for y in range(y0, y1, 2):
        row = pixels[(y * width + x0) * 3:(y * width + x1) * 3]
        rows.append(row)
        for i in range(0, len(row), 6):
            colours.add((row[i] >> 2, row[i + 1] >> 2, row[i + 2] >> 2))
    return len(colours), b"".join(rows)


def changed_share(a, b):
    """The share of bytes that differ between two grabs of one box."""
    if not a or len(a) != len(b):
        return 0.0
    step = max(1, len(a) // 20000)
    diff = sum(1 for i in range(0, len(a), step) if abs(a[i] - b[i]) > 24)
    return diff / len(range(0, len(a), step))


def camera_pattern(image, box):
    """The synthetic camera's pattern in the box: its picture's mean red
    (the camera's constant red level) and how strongly blue grows from left
    to right and green from top to bottom (correlations, 1 at best), over
    the pixels that are neither the black margin nor the white moving bar.
    None when the box holds too little of a picture."""
    width, height, pixels = image
    x0, y0, x1, y1 = (max(0, box[0]), max(0, box[1]), min(width, box[2]), min(height, box[3]))
    xs, ys, reds, greens, blues = [], [], [], [], []
    for y in range(y0, y1, 3):
        for x in range(x0, x1, 3):
            i = (y * width + x) * 3
            r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
            if max(r, g, b) < 24 or min(r, g, b) > 224:
                continue
            xs.append(x)
            ys.append(y)
            reds.append(r)
            greens.append(g)
            blues.append(b)
    if len(xs) < 200:
        return None

    def corr(a, b):
        n = len(a)
        ma, mb = sum(a) / n, sum(b) / n
        cov = sum((p - ma) * (q - mb) for p, q in zip(a, b))
        va = sum((p - ma) ** 2 for p in a)
        vb = sum((q - mb) ** 2 for q in b)
        return cov / (va * vb) ** 0.5 if va > 0 and vb > 0 else 0.0

    return sum(reds) / len(reds), corr(xs, blues), corr(ys, greens)


# Each one's synthetic camera draws its background in a red of its own, so
# that a tile tells whose camera it shows.
CAMERA_RED = {"alice": 40, "bob": 140, "carol": 230}
RED_TOLERANCE = 30
# How strongly blue must grow across and green down a tile that shows the
# picture (an empty tile's grey fall from top to bottom has neither).
GRADIENT_MIN = 0.8
# The pages of the road's PDF: a square of its own colour filling most of
# each (red, green, blue).
PDF_PAGES = ((0.85, 0.10, 0.10), (0.10, 0.70, 0.10), (0.10, 0.20, 0.85))
# The participant menu's entry that broadcasts a camera (its English text).
BROADCAST_VIDEO = "Broadcast Video"


# ---- the road

def letterbox(view_w, view_h, image_w, image_h):
    """Where the viewer draws an image of image_w x image_h in a view of
    view_w x view_h: (left, top, right, bottom), aspect kept, centred (as
    the viewer rounds it)."""
    left, top, right, bottom = 0, 0, view_w, view_h
    sx, sy = view_w / image_w, view_h / image_h
    if sy > sx:
        m = abs(int((int(sx * image_h) - view_h) / 2))
        top, bottom = m, view_h - m
    else:
        m = abs(int((int(sy * image_w) - view_w) / 2))
        left, right = m, view_w - m
    return left, top, right, bottom


class Client:
    def __init__(self, who, tmp, out):
        self.who = who
        self.home = os.path.join(tmp, who)
        self.log = os.path.join(out, f"{who}.log")
        self.proc = None
        self.started = 0.0
        self.meeting = None  # the meeting window's (id, x, y, w, h)
        self.entered_s = None
        self.dump_file = os.path.join(self.home, "widgets.txt")
        self.cpu_s = self.wall_s = 0.0
        self.peak_rss = 0
        self.dumps = 0

    def output(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""


class WindowedRoad:
    def __init__(self, build, out, seconds, drive, private, public=False):
        self.root = os.path.abspath(os.path.join(HERE, "..", ".."))
        self.build = os.path.abspath(build)
        self.out = os.path.abspath(out)
        self.seconds = seconds
        self.drive = drive
        self.private = private
        self.server = os.path.join(self.build, "tools/meeting_server/zorvex_meeting_server")
        self.zorvex = os.path.join(self.build, "app/shell/zorvex")
        self.tmp = tempfile.mkdtemp(prefix="zorvex-road-")
        self.display = None
        self.service = None
        self.clients = {who: Client(who, self.tmp, self.out) for who in PEOPLE}
        self.lines = []  # (who, step, ok or None for "not joined", text)
        self.shots = []
        self.shot_index = 0
        self.shot_faults = []  # (who, what is wrong with a shot of theirs)
        self.said = {}
        self.lead_s = 6.0
        self.dumps = False
        self.joined_dump = None  # alice's meeting window as it opened
        self.driven = set()  # the data area's steps this road drove
        self.data_right = False
        # On a public platform the service runs its configuration center and
        # its entrance names the platform "public"; the programs look up the
        # servers there before they log in (and offer Share > Document).
        self.public = public

    # -- starting

    def start(self, args, log, env):
        with open(log, "wb") as f:
            return subprocess.Popen(headless.with_parent(args), stdout=f, stderr=subprocess.STDOUT, env=env,
                                    start_new_session=True)

    def start_service(self):
        entrance, front, room, media, files, center = headless.free_ports(6)
        media_udp, = headless.free_ports(1, socket.SOCK_DGRAM)
        data = os.path.join(self.tmp, "service")
        os.makedirs(data)
        log = os.path.join(self.out, "service.log")
        self.service = self.start(
            [self.server, "--entrance", str(entrance), "--front", str(front), "--room", str(room), "--media",
             str(media), "--media-udp", str(media_udp), "--files", str(files), "--file-room-folder",
             "--demo", self.demo_with_chair()]
            + (["--config-center", str(center), "--platform-type", "public"] if self.public else [])
            + self.service_switches(),
            log, dict(os.environ, ZORVEX_DATA_DIR=data))
        deadline = time.monotonic() + ANSWER_S
        while "ready:" not in pathlib.Path(log).read_text(errors="replace"):
            if self.service.poll() is not None or time.monotonic() > deadline:
                raise RoadError(f"the meeting service did not start (its log: {log})")
            time.sleep(0.05)
        self.front = front
        self.entrance = entrance
        print(f"Meeting service on 127.0.0.1: entrance {entrance}, front {front}, room {room}, media {media} "
              f"(UDP {media_udp}), files {files}.", flush=True)

    def service_switches(self):
        """The service's test switches a road adds (none by default)."""
        return []

    def demo_with_chair(self):
        """The demo data with alice as the chair of the road's room: the
        whiteboard, the poll, the files and the share need the data right,
        which only a chair hands out."""
        with open(os.path.join(self.root, "tools/meeting_server/demo.xml")) as f:
            text = f.read()
        alice = re.search(r'<user name="alice"[^>]* id="(\d+)"', text).group(1)
        text, n = re.subn(rf'(<room id="{ROOM}"(?![^>]*chair=)[^>]*?)(/?>)', rf'\1 chair="{alice}"\2', text, count=1)
        path = os.path.join(self.tmp, "demo.xml")
        with open(path, "w") as f:
            f.write(text)
        return path

    def entrance_resources(self):
        """The program's resources as they are, with a product file that
        names the entrance server's application (the shipped one names none,
        and without it the entrance is never asked which platform this is):
        a folder of links beside the road's homes, for ZORVEX_RESOURCE_DIR."""
        folder = os.path.join(self.tmp, "resources")
        if os.path.isdir(folder):
            return folder
        source = os.path.join(self.root, "resources")
        os.makedirs(folder)
        for name in os.listdir(source):
            if name != "config.xml":
                os.symlink(os.path.join(source, name), os.path.join(folder, name))
        with open(os.path.join(source, "config.xml")) as f:
            product = f.read()
        at = product.rindex("</root>")
        with open(os.path.join(folder, "config.xml"), "w") as f:
            f.write(product[:at] + "  <EntranceSrvAppID>22</EntranceSrvAppID>\n" + product[at:])
        return folder

    def link(self, who):
        return (f"zorvex://userType(1)userName({who})userPwd({who}-pw)roomID({ROOM})nickName({who.capitalize()})"
                f"svrAddress(127.0.0.1)svrPort({self.front})")

    def mic_file(self, who):
        return os.path.join(self.tmp, f"{who}-phrase.wav")

    def speaker_file(self, who):
        return os.path.join(self.out, f"{who}-heard.wav")

    def prepare_phrases(self):
        # Each says its phrase after the lead, alice first and bob in her
        # pause, then again, for as long as the meeting lasts.
        phrase_s = len(headless.PHRASES["alice"]) * headless.NOTE_MS / 1000
        gap = phrase_s + 0.6
        rounds = max(2, int((max(self.seconds, 30) - self.lead_s) // (2 * gap)))
        for index, who in enumerate(PEOPLE):
            phrase = headless.phrase_samples(headless.PHRASES[who])
            samples, starts = [], []
            at = self.lead_s + index * gap
            for _ in range(rounds):
                start = int(at * headless.RATE)
                samples.extend([0] * (start - len(samples)))
                starts.append(len(samples))
                samples.extend(phrase)
                at += 2 * gap
            samples.extend([0] * headless.RATE)
            headless.write_wav(self.mic_file(who), samples)
            self.said[who] = {"samples": samples, "starts": starts}

    def start_client(self, who):
        c = self.clients[who]
        env = dict(os.environ, DISPLAY=self.display.name)
        for name, sub in (("HOME", "home"), ("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_DATA_HOME", "share"), ("XDG_CACHE_HOME", "cache"), ("ZORVEX_DATA_DIR", "data"),
                          ("TMPDIR", "tmp")):
            path = os.path.join(c.home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)  # a second start keeps the first one's folders
            env[name] = path
        env.update(ZORVEX_SYNTHETIC_CAMERA="1", ZORVEX_SYNTHETIC_CAMERA_RED=str(CAMERA_RED.get(who, 96)),
                   ZORVEX_AUDIO_BACKEND="file",
                   ZORVEX_AUDIO_CAPTURE_FILE=self.mic_file(who), ZORVEX_AUDIO_PLAYBACK_FILE=self.speaker_file(who))
        env.pop("QT_QPA_PLATFORM", None)
        if self.public:
            env["ZORVEX_RESOURCE_DIR"] = self.entrance_resources()
        if self.dumps:
            env[DUMP_VARIABLE] = c.dump_file
        c.started = time.monotonic()
        # The log starts empty, and with it the count of widget pictures
        # written: a program started again counts from 1.
        c.dumps = 0
        c.proc = self.start([self.zorvex, self.link(who)], c.log, env)

    # -- the summary

    def say(self, who, step, ok, text):
        self.lines.append((who, step, ok, text))
        mark = "ok  " if ok else ("-   " if ok is None else "FAIL")
        print(f"  {who:<5} {step:<8} {mark} {text}", flush=True)

    def screenshot(self, step):
        """A picture of each one's window as that program shows it: the
        window's own pixels with the program's own sheets and dialogs over
        it, never another program's window (the two lie over each other on
        the screen), grabbed once every window in it is painted. Nothing is
        raised or activated for it, so the step's next click and key land
        where they would have."""
        if not self.private or not self.display.alive():
            return
        self.shot_index += 1
        pictures = {}
        shown = {}
        for who, c in self.clients.items():
            wins = self.display.windows(c.proc.pid) if c.proc and c.proc.poll() is None else []
            if wins:
                shown[who] = wins[0]
        if self.display.apart is not None:
            # Each program's own windows: they settle side by side.
            settled = dict(zip(shown, self.display.settled_program_pictures(
                [(win, self.clients[who].proc.pid) for who, win in shown.items()])))
        for who, win in shown.items():
            name = f"{self.shot_index:02d}-{step}-{who}.png"
            if self.display.apart is None:
                # A screen without separate window pixels: the screen's,
                # with the window raised first.
                self.display.run(["xdotool", "windowactivate", "--sync", str(win[0])])
                image, unpainted = self.display.settled_grab(win), []
            else:
                image, unpainted = settled[who]
            for wid, x, y, w, h in unpainted:
                title = self.display.run(["xdotool", "getwindowname", str(wid)]).strip()
                self.shot_faults.append((who, f"{name}: {who}'s {w}x{h} window \"{title}\" at {x},{y} "
                                              "was never painted"))
            path = os.path.join(self.out, "shots", name)
            if image is None:
                self.shot_faults.append((who, f"{name}: {who}'s window could not be grabbed"))
            elif self.display.save_png(win, path, image):
                self.shots.append(path)
                pictures[who] = (name, image)
            # What the program says it showed then, beside the picture: a
            # window in the picture is named by its class and object name.
            if self.dumps and self.dump(who) is not None:
                shutil.copyfile(os.path.join(self.out, f"{who}-widgets.txt"),
                                os.path.join(self.out, "shots", name[:-len(".png")] + "-widgets.txt"))
        # Two programs' windows never show the very same pixels: the same
        # picture for both is one program's window shot twice.
        shot = list(pictures.items())
        for i, (a, (a_name, a_image)) in enumerate(shot):
            for b, (b_name, b_image) in shot[i + 1:]:
                if a_image == b_image:
                    for who in (a, b):
                        self.shot_faults.append((who, f"{a_name} and {b_name} are the same picture"))

    def sample(self):
        """Each running program's CPU seconds and peak resident set so far
        (read from /proc: once a program ended its figures are gone)."""
        tick = os.sysconf("SC_CLK_TCK")
        for c in self.clients.values():
            if c.proc is None or c.proc.poll() is not None:
                continue
            try:
                with open(f"/proc/{c.proc.pid}/stat") as f:
                    fields = f.read().rsplit(") ", 1)[1].split()
                c.cpu_s = (int(fields[11]) + int(fields[12])) / tick
                c.wall_s = time.monotonic() - c.started
                with open(f"/proc/{c.proc.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            c.peak_rss = max(c.peak_rss, int(line.split()[1]) * 1024)
            except (OSError, ValueError, IndexError):
                pass

    def check_alive(self):
        self.sample()
        if not self.display.alive():
            # Each program tells why it stopped; the road waits for them to
            # say it, then tells what they said.
            said = []
            for who, c in self.clients.items():
                if c.proc is None:
                    continue
                try:
                    code = c.proc.wait(ANSWER_S)
                except subprocess.TimeoutExpired:
                    code = None
                last = [line for line in c.output().splitlines() if "X11" in line or "X connection" in line]
                said.append(f"{who}'s zorvex " + (f"ended with status {code}" if code is not None else "did not end")
                            + (f" saying \"{last[0]}\"" if last else ""))
            raise RoadError("the display went away (its X server ended): " + "; ".join(said))
        # A program not started (yet, or again) is none that ended.
        for who, c in self.clients.items():
            if c.proc is not None and c.proc.poll() is not None:
                last = (c.output().strip().splitlines() or ["(nothing)"])[-1]
                raise RoadError(f"{who}'s zorvex ended with status {c.proc.returncode} ({last})")

    def dump(self, who):
        """What `who`'s program shows, as it tells on SIGUSR1: its visible
        windows (W), their controls with places and texts (C), whether a
        button that stays down is down (S) and the rows of its lists (R), as
        lists of fields; None when it cannot tell."""
        c = self.clients[who]
        if not self.dumps or c.proc.poll() is not None:
            return None
        c.dumps += 1
        c.proc.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + 20
        while c.output().count("zorvex: widget tree written #") < c.dumps:
            if time.monotonic() > deadline or c.proc.poll() is not None:
                return None
            time.sleep(0.05)
        try:
            # The last one stays beside the logs: what the windows showed.
            shutil.copyfile(c.dump_file, os.path.join(self.out, f"{who}-widgets.txt"))
            with open(c.dump_file, errors="replace") as f:
                # A peer's name or a file's path stands in directional
                # isolates inside a sentence: invisible marks, not part of
                # the text a person reads (or a path the road opens).
                return [line.rstrip("\n").translate(ISOLATES).split("\t") for line in f
                        if line[:2] in ("W\t", "C\t", "S\t", "R\t", "A\t", "F\t", "B\t")]
        except OSError:
            return None

    @staticmethod
    def control(dump, name=None, text=None):
        """The first visible control named `name` (or showing `text`):
        (window id, x, y, width, height) of its middle's window."""
        for f in dump or []:
            if f[0] == "C" and len(f) >= 8 and (name is None or f[3] == name) and \
                    (text is None or (len(f) > 8 and f[8] == text)):
                try:
                    return int(f[1], 0), int(f[4]), int(f[5]), int(f[6]), int(f[7])
                except ValueError:
                    continue
        return None

    @staticmethod
    def texts(dump, name=None):
        """Every text of the controls named `name` and every list row."""
        out = []
        for f in dump or []:
            if f[0] == "C" and len(f) > 8 and (name is None or f[3] == name):
                out.append(f[-1])
            elif f[0] == "R" and len(f) > 3 and (name is None or f[2] == name):
                out.append(f[-1])
        return out

    @staticmethod
    def rows(dump, name):
        """The display texts of the rows of the list named `name`."""
        return [f[-1] for f in dump or [] if f[0] == "R" and len(f) > 3 and f[2] == name]

    @staticmethod
    def window_named(dump, names):
        """The id of the visible top-level window whose object name or
        class is one of `names` (or the one name), or None."""
        names = (names,) if isinstance(names, str) else names
        for f in dump or []:
            if f[0] == "W" and len(f) >= 4 and (f[2] in names or f[3] in names):
                return int(f[1], 0)
        return None

    @staticmethod
    def buttons(dump, wid):
        """The push buttons of window `wid` in their order: (x, y, w, h, text)."""
        out = []
        for f in dump or []:
            if f[0] == "C" and len(f) >= 9 and f[2] == "QPushButton" and int(f[1], 0) == wid:
                out.append((int(f[4]), int(f[5]), int(f[6]), int(f[7]), f[-1]))
        return out

    def wait_dump(self, who, test, limit_s, check=True):
        """Reads `who`'s widgets until test(dump) holds; the last dump and
        whether it held. With `check`, a program or display that went away
        stops the road."""
        deadline = time.monotonic() + limit_s
        while True:
            if check:
                self.check_alive()
            dump = self.dump(who)
            if dump is not None and test(dump):
                return dump, True
            if time.monotonic() > deadline:
                return dump, False
            time.sleep(0.3)

    def wait_windows(self):
        """Until each program shows a window (the login window first)."""
        shown = {}
        deadline = time.monotonic() + ANSWER_S
        while len(shown) < len(self.clients):
            self.check_alive()
            if time.monotonic() > deadline:
                missing = [who for who in self.clients if who not in shown]
                raise RoadError(f"no window of {' and '.join(missing)} within {ANSWER_S} s")
            for who, c in self.clients.items():
                if who not in shown and self.display.windows(c.proc.pid):
                    shown[who] = time.monotonic() - c.started
            time.sleep(0.1)
        print("Windows on the screen: " + ", ".join(f"{who}'s after {s * 1000:.0f} ms" for who, s in shown.items())
              + ".", flush=True)

    # -- the steps

    def meeting_window(self, who, wins):
        """The meeting window among the program's windows of its title, or
        None: the one its widget picture names the main frame, or else (a
        build that cannot tell) the one much larger than the login window."""
        if self.dumps:
            wid = self.window_named(self.dump(who), MEETING_WINDOW)
            return next((w for w in wins if w[0] == wid), None)
        return wins[0] if wins and wins[0][3] >= 800 and wins[0][4] >= 500 else None

    def step_enter(self):
        """Both meeting windows: the login window closes and a larger window
        of the same title opens once the room is entered."""
        deadline = time.monotonic() + ANSWER_S
        first = {}
        while time.monotonic() < deadline:
            self.check_alive()
            for who, c in self.clients.items():
                if c.meeting is not None:
                    continue
                wins = self.display.windows(c.proc.pid)
                if wins and who not in first:
                    first[who] = wins[0]
                c.meeting = self.meeting_window(who, wins)
                if c.meeting is not None:
                    c.entered_s = time.monotonic() - c.started
            if all(c.meeting for c in self.clients.values()):
                break
            time.sleep(0.2)
        for who, c in self.clients.items():
            if c.meeting:
                self.say(who, "enter", True, f"meeting window {c.meeting[3]}x{c.meeting[4]} in room {ROOM} "
                         f"{c.entered_s * 1000:.0f} ms after the start")
            else:
                self.say(who, "enter", False, f"no meeting window within {ANSWER_S} s; last line: "
                         + (c.output().strip().splitlines() or ["(nothing)"])[-1])
        self.screenshot("enter")
        return all(c.meeting for c in self.clients.values())

    def to_front(self, who):
        """Raises and focuses `who`'s meeting window: the two windows lie
        over each other on the screen, and a click, a keystroke or a grab
        reaches whichever is on top at that place."""
        self.display.run(["xdotool", "windowactivate", "--sync", str(self.clients[who].meeting[0])])

    def step_speak(self):
        """Each asks to speak with the tool bar's first button (its
        microphone and camera open once the room lets it speak: the button
        then offers to stop speaking)."""
        for who, c in self.clients.items():
            wid = c.meeting[0]
            self.to_front(who)
            button = None
            if self.dumps:
                # The tool bar's items: named "toolbarItem_...", in a row at the top.
                items = [(int(f[4]), int(f[5]), int(f[6]), int(f[7])) for f in self.dump(who) or []
                         if self.is_tool_item(f) and int(f[1], 0) == wid]
                button = min(items) if items else None
            x, y, w, h = button or (4, 0, 70, 58)
            self.display.click(wid, x + w // 2, y + h // 2)
        if self.dumps:
            # Not a check of its own: the voices, heard at the end, tell
            # whether each microphone went out.
            for who in self.clients:
                self.wait_dump(who, lambda d: any(self.is_tool_item(f) and f[3] == "toolbarItem_Speak"
                                                  and f[-1] == STOP_SPEAKING for f in d), 30)
        else:
            time.sleep(3.0)
        self.screenshot("speak")
        return True

    # -- the faces: cameras broadcast from the participant list, as the
    # chair does it (a right click on a row, then the menu's entry).

    @staticmethod
    def menu_entries(dump):
        """The entries of the open menus: (window id, x, y, w, h, enabled,
        checked, text)."""
        out = []
        for f in dump or []:
            # A <window> <menu's name> <x> <y> <w> <h> <enabled> <checked> <text>
            if f[0] == "A" and len(f) >= 10:
                try:
                    out.append((int(f[1], 0), int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[7] == "1", f[8] == "1",
                                f[9]))
                except ValueError:
                    continue
        return out

    def choose_row_entry(self, who, nick, text):
        """`who` right-clicks `nick`'s row of her participant list and
        chooses the entry `text` of the menu that opens (left alone when
        already checked). None when done, else what went wrong."""
        self.raise_window(who)
        dump = self.dump(who)
        row = next((f for f in dump or [] if f[0] == "R" and len(f) > 7 and f[2] == "table_AllUser"
                    and nick in f[-1]), None)
        if row is None:
            return f"no row of {nick} in {who}'s participant list"
        wid, x, y, h = int(row[1], 0), int(row[3]), int(row[4]), int(row[6])
        # The row's name, left of its buttons.
        self.display.run(["xdotool", "mousemove", "--window", str(wid), str(x + 60), str(y + h // 2), "click", "3"])
        dump, ok = self.wait_dump(who, lambda d: any(e[7] == text for e in self.menu_entries(d)), 10)
        if not ok:
            return f"no menu with \"{text}\" opened on {nick}'s row"
        entry = next(e for e in self.menu_entries(dump) if e[7] == text)
        if not entry[5] or entry[6]:
            self.display.key("Escape")
            return None if entry[6] else f"\"{text}\" is not enabled on {nick}'s row"
        self.display.click(entry[0], entry[1] + entry[3] // 2, entry[2] + entry[4] // 2)
        return None

    def wait_menu_closed(self, who, text, limit_s=10):
        """Until the menu whose entry `text` `who` chose has closed (a
        click made while it is open lands in it)."""
        return self.wait_dump(who, lambda d: all(e[7] != text for e in self.menu_entries(d)), limit_s)[1]

    def tiles(self, who):
        """The video tiles of `who`'s meeting window: (x, y, w, h)."""
        wid = self.clients[who].meeting[0]
        return [t[1:5] for t in self.widgets(self.dump(who), name="videoItem") if t[0] == wid and
                t[3] >= 32 and t[4] >= 32]

    def camera_in_tiles(self, who, sender, limit_s):
        """Waits until one of `who`'s tiles shows `sender`'s camera: its
        picture has the synthetic camera's pattern in `sender`'s red and
        changes between two grabs. (tile, pattern, moved share) or None."""
        c = self.clients[who]
        deadline = time.monotonic() + limit_s
        best = None
        while True:
            self.check_alive()
            self.to_front(who)
            tiles = self.tiles(who)
            first = self.display.grab(c.meeting)
            time.sleep(0.5)
            second = self.display.grab(c.meeting)
            for tile in tiles:
                box = (tile[0], tile[1], tile[0] + tile[2], tile[1] + tile[3])
                if first is None or second is None:
                    continue
                pattern = camera_pattern(first, box)
                moved = changed_share(region_stats(first, box)[1], region_stats(second, box)[1])
                seen = (tile, pattern, moved)
                if pattern is not None and abs(pattern[0] - CAMERA_RED[sender]) <= RED_TOLERANCE and \
                        min(pattern[1:]) >= GRADIENT_MIN:
                    best = seen
                    if moved > 0.005:
                        return seen
            if time.monotonic() > deadline:
                return best if best is not None and best[2] > 0.005 else None
            time.sleep(0.5)

    def step_faces(self):
        """The chair (alice) broadcasts her camera and bob's from her
        participant list (each row's menu, "Broadcast Video"); each one's
        video wall then holds a tile showing the other's camera: the
        synthetic camera's picture (its gradients, in the sender's own red)
        moving between two grabs."""
        if not self.dumps:
            for who in PEOPLE:
                self.say(who, "faces", None, "not driven: this zorvex cannot tell where its participant rows are")
            return True
        trouble = {}
        for sender in PEOPLE:
            trouble[sender] = self.choose_row_entry("alice", sender.capitalize(), BROADCAST_VIDEO)
            self.wait_menu_closed("alice", BROADCAST_VIDEO)
        ok_all = True
        for who in PEOPLE:
            sender = other(who)
            if trouble[sender]:
                self.say(who, "faces", False, f"alice could not broadcast {sender}'s camera: {trouble[sender]}")
                ok_all = False
                continue
            found = self.camera_in_tiles(who, sender, 40)
            if found is None:
                tiles = self.tiles(who)
                self.say(who, "faces", False, f"{sender}'s camera is in none of the {len(tiles)} tiles of the wall")
                ok_all = False
                continue
            (x, y, w, h), (red, across, down), moved = found
            self.say(who, "faces", True, f"{sender}'s camera in the tile at {x},{y} ({w}x{h}): red {red:.0f}, "
                     f"gradients {across:.2f} across and {down:.2f} down, {moved * 100:.1f} % changed in 0.5 s")
        self.screenshot("faces")
        return ok_all

    def step_people(self):
        """Each one in the other's participant list (its rows)."""
        if not self.dumps:
            for who in PEOPLE:
                self.say(who, "people", None, "not read: this zorvex cannot tell its widgets' texts")
            return True
        ok_all = True
        for who in PEOPLE:
            nick = other(who).capitalize()
            dump, ok = self.wait_dump(who, lambda d: any(nick in t for t in self.texts(d, "table_AllUser")), 30)
            ok_all &= ok
            # The rows alone: the list's own line (its C line) has no text.
            rows = self.rows(dump, "table_AllUser")
            self.say(who, "people", ok, f"participant list: {', '.join(rows) or 'empty'}"
                     + ("" if ok else f" ({nick} missing)"))
        self.screenshot("people")
        return ok_all

    @staticmethod
    def said_by(history, line):
        """Whom the chat history names as the one who said `line`: the word
        before " to <receiver> said:" in front of it."""
        head = history.split(line)[0][-80:]
        words = head.rsplit(" said:", 1)[0].strip().rsplit(" to ", 1)[0].split()
        return words[-1] if words else "?"

    def step_chat(self):
        """A line typed into each one's chat box (its Send button sends it)
        turns up in the other's chat history, and stays there named as said
        by its sender (read again once both lines went)."""
        if not self.dumps:
            for who in PEOPLE:
                self.say(who, "chat", None, "not driven: this zorvex cannot tell where its chat box is")
            return True
        sent = {}
        for who in PEOPLE:
            line = f"hello {other(who)}, this is {who} at {time.strftime('%H:%M:%S')}"
            box = self.control(self.dump(who), "textView_Msg")
            if box is None:
                sent[who] = (line, None, "no chat box in the meeting window")
                continue
            start = time.monotonic()
            # Sent only once the box holds the line: keys typed before a late
            # focus hand-over land in the other person's window. The window
            # raised is the one the box is in now: after a reconnection the
            # meeting window is a new one, and raising the one found at
            # entry can miss it, leaving the other person's window on top.
            for _ in range(2):
                box = self.control(self.dump(who), "textView_Msg") or box
                wid, x, y, w, h = box
                self.display.run(["xdotool", "windowactivate", "--sync", str(wid)])
                self.display.click(wid, x + w // 2, y + h // 2)
                self.display.key("ctrl+a")
                self.display.type(line)
                _, held = self.wait_dump(who, lambda d: line in self.texts(d, "textView_Msg"), 15)
                if held:
                    break
            else:
                sent[who] = (line, None, "the chat box did not take the line")
                continue
            send = self.control(self.dump(who), "btn_SendMsg")
            if send is not None:
                self.display.click(send[0], send[1] + send[3] // 2, send[2] + send[4] // 2)
            else:
                self.display.key("Return")
            _, ok = self.wait_dump(other(who), lambda d: any(line in t for t in self.texts(d, "textView_Chat")), 20)
            sent[who] = (line, time.monotonic() - start if ok else None, None)
        # Both lines went once each history holds the two (its own one
        # too); the histories are read again after that.
        lines = [line for line, took, _ in sent.values() if took is not None]
        for who in PEOPLE:
            self.wait_dump(who, lambda d: all(any(line in t for t in self.texts(d, "textView_Chat")) for line in lines),
                           20)
        ok_all = True
        for who in PEOPLE:
            line, took, trouble = sent[who]
            if trouble:
                ok, text = False, trouble
            elif took is None:
                ok, text = False, f"\"{line}\" NOT in {other(who)}'s chat history"
            else:
                histories = [t for t in self.texts(self.dump(other(who)), "textView_Chat") if line in t]
                by = self.said_by(histories[0], line) if histories else "?"
                ok = by == who.capitalize()
                text = f"\"{line}\" in {other(who)}'s chat history {took * 1000:.0f} ms after typing began, " + \
                    (f"said by {by}" if ok else f"but shown there as said by \"{by}\"")
            ok_all &= ok
            self.say(who, "chat", ok, text)
        self.screenshot("chat")
        return ok_all

    @staticmethod
    def is_tool_item(f):
        """Whether the dump line `f` is an item of a meeting window's tool
        bar (each is as wide as its title, so they go by their names; the
        bar stands under the window's menu bar, so not at its very top)."""
        return f[0] == "C" and len(f) >= 8 and f[3].startswith("toolbarItem_")

    def tool_item_text(self, dump, who, name):
        """The text of the item `name` of `who`'s tool bar (None: not
        shown)."""
        wid = self.clients[who].meeting[0]
        return next((f[-1] for f in dump or [] if self.is_tool_item(f) and int(f[1], 0) == wid and f[3] == name),
                    None)

    def toolbar_item(self, who, index):
        """The place of the tool bar's item `index` (0: the first) in the
        meeting window: (x, y, w, h)."""
        items = []
        for f in self.dump(who) or []:
            if self.is_tool_item(f) and int(f[1], 0) == self.clients[who].meeting[0]:
                items.append((int(f[4]), int(f[5]), int(f[6]), int(f[7])))
        items.sort()
        return items[index] if index < len(items) else (4 + 75 * index, 0, 70, 58)

    # How far an MP4 being recorded must have grown before it is stopped:
    # past its header (48 bytes) by more than a picture's worth. Its writer
    # interleaves the two streams, so nothing follows the header before
    # both the sound and the pictures gave their first samples (or one of
    # them stayed away for ten seconds, which the streams' check then
    # tells).
    RECORDED_BYTES = 4096

    def mp4_files(self, who):
        found = []
        for base, _, files in os.walk(self.clients[who].home):
            found += [os.path.join(base, f) for f in files if f.lower().endswith(".mp4")]
        return found

    def record_control(self, dump, item):
        """The buttons of the recording control that the tool bar's Record
        item holds while recording (pause on the left, stop on the right):
        their (x, y, w, h), left to right; empty when not recording."""
        x, _, w, _ = item
        wid = self.clients["bob"].meeting[0]
        out = []
        for f in dump or []:
            if f[0] == "C" and len(f) >= 8 and int(f[1], 0) == wid and f[2] == "QAbstractButton":
                bx, by, bw, bh = (int(v) for v in f[4:8])
                if x <= bx and bx + bw <= x + w:
                    out.append((bx, by, bw, bh))
        return sorted(out)

    def step_record(self):
        """bob records: the tool bar's Record button starts it, pressed
        again it stops; an MP4 file with a video and an audio stream turns up
        in his home."""
        c = self.clients["bob"]
        wid = c.meeting[0]
        item = x, y, w, h = self.toolbar_item("bob", 3)
        self.to_front("bob")
        self.display.click(wid, x + w // 2, y + h // 2)
        dump, _ = self.wait_dump("bob", lambda d: self.record_control(d, item), 20)
        self.screenshot("record-start")
        # Recording until its file holds samples of both streams.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.check_alive()
            sizes = []
            for path in self.mp4_files("bob"):
                try:
                    sizes.append(os.path.getsize(path))
                except OSError:
                    pass
            if sizes and max(sizes) > self.RECORDED_BYTES:
                break
            time.sleep(0.2)
        # The middle of the item is the pause button's edge, so the stop
        # button is clicked where it is.
        control = self.record_control(self.dump("bob"), item)
        sx, sy, sw, sh = control[-1] if control else (x + w * 3 // 4, y, w // 4, h * 2 // 3)
        self.to_front("bob")
        self.display.click(wid, sx + sw // 2, sy + sh // 2)
        # The file is whole once the control went: the program answers the
        # widget picture only after it closed the file.
        _, stopped = self.wait_dump("bob", lambda d: not self.record_control(d, item), 30)
        self.screenshot("record-stop")
        found = []
        deadline = time.monotonic() + 20
        while not found and time.monotonic() < deadline:
            self.check_alive()
            found = self.mp4_files("bob")
            if not found:
                time.sleep(0.5)
        if not found:
            self.say("bob", "record", False, "no MP4 file in bob's home after Record was pressed twice")
            return False
        path = found[0]
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                "format=duration:stream=codec_type,codec_name", "-of", "json", path],
                               capture_output=True, text=True, timeout=60)
        kinds = set(re.findall(r'"codec_type": "(\w+)"', probe.stdout))
        duration = re.search(r'"duration": "([0-9.]+)"', probe.stdout)
        ok = {"audio", "video"} <= kinds and stopped
        self.say("bob", "record", ok, f"{os.path.relpath(path, c.home)}: streams {', '.join(sorted(kinds)) or 'none'}"
                 + (f", {float(duration.group(1)):.1f} s" if duration else "")
                 + ("" if stopped else "; the recording control stayed after its stop button was pressed"))
        return ok

    # -- the data area: whiteboard, poll, file and share

    @staticmethod
    def widgets(dump, cls=None, name=None):
        """The visible controls of class `cls` (its name without the
        namespace) or named `name`: (window id, x, y, w, h, text)."""
        out = []
        for f in dump or []:
            if f[0] != "C" or len(f) < 8:
                continue
            if cls is not None and f[2].rsplit("::", 1)[-1] != cls:
                continue
            if name is not None and f[3] != name:
                continue
            try:
                out.append((int(f[1], 0), int(f[4]), int(f[5]), int(f[6]), int(f[7]), f[8] if len(f) > 8 else ""))
            except ValueError:
                continue
        return out

    @staticmethod
    def windows_of_class(dump, cls):
        return [int(f[1], 0) for f in dump or [] if f[0] == "W" and len(f) >= 4 and f[2].rsplit("::", 1)[-1] == cls]

    @classmethod
    def shown_part(cls, dump, control):
        """The part of `control` (a widget of the dump: window id, x, y, w,
        h, ...) that its scroll area shows: its box (x0, y0, x1, y1) cut to
        the viewport it lies in, or its own box outside any. A page taller
        than its view runs on below it, under the scroll bar and the
        board's controls."""
        wid, x, y, w, h = control[:5]
        box = (x, y, x + w, y + h)
        best, area = box, 0
        for v in cls.widgets(dump, name="qt_scrollarea_viewport"):
            if v[0] != wid:
                continue
            cut = (max(box[0], v[1]), max(box[1], v[2]), min(box[2], v[1] + v[3]), min(box[3], v[2] + v[4]))
            if cut[2] > cut[0] and cut[3] > cut[1] and (cut[2] - cut[0]) * (cut[3] - cut[1]) > area:
                best, area = cut, (cut[2] - cut[0]) * (cut[3] - cut[1])
        return best

    def raise_window(self, who):
        """Raises `who`'s meeting window: both share one screen, and clicks
        and grabs hit whichever window is on top there."""
        self.display.run(["xdotool", "windowactivate", "--sync", str(self.clients[who].meeting[0])])
        time.sleep(0.2)

    def drag(self, wid, points):
        """A mouse gesture with the left button held through `points` (in
        the window's coordinates)."""
        x, y = points[0]
        args = ["xdotool", "mousemove", "--window", str(wid), str(x), str(y), "mousedown", "1"]
        for x, y in points[1:]:
            args += ["mousemove", "--window", str(wid), str(x), str(y), "sleep", "0.03"]
        self.display.run(args + ["mouseup", "1"])

    def take_data_right(self):
        """alice (the room's chair) asks for the data right with the tool
        bar's second button and grants it to herself with the request button
        of her row in the participant list. True once her share menu may
        open (told by the tool bar: it holds once the right came back)."""
        if self.data_right:
            return True
        c = self.clients["alice"]
        self.raise_window("alice")
        x, y, w, h = self.toolbar_item("alice", 1)

        def item_text(dump):
            return self.tool_item_text(dump, "alice", DATA_ITEM)

        asked = item_text(self.dump("alice"))
        self.display.click(c.meeting[0], x + w // 2, y + h // 2)
        # The item tells the request (its text changes) and her row then
        # offers to grant it; the request button is the row's first button
        # (120 px in). Without an item to read, a moment for each.
        if asked is None:
            time.sleep(1.0)
        dump, _ = self.wait_dump("alice", lambda d: item_text(d) != asked, 10)
        requesting = item_text(dump)
        for f in dump or []:
            if f[0] == "R" and len(f) > 7 and f[2] == "table_AllUser" and "Alice" in f[-1]:
                self.display.click(int(f[1], 0), int(f[3]) + 132, int(f[4]) + 15)
                break
        if requesting is None:
            time.sleep(1.0)
        self.wait_dump("alice", lambda d: item_text(d) != requesting, 10)
        self.data_right = True
        return True

    def step_board(self):
        """alice opens a whiteboard from the tool bar's Share menu and draws
        a stroke on it with the mouse; bob's data area gets the board and his
        board's picture changes where she drew."""
        a, b = self.clients["alice"], self.clients["bob"]
        self.take_data_right()
        if not self.open_share_entry(last=False):
            self.say("alice", "board", False, "the Share menu did not open (no data right?)")
            return False
        dump, ok = self.wait_dump("alice", lambda d: self.widgets(d, name="WBPageItemView"), 30)
        if not ok:
            self.screenshot("board-missing")
            why = [line for line in a.output().splitlines() if "no whiteboard component" in line]
            self.say("alice", "board", False, "no whiteboard page in alice's data area after Share > Whiteboard"
                     + (f" (her log: \"{why[0]}\")" if why else ""))
            return False
        self.screenshot("board-opened")
        page = self.widgets(dump, name="WBPageItemView")[0]
        bob_dump, ok = self.wait_dump("bob", lambda d: self.widgets(d, name="WBPageItemView"), 30)
        if not ok:
            self.say("bob", "board", False, "alice's whiteboard did not reach bob's data area")
            return False
        box = self.shown_part(bob_dump, self.widgets(bob_dump, name="WBPageItemView")[0])
        self.raise_window("bob")
        before = self.display.grab(b.meeting)
        _, before_px = region_stats(before, box) if before else (0, b"")
        # A zigzag across the middle of the part of her page that her board
        # shows (a page fitted to the view's width may be taller than it).
        wid = page[0]
        x0, y0, x1, y1 = self.shown_part(dump, page)
        pw, ph = x1 - x0, y1 - y0
        self.raise_window("alice")
        points = [(x0 + pw * (2 + i) // 12, y0 + ph * (4 if i % 2 else 6) // 10) for i in range(9)]
        self.drag(wid, points)
        self.screenshot("board-drawn")
        self.raise_window("bob")
        deadline = time.monotonic() + 20
        moved = 0.0
        while time.monotonic() < deadline:
            self.check_alive()
            after = self.display.grab(b.meeting)
            if after is not None:
                moved = changed_share(before_px, region_stats(after, box)[1])
                if moved > 0.001:
                    break
            time.sleep(0.3)
        ok = moved > 0.001
        self.say("alice", "board", True, "whiteboard opened from the Share menu, stroke drawn with the mouse")
        self.say("bob", "board", ok, f"alice's board in bob's data area; {moved * 100:.2f} % of his page "
                 + ("changed where she drew" if ok else "changed (the stroke did not arrive)"))
        self.screenshot("board-seen")
        return ok

    def click_control(self, control):
        wid, x, y, w, h = control[:5]
        self.display.click(wid, x + w // 2, y + h // 2)

    def fill_empty_fields(self, who, texts):
        """Types texts[i] into each empty line edit of `who`'s meeting window
        in turn (top to bottom); how many it filled."""
        wid = self.clients[who].meeting[0]
        fields = [c for c in self.widgets(self.dump(who), "QLineEdit") if c[0] == wid and not c[5]]
        fields.sort(key=lambda c: (c[2], c[1]))
        for field, text in zip(fields, texts):
            self.click_control(field)
            self.display.type(text)
        return min(len(fields), len(texts))

    def step_poll(self):
        """alice asks a poll: the tool bar's Poll button opens the editor in
        her data area, she types the topic, description, question and
        options, starts it and sends it to everybody; bob picks an option in
        his data area and votes; alice's poll then counts one vote."""
        a = self.clients["alice"]
        self.take_data_right()
        self.raise_window("alice")
        x, y, w, h = self.toolbar_item("alice", 4)
        self.display.click(a.meeting[0], x + w // 2, y + h // 2)
        start_text = "Start poll"
        dump, ok = self.wait_dump("alice", lambda d: self.control(d, text=start_text) is not None, 20)
        if not ok:
            self.say("alice", "poll", False, "the Poll button opened no poll editor")
            return False
        topic = f"Road poll {time.strftime('%H%M%S')}"
        filled = self.fill_empty_fields("alice", [topic, "asked through the windows", "Which way?", "left", "right"])
        self.screenshot("poll-edited")
        self.click_control(self.control(self.dump("alice"), text=start_text))
        # The window choosing the voters: everybody, then OK.
        dump, ok = self.wait_dump("alice", lambda d: any(
            c[0] != a.meeting[0] for c in self.widgets(d, "QCheckBox")), 15)
        if not ok:
            self.say("alice", "poll", False, f"no voters' window after Start poll ({filled} fields filled)")
            return False
        # Everybody is chosen as the window opens.
        box = next(c for c in self.widgets(dump, "QCheckBox") if c[0] != a.meeting[0])
        self.screenshot("poll-voters")
        ok_button = next((c for c in self.widgets(self.dump("alice"), "QPushButton")
                          if c[0] == box[0] and c[5] == "OK"), None)
        if ok_button is None:
            self.say("alice", "poll", False, "the voters' window has no OK button")
            return False
        self.click_control(ok_button)
        # bob's answer view: its options and its Vote button.
        dump, ok = self.wait_dump("bob", lambda d: self.control(d, text="Vote") is not None and
                                  any(topic in t for t in self.texts(d)), 30)
        if not ok:
            self.say("bob", "poll", False, f"alice's poll \"{topic}\" did not reach bob's data area")
            return False
        dump, ok = self.wait_dump("bob", lambda d: self.widgets(d, "VoteItemView"), 5)
        if not ok:
            self.screenshot("poll-asked")
            self.say("bob", "poll", False, f"alice's poll \"{topic}\" in bob's data area, but its question "
                     "shows no options to choose")
            return False
        self.screenshot("poll-asked")
        self.raise_window("bob")
        option = sorted(self.widgets(dump, "VoteItemView"), key=lambda c: c[2])[0]
        self.click_control(option)
        self.display.key("space")
        self.click_control(self.control(self.dump("bob"), text="Vote"))
        counted = re.compile(r"(\d+) asked, 1 voted")
        dump, ok = self.wait_dump("alice", lambda d: any(counted.search(t) for t in self.texts(d)), 30)
        seen = [t for t in self.texts(dump) if " asked, " in t]
        self.screenshot("poll-answered")
        self.say("bob", "poll", ok, "answered alice's poll in his data area" if ok else
                 "his vote was not counted in alice's poll")
        self.say("alice", "poll", ok, f"\"{topic}\" asked from the Poll button; her poll shows "
                 + (seen[0] if seen else "no counts"))
        return ok

    # -- the file exchange under the documents tree (the participant
    # pane's second switch side)

    SHARED_NAME = "road-notes.bin"

    def show_documents(self, who):
        """Switches `who`'s participant pane to the documents (the pane's
        240-wide switch, its right half); the documents view's dump once its
        Upload button shows, else None."""
        self.raise_window(who)
        wid = self.clients[who].meeting[0]
        switch = next((c for c in self.widgets(self.dump(who), "ZVSwitchCtrl")
                       if c[0] == wid and c[3] == 240 and c[4] == 30), None)
        if switch is None:
            return None
        self.display.click(wid, switch[1] + 180, switch[2] + 15)
        dump, ok = self.wait_dump(who, lambda d: self.control(d, "btn_UploadDoc") is not None, 15)
        return dump if ok else None

    def transfer_line(self, dump):
        line = self.widgets(dump, name="lab_DocTransfer")
        return line[0][5] if line else ""

    def step_files(self):
        """alice puts a file into the room's list: the documents view's
        Upload button, the path typed into the picker's name box; bob's
        documents tree lists it, he chooses it and presses Download; his
        copy's SHA-256 equals the original's."""
        import hashlib
        source = os.path.join(self.tmp, self.SHARED_NAME)
        with open(source, "wb") as f:
            f.write(os.urandom(2**20 + 17))
        with open(source, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.take_data_right()
        dump = self.show_documents("alice")
        if dump is None:
            self.say("alice", "files", False, "her participant pane did not switch to the documents")
            return False
        self.click_control(self.control(dump, "btn_UploadDoc"))
        dump, ok = self.wait_dump("alice", lambda d: self.window_named(d, "uploadDialog") is not None and
                                  any(c[0] == self.window_named(d, "uploadDialog")
                                      for c in self.widgets(d, name="fileNameEdit")), 20)
        if not ok:
            self.say("alice", "files", False, "Upload File opened no file picker (" +
                     (self.transfer_line(dump) or "nothing said") + ")")
            return False
        picker = self.window_named(dump, "uploadDialog")
        box = next(c for c in self.widgets(dump, name="fileNameEdit") if c[0] == picker)
        self.display.run(["xdotool", "windowactivate", "--sync", str(picker)])
        self.click_control(box)
        self.display.type(source)
        # Only once the box holds the whole path is it taken.
        dump, typed = self.wait_dump("alice", lambda d: any(
            c[0] == picker and c[5] == source for c in self.widgets(d, name="fileNameEdit")), 20)
        if not typed:
            held = [c[5] for c in self.widgets(dump, name="fileNameEdit") if c[0] == picker]
            self.say("alice", "files", False, f"the picker's name box holds \"{held[0] if held else ''}\", "
                     f"not the path typed")
            return False
        self.screenshot("files-picked")
        self.display.key("Return")
        start = time.monotonic()
        # A completion list open over the box may take the first Return.
        dump, gone = self.wait_dump("alice", lambda d: self.window_named(d, "uploadDialog") is None, 5)
        if not gone:
            self.display.run(["xdotool", "windowactivate", "--sync", str(picker)])
            self.display.key("Return")
        dump, ok = self.wait_dump("alice", lambda d: self.transfer_line(d).startswith("Upload completed") or
                                  self.transfer_line(d).startswith("Upload failed"), 60)
        said = self.transfer_line(dump)
        up_ok = ok and said.startswith("Upload completed")
        self.screenshot("files-uploaded")
        self.say("alice", "files", up_ok, f"put {self.SHARED_NAME} ({os.path.getsize(source)} bytes) into the "
                 f"room's list through the documents view in {(time.monotonic() - start) * 1000:.0f} ms: "
                 + (said or "nothing said"))
        if not up_ok:
            return False
        dump = self.show_documents("bob")
        if dump is None:
            self.say("bob", "files", False, "his participant pane did not switch to the documents")
            return False
        dump, ok = self.wait_dump("bob", lambda d: any(
            f[0] == "R" and len(f) > 7 and f[2] == "tree_Documents" and f[-1] == self.SHARED_NAME for f in d), 30)
        if not ok:
            rows = [f[-1] for f in dump or [] if f[0] == "R" and len(f) > 7 and f[2] == "tree_Documents"]
            self.say("bob", "files", False, f"{self.SHARED_NAME} is not in his documents tree ({', '.join(rows)})")
            return False
        # bob chooses the file's row and presses Download; a click that did
        # not choose it is told on the line under the tree, and tried again.
        started = False
        for _ in range(3):
            row = next(f for f in dump if f[0] == "R" and len(f) > 7 and f[2] == "tree_Documents"
                       and f[-1] == self.SHARED_NAME)
            self.raise_window("bob")
            self.display.click(int(row[1], 0), int(row[3]) + 40, int(row[4]) + int(row[6]) // 2)
            time.sleep(0.3)
            self.click_control(self.control(self.dump("bob"), "btn_DownloadDoc"))
            dump, started = self.wait_dump("bob", lambda d: self.transfer_line(d).startswith("Download"), 10)
            if started:
                break
        start = time.monotonic()
        dump, ok = self.wait_dump("bob", lambda d: self.transfer_line(d).startswith("Download completed: ") or
                                  self.transfer_line(d).startswith("Download failed"), 60)
        said = self.transfer_line(dump)
        self.screenshot("files-downloaded")
        if not said.startswith("Download completed: "):
            self.say("bob", "files", False, f"his download did not complete: {said or 'nothing said'}")
            return False
        path = said[len("Download completed: "):]
        try:
            with open(path, "rb") as f:
                got = hashlib.sha256(f.read()).hexdigest()
        except OSError as e:
            self.say("bob", "files", False, f"his copy {path} cannot be read: {e}")
            return False
        ok = got == digest
        home = self.clients["bob"].home
        self.say("bob", "files", ok, f"downloaded from the documents view in {(time.monotonic() - start) * 1000:.0f}"
                 f" ms into {os.path.relpath(path, home) if path.startswith(home) else path}: sha256 {got[:16]}"
                 + (" equals alice's" if ok else f" differs from alice's {digest[:16]}"))
        return ok

    # -- a document through Share > Document (offered on a public platform)

    DOCUMENT_NAME = "road-pages.pdf"
    # The Share menu's entry (its English text).
    DOCUMENT_ENTRY = "Document"

    def page_box(self, dump, who):
        """The part of `who`'s page view inside the meeting window, shrunk
        by a sixth on each side (clear of the page's edges), as a box; None
        without a page view."""
        views = [c for c in self.widgets(dump, name="WBPageItemView") if c[0] == self.clients[who].meeting[0]]
        if not views:
            return None
        _, x, y, w, h, _ = views[0]
        _, _, _, ww, wh = self.clients[who].meeting
        x0, y0, x1, y1 = max(0, x), max(70, y), min(ww, x + w), min(wh - 40, y + h)
        dx, dy = (x1 - x0) // 6, (y1 - y0) // 6
        return (x0 + dx, y0 + dy, x1 - dx, y1 - dy) if x1 - x0 > 30 and y1 - y0 > 30 else None

    def shows_page(self, who, index, limit_s):
        """Whether `who`'s screen shows page `index`'s colour of the PDF
        (write_pdf) on the page view, waiting up to `limit_s`; and the
        colour shares it showed last."""
        deadline = time.monotonic() + limit_s
        shares = None
        while True:
            self.check_alive()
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

    def step_document(self, limit_s=2 * ANSWER_S):
        """alice opens a three-page PDF with the Share menu's Document entry:
        its file picker takes the path, the PDF uploads and converts on the
        loopback file server and opens as a board in both data areas; bob's
        screen shows its first page (the red square)."""
        source = os.path.join(self.tmp, self.DOCUMENT_NAME)
        write_pdf(source)
        a = self.clients["alice"]
        self.take_data_right()
        self.raise_window("alice")
        x, y, w, h = self.toolbar_item("alice", 2)
        self.display.click(a.meeting[0], x + w // 2, y + h // 2)

        def entry(d):
            return next((f for f in d or [] if f[0] == "A" and len(f) >= 10 and f[-1] == self.DOCUMENT_ENTRY), None)
        dump, shown = self.wait_dump("alice", lambda d: entry(d) is not None, 10)
        if not shown:
            self.say("alice", "document", False, "her Share menu has no Document entry (" +
                     ("a public platform offers it" if self.public else "not a public platform") + ")")
            return False
        f = entry(dump)
        self.display.click(int(f[1], 0), int(f[3]) + int(f[5]) // 2, int(f[4]) + int(f[6]) // 2)

        def picker(d):
            wid = self.window_named(d, "DocPanel")
            return next((c for c in self.widgets(d, name="fileNameEdit") if c[0] == wid), None) if wid else None
        dump, ok = self.wait_dump("alice", lambda d: picker(d) is not None, 20)
        if not ok:
            self.say("alice", "document", False, "Share > Document opened no file picker")
            return False
        wid = self.window_named(dump, "DocPanel")
        self.display.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.click_control(picker(dump))
        self.display.type(source)
        dump, typed = self.wait_dump("alice", lambda d: picker(d) is not None and picker(d)[5] == source, 20)
        if not typed:
            self.say("alice", "document", False, "the picker's name box does not hold the path typed")
            return False
        self.display.key("Return")
        start = time.monotonic()
        # A completion list open over the box may take the first Return.
        dump, gone = self.wait_dump("alice", lambda d: self.window_named(d, "DocPanel") is None, 5)
        if not gone:
            self.display.run(["xdotool", "windowactivate", "--sync", str(wid)])
            self.display.key("Return")
        self.screenshot("document-picked")
        ok_all = True
        for who in ("alice", "bob"):
            ok, shares = self.shows_page(who, 0, limit_s)
            self.screenshot(f"document-{who}")
            took = (time.monotonic() - start) * 1000
            if who == "alice":
                self.say(who, "document", ok, f"{self.DOCUMENT_NAME} uploaded and converted through Share > Document"
                         + (f", its first page on her board {took:.0f} ms after the picker" if ok else
                            f", but her board does not show its first page (red, green, blue shares {shares})"))
            else:
                self.say(who, "document", ok, "alice's document on his board, its first page on his screen"
                         if ok else f"alice's document is not on his screen (red, green, blue shares {shares})")
            ok_all &= ok
        return ok_all

    def open_share_entry(self, last):
        """alice opens the tool bar's Share menu and takes its first entry
        (the whiteboard) or its last (her screen); False when no menu
        opened."""
        a = self.clients["alice"]
        self.raise_window("alice")
        x, y, w, h = self.toolbar_item("alice", 2)
        self.display.click(a.meeting[0], x + w // 2, y + h // 2)
        dump, menu = self.wait_dump("alice", lambda d: self.windows_of_class(d, "QMenu"), 10)
        if menu:
            # The menu opens below the Share button; its entries fill it.
            height = next(int(f[-1]) for f in dump if f[0] == "W" and f[2].rsplit("::", 1)[-1] == "QMenu")
            self.display.click(a.meeting[0], x + 30, y + h + (height - 14 if last else 14))
        return menu

    def step_share(self):
        """alice shares her screen from the Share menu; bob's data area gets
        her share tab, its view showing a picture (many colours)."""
        self.take_data_right()
        if not self.open_share_entry(last=True):
            self.say("alice", "share", False, "the Share menu did not open")
            return False
        dump, ok = self.wait_dump("bob", lambda d: self.widgets(d, name="popBtn_Scale"), 30)
        self.screenshot("share")
        if not ok:
            self.say("bob", "share", False, "alice's screen share made no share tab in bob's data area")
            return False
        # The picture fills the share tab below its scale box.
        scale = self.widgets(dump, name="popBtn_Scale")[0]
        view = max((c for c in self.widgets(dump, "QScrollArea") if c[2] >= scale[2] + scale[4]),
                   key=lambda c: c[3] * c[4], default=(0, 0, scale[2] + scale[4], scale[1] + scale[3], 200, ""))
        box = (view[1], view[2], view[1] + view[3], view[2] + view[4])
        self.raise_window("bob")
        colours = 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            self.check_alive()
            image = self.display.grab(self.clients["bob"].meeting)
            colours = region_stats(image, box)[0] if image else 0
            if colours >= 16:
                break
            time.sleep(0.5)
        pictured = colours >= 16
        self.say("alice", "share", True, "shared her screen from the Share menu")
        self.say("bob", "share", pictured, f"alice's share tab in his data area ({view[3]}x{view[4]}), "
                 + (f"showing a picture of {colours} colours" if pictured else
                    f"but no picture in it yet ({colours} colours)"))
        return pictured

    # -- bob's share tab is a viewer only

    def share_picture(self, dump):
        """bob's share picture: the document view's place in his window
        (the viewer's picture fills it) and the scroll area's visible box
        (x0, y0, x1, y1), or None."""
        views = self.widgets(dump, name="view_VNC")
        scrolls = self.widgets(dump, "QScrollArea")
        if not views:
            return None
        view = views[0]

        def overlap(s):
            w = min(view[1] + view[3], s[1] + s[3]) - max(view[1], s[1])
            h = min(view[2] + view[4], s[2] + s[4]) - max(view[2], s[2])
            return max(0, w) * max(0, h)

        scroll = max(scrolls, key=overlap, default=None)
        box = None
        if scroll and overlap(scroll):
            box = (scroll[1], scroll[2], scroll[1] + scroll[3], scroll[2] + scroll[4])
        return view, box

    def bring_bob_back(self):
        """A share that opens may take bob's window to the full screen,
        which would cover all of alice's shared screen: bob leaves it (the
        tab bar's exit button, else Escape) and his window goes back to
        the corner at 1280 x 800."""
        bob = self.clients["bob"]
        self.raise_window("bob")
        exit_button = self.control(self.dump("bob"), "exitFullScreen")
        if exit_button is not None:
            self.click_control(exit_button)
        else:
            self.display.key("Escape")
        # Resized only once the window manager took it off the full
        # screen: a later change of state would set its old size again.
        screen = self.screen_size()
        deadline = time.monotonic() + 10
        while screen is not None and time.monotonic() < deadline:
            self.check_alive()
            now = next((w for w in self.display.windows(bob.proc.pid) if w[0] == bob.meeting[0]), None)
            if now is None or now[3] < screen[0] or now[4] < screen[1]:
                break
            time.sleep(0.2)
        wid = str(bob.meeting[0])
        self.display.run(["xdotool", "windowsize", "--sync", wid, "1280", "800"])
        self.display.run(["xdotool", "windowmove", "--sync", wid, "0", "0"])
        time.sleep(0.5)
        bob.meeting = next((w for w in self.display.windows(bob.proc.pid) if w[0] == bob.meeting[0]), bob.meeting)
        return bob.meeting

    def screen_size(self):
        said = self.display.run(["xdotool", "getdisplaygeometry"]).split()
        return (int(said[0]), int(said[1])) if len(said) == 2 and all(v.isdigit() for v in said) else None

    def free_places(self, size, screen):
        """Top-left corners of `size` boxes on the screen that no window of
        either program covers (room left for the window manager's frame and
        the programs' shadows), from the bottom-right corner on."""
        covered = []
        for c in self.clients.values():
            for _, x, y, w, h in self.display.windows(c.proc.pid) if c.proc.poll() is None else []:
                covered.append((x - 40, y - 60, x + w + 40, y + h + 40))
        w, h = size
        for y in range(screen[1] - h - 20, 40, -20):
            for x in range(screen[0] - w - 20, 20, -20):
                if not any(x < x1 and x + w > x0 and y < y1 and y + h > y0 for x0, y0, x1, y1 in covered):
                    yield x, y

    def share_mapping(self, screen):
        """How bob's share picture shows alice's screen: a function from a
        screen point to (x, y) in his meeting window and whether his view's
        visible box holds it, and how many screen pixels one picture pixel
        covers; None without a picture."""
        bob = self.clients["bob"]
        bob.meeting = next((w for w in self.display.windows(bob.proc.pid) if w[0] == bob.meeting[0]), bob.meeting)
        found = self.share_picture(self.dump("bob"))
        if found is None:
            return None
        (_, vx, vy, vw, vh, _), box = found
        # The picture is the screen fitted into the view (aspect kept,
        # centred): a screen point goes through that fit.
        left, top, right, bottom = letterbox(vw, vh, *screen)
        kx, ky = (right - left) / screen[0], (bottom - top) / screen[1]

        def to_view(point):
            x, y = int(vx + left + (point[0] + 0.5) * kx), int(vy + top + (point[1] + 0.5) * ky)
            return (x, y), box is None or (box[0] <= x < box[2] and box[1] <= y < box[3])

        return to_view, max(1 / kx, 1 / ky)

    def probe_place(self, screen):
        """A place for the probe where no window lies, whose centre bob's
        view shows and whose box is not over the place bob clicks."""
        mapping = self.share_mapping(screen)
        if mapping is None:
            return None
        w, h = self.PROBE_SIZE
        bob = self.clients["bob"]
        for place in self.free_places(self.PROBE_SIZE, screen):
            (x, y), visible = mapping[0]((place[0] + w // 2, place[1] + h // 2))
            at = (bob.meeting[1] + x, bob.meeting[2] + y)
            under = place[0] - 40 <= at[0] < place[0] + w + 40 and place[1] - 60 <= at[1] < place[1] + h + 40
            if visible and not under:
                return place
        return None

    PROBE_NAME = "zorvex-view-only-probe"
    PROBE_SIZE = (160, 100)
    TYPED = "zorvex"

    @staticmethod
    def probe_events(path):
        """The input events an xev probe printed: dicts with kind,
        synthetic (sent by a program with XSendEvent rather than made by
        the X server's devices or XTest), root (x, y), button, keysym."""
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        events = []
        for block in text.split("\n\n"):
            head = re.match(r"\s*(ButtonPress|ButtonRelease|KeyPress|KeyRelease) event, serial \d+, synthetic (YES|NO)",
                            block)
            if head is None:
                continue
            root = re.search(r"root:\((-?\d+),(-?\d+)\)", block)
            button = re.search(r"button (\d+)", block)
            keysym = re.search(r"\(keysym 0x[0-9a-f]+, ([^)]+)\)", block)
            events.append({"kind": head.group(1), "synthetic": head.group(2) == "YES",
                           "root": (int(root.group(1)), int(root.group(2))) if root else None,
                           "button": int(button.group(1)) if button and "Button" in head.group(1) else None,
                           "keysym": keysym.group(1) if keysym else None})
        return events

    def step_view_only(self):
        """bob's share tab is a viewer only: what he clicks and types there
        never reaches alice's screen. A probe window (xev) on her screen,
        where neither program's window lies, records the key and button
        events that reach it. Before bob acts, the check is shown able to
        see a fault: bob's tab shows the probe at the place he will click,
        and a click and a key made on her screen's own devices (XTest) at
        the probe do reach it. Then bob clicks (XTest) his tab where it
        shows the probe, the probe takes the keyboard focus (where injected
        keys would land) and bob types into his window; the probe must get
        nothing in the following seconds."""
        bob = self.clients["bob"]
        screen = self.screen_size()
        if screen is None:
            self.say("bob", "viewonly", False, "the screen's size cannot be read")
            return False
        if self.share_mapping(screen) is None:
            self.say("bob", "viewonly", False, "no share picture in bob's window")
            return False
        place = self.probe_place(screen)
        if place is None:
            self.bring_bob_back()
            place = self.probe_place(screen)
        if place is None:
            self.say("bob", "viewonly", False, "no place on alice's screen for the probe that bob's view shows")
            return False
        events_path = os.path.join(self.tmp, "view-only-probe.txt")
        w, h = self.PROBE_SIZE
        with open(events_path, "w") as out:
            probe = subprocess.Popen(headless.with_parent(["xev", "-geometry", f"{w}x{h}+{place[0]}+{place[1]}",
                                                           "-name", self.PROBE_NAME, "-event", "keyboard",
                                                           "-event", "button"]),
                                     env=dict(os.environ, DISPLAY=self.display.name), stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return self.view_only_with_probe(bob, events_path, screen)
        finally:
            probe.terminate()
            try:
                probe.wait(10)
            except subprocess.TimeoutExpired:
                probe.kill()
                probe.wait()

    # How long the probe is watched for events after bob typed: that a
    # thing does not happen needs a window of time (alice's host injects
    # within a frame or two when input is passed on).
    QUIET_S = 4.0
    # A pixel of bob's picture against the screen's own (scaling blends).
    PROBE_TOLERANCE = 48

    def view_only_with_probe(self, bob, events_path, screen):
        def fail(text):
            self.screenshot("viewonly")
            self.say("bob", "viewonly", False, text)
            return False

        def until(test, limit_s=30):
            end = time.monotonic() + limit_s
            while time.monotonic() < end:
                self.check_alive()
                got = test()
                if got:
                    return got
                time.sleep(0.2)
            return None

        def probe_rect():
            # xev does not name its process on its window.
            found = self.display.windows(None, self.PROBE_NAME)
            return found[0] if found else None

        def tab_pixel(x, y):
            image = self.display.grab(bob.meeting)
            if image is None or not (0 <= x < image[0] and 0 <= y < image[1]):
                return None
            i = (y * image[0] + x) * 3
            return tuple(image[2][i:i + 3])

        def near(a, b):
            return a is not None and b is not None and all(abs(p - q) <= self.PROBE_TOLERANCE for p, q in zip(a, b))

        mapping = self.share_mapping(screen)
        if mapping is None:
            return fail("no share picture in bob's window")
        probe = until(probe_rect)
        if probe is None:
            return fail("the probe window did not show")
        wid, px, py, pw, ph = probe
        target = (px + pw // 2, py + ph // 2)
        mapping = self.share_mapping(screen)
        if mapping is None:
            return fail("no share picture in bob's window")
        (x, y), visible = mapping[0](target)
        on_screen = (bob.meeting[1] + x, bob.meeting[2] + y)
        if not visible:
            return fail(f"his view does not show the probe's place ({x}, {y})")
        if px <= on_screen[0] < px + pw and py <= on_screen[1] < py + ph:
            return fail(f"bob's view lies under the probe window at {on_screen}")
        # bob's picture shows the probe where he will click: its colour
        # there is the screen's own at the probe's centre.
        self.raise_window("bob")
        screen_grab = self.display.grab((wid, px, py, pw, ph))
        if screen_grab is None:
            return fail("alice's screen cannot be read at the probe")
        i = ((ph // 2) * screen_grab[0] + pw // 2) * 3
        probe_colour = tuple(screen_grab[2][i:i + 3])
        shown = until(lambda: near(tab_pixel(x, y), probe_colour))
        if not shown:
            return fail(f"bob's picture at ({x}, {y}) is {tab_pixel(x, y)}, not the probe's {probe_colour}")
        # The probe hears her screen's own devices: a click and a key made
        # with XTest at its centre.
        self.display.run(["xdotool", "mousemove", "--sync", str(target[0]), str(target[1]), "click", "1"])
        self.display.run(["xdotool", "windowfocus", "--sync", str(wid)])
        self.display.key("z")

        def heard():
            events = self.probe_events(events_path)
            click = any(e["kind"] == "ButtonPress" and e["button"] == 1 and not e["synthetic"] for e in events)
            key = any(e["kind"] == "KeyPress" and e["keysym"] == "z" and not e["synthetic"] for e in events)
            return click and key

        if not until(heard):
            return fail("the probe did not get a click and a key made at it on alice's screen: "
                        f"{len(self.probe_events(events_path))} events")

        def released():
            events = self.probe_events(events_path)
            return any(e["kind"] == "ButtonRelease" and e["button"] == 1 for e in events) and \
                any(e["kind"] == "KeyRelease" and e["keysym"] == "z" for e in events)

        # Release events may trail the presses.
        until(released, 10)
        before = len(self.probe_events(events_path))
        # bob acts on his picture of the probe; the probe then holds the
        # keyboard focus, so keys injected on alice's screen would go to it.
        self.raise_window("bob")
        self.display.click(bob.meeting[0], x, y)
        self.display.run(["xdotool", "windowfocus", "--sync", str(wid)])
        self.display.run(["xdotool", "type", "--window", str(bob.meeting[0]), "--delay", "60", self.TYPED])
        end = time.monotonic() + self.QUIET_S
        while time.monotonic() < end:
            self.check_alive()
            time.sleep(0.2)
        after = self.probe_events(events_path)[before:]
        self.screenshot("viewonly")
        ok = not after
        kinds = ", ".join(f"{e['kind']} {e['button'] or e['keysym'] or ''}".strip() for e in after[:6])
        self.say("bob", "viewonly", ok,
                 f"clicked his share view at ({x}, {y}) where it shows the probe, typed \"{self.TYPED}\": "
                 + ("alice's screen got none of it" if ok else f"alice's screen got {len(after)} events ({kinds})")
                 + f" in {self.QUIET_S:.0f} s (the probe had heard a click and a key made on her screen)")
        return ok

    def step_voices(self):
        """Each phrase in the other's loudspeaker file (read after both
        programs ended, when the files are whole)."""
        ok_all = True
        for who in PEOPLE:
            heard_path = self.speaker_file(other(who))
            if not os.path.isfile(heard_path):
                self.say(who, "voices", False, f"{other(who)}'s loudspeaker recorded nothing")
                ok_all = False
                continue
            try:
                heard, rate = headless.read_wav(heard_path)
                heard16 = headless.to_16k(heard, rate)
            except (OSError, EOFError, headless.RoadError, Exception) as e:  # a torn file is told, not raised
                self.say(who, "voices", False, f"{heard_path} cannot be read: {e}")
                ok_all = False
                continue
            phrase = headless.features(headless.phrase_samples(headless.PHRASES[who]))
            # The loudspeaker's notes, read once for both looks at them.
            heard_f = headless.features(heard16)
            corr, lag = headless.find_phrase(phrase, heard_f)
            snr = headless.note_snr(headless.PHRASES[who], heard_f, lag) if lag >= 0 else 0.0
            ok = lag >= 0 and corr > 0.6 and snr > 10.0
            ok_all &= ok
            self.say(who, "voices", ok, f"phrase {'found' if ok else 'NOT found'} in {other(who)}'s loudspeaker "
                     f"(correlation {corr:.2f}, notes {snr:.1f} dB above the rest)")
        return ok_all

    def step_leave(self):
        """Each leaves through the quit sheet: Ctrl+Q in the meeting window
        opens it, its Leave button (the default, taken by Return where the
        widgets cannot be read) leaves the room and the meeting window
        closes; the program, told to stop then, ends with status 0."""
        results = {}
        for who, c in self.clients.items():
            left = None
            if c.proc.poll() is None and c.meeting is not None and self.drive:
                self.display.activate(c.meeting[0])
                self.display.key("ctrl+q")
                if self.dumps:
                    has_sheet = lambda d: self.window_named(d, QUIT_SHEET) is not None  # noqa: E731
                    dump, shown = self.wait_dump(who, has_sheet, 10, check=False)
                    if not shown:
                        # On a loaded display the activation can be answered
                        # before the focus has moved, and the shortcut goes
                        # elsewhere: once more. A sheet that is already up
                        # takes the shortcut as a no-op.
                        self.display.activate(c.meeting[0])
                        self.display.key("ctrl+q")
                        dump, shown = self.wait_dump(who, has_sheet, 20, check=False)
                    self.screenshot(f"quit-sheet-{who}")
                    sheet = self.window_named(dump, QUIT_SHEET)
                    buttons = self.buttons(dump, sheet) if shown else []
                    chosen = next((b for b in buttons if b[4] == LEAVE), buttons[-1] if buttons else None)
                    if chosen is None:
                        left = "no quit sheet opened"
                    else:
                        self.display.click(sheet, chosen[0] + chosen[2] // 2, chosen[1] + chosen[3] // 2)
                        # Leaving closes the meeting window; the program may
                        # end with it.
                        deadline = time.monotonic() + 30
                        left = "the meeting window stayed after Leave"
                        while time.monotonic() < deadline and c.proc.poll() is None:
                            dump = self.dump(who)
                            if dump is not None and self.window_named(dump, MEETING_WINDOW) is None:
                                left = None
                                break
                            time.sleep(0.3)
                        if c.proc.poll() is not None:
                            left = None
                else:
                    time.sleep(1.0)
                    self.screenshot(f"quit-sheet-{who}")
                    self.display.key("Return")
                    time.sleep(2.0)
            if c.proc.poll() is None:
                c.proc.terminate()
            try:
                code = c.proc.wait(ANSWER_S)
            except subprocess.TimeoutExpired:
                code = None
            results[who] = (left, code)
        ok_all = True
        for who, (left, code) in results.items():
            ok = left is None and code == 0
            ok_all &= ok
            how = "left through the quit sheet" if left is None else left
            self.say(who, "leave", ok, f"{how}; zorvex ended with status {code}" if code is not None else
                     f"{how}; zorvex did not end")
        return ok_all

    def step_shots(self):
        """Each one's screenshots show that one's own window, painted: each
        is grabbed from that program's own windows, no window in it stayed
        one colour (mapped and never painted), and no shot of one is the
        very picture of the other's at the same step."""
        ok_all = True
        for who in PEOPLE:
            mine = [p for p in self.shots if p.endswith(f"-{who}.png")]
            faults = [f for whose, f in self.shot_faults if whose == who]
            if not mine:
                self.say(who, "shots", False, "no screenshot")
                ok_all = False
            elif faults:
                self.say(who, "shots", False, f"{len(mine)} screenshots; " + "; ".join(faults))
                ok_all = False
            else:
                self.say(who, "shots", True, f"{len(mine)} screenshots, each of {who}'s own windows, painted")
        return ok_all

    def go(self):
        for program in (self.server, self.zorvex):
            if not os.access(program, os.X_OK):
                raise RoadError(f"{program} is not built")
        # What the windows show is read from the program's own picture of
        # its widgets, where this build can give one.
        self.dumps = tells_widgets(self.zorvex)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(os.path.join(self.out, "shots"))
        self.display = Display(self.tmp, self.private)
        where = f"a private Xvfb on {self.display.name} (process {self.display.xvfb.pid}) with openbox" \
            if self.private else \
            f"the display {self.display.name}"
        print(f"Windows on {where}; logs and screenshots in {self.out}.", flush=True)
        self.prepare_phrases()
        self.start_service()
        for who in PEOPLE:
            self.start_client(who)
        print(f"alice and bob start zorvex with a launch link into room {ROOM}.", flush=True)
        self.wait_windows()
        print("Summary:", flush=True)
        failed = []

        def row(name, fn):
            try:
                ok = fn()
            except RoadError:
                raise
            if not ok:
                failed.append(name)
            return ok

        started = time.monotonic()
        if row("enter", self.step_enter):
            self.joined_dump = self.dump("alice")
            row("people", self.step_people)
            if self.drive:
                row("chat", self.step_chat)
            if self.drive:
                row("speak", self.step_speak)
            row("faces", self.step_faces)
            if not self.private and not self.drive:
                # On the person's display the windows stay until quit.
                end = started + self.seconds if self.seconds else None
                while all(c.proc.poll() is None for c in self.clients.values()):
                    if end is not None and time.monotonic() > end:
                        break
                    if not self.display.alive():
                        self.check_alive()
                    time.sleep(0.2)
            if self.drive:
                # The data area's steps, each after the one before it.
                for name, fn in (("board", self.step_board), ("poll", self.step_poll), ("files", self.step_files),
                                 ("share", self.step_share)):
                    self.driven.add(name)
                    row(name, fn)
                # bob's share tab passes none of his input to alice's
                # screen (checked only once it shows her screen).
                if "share" not in failed:
                    row("viewonly", self.step_view_only)
                else:
                    self.say("bob", "viewonly", False, "no share picture to click into")
                    failed.append("viewonly")
                # Share > Document is offered on a public platform only.
                if self.public:
                    row("document", self.step_document)
            if self.drive:
                row("record", self.step_record)
            if self.private or self.drive:
                # Time for both phrases to be said twice before the
                # loudspeaker files end; the steps above go on meanwhile
                # (the voices are said throughout the meeting).
                end = started + max(self.seconds, 2 * self.lead_s + 8)
                while time.monotonic() < end:
                    self.check_alive()
                    time.sleep(0.2)
            self.sample()
            for who, c in self.clients.items():
                if c.wall_s > 0:
                    self.say(who, "figures", True, f"{c.cpu_s / c.wall_s:.2f} cores over {c.wall_s:.0f} s, "
                             f"peak resident set {c.peak_rss / 2**20:.0f} MiB")
            row("leave", self.step_leave)
            row("voices", self.step_voices)
            if self.private:
                row("shots", self.step_shots)
        for name, what, where, joined in NOT_DRIVEN:
            if name in self.driven:
                continue
            if self.joined_dump is not None and joined(self.joined_dump):
                self.say("-", name, False, f"not driven through the windows yet: {what} ({where} is joined)")
                failed.append(name)
            else:
                self.say("-", name, None, f"not joined: {what} ({where} is not in the meeting window yet)")
        return failed

    def stop_all(self):
        for c in self.clients.values():
            if c.proc is not None and c.proc.poll() is None:
                c.proc.terminate()
        if self.service is not None and self.service.poll() is None:
            self.service.terminate()
        for proc in [c.proc for c in self.clients.values()] + [self.service]:
            if proc is None:
                continue
            try:
                proc.wait(15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.display is not None:
            self.display.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


# The environment variable that makes zorvex write its widgets' picture on
# SIGUSR1 (for programs that drive it from outside).
DUMP_VARIABLE = "ZORVEX_TEST_WIDGET_DUMP"


def log_tails(folder, names, lines=30):
    """The last `lines` lines of each log of `names` in `folder` there is,
    each under a "--- name" line: what a failed road says of itself."""
    text = ""
    for name in names:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, errors="replace") as f:
                text += f"--- {name}\n" + "\n".join(f.read().splitlines()[-lines:]) + "\n"
    return text


def keep_outputs(out):
    """With ZORVEX_ROAD_KEEP=<folder>, a road's logs and screenshots (`out`)
    are copied there before its temporary folder goes; what the folder held
    before goes."""
    keep = os.environ.get("ZORVEX_ROAD_KEEP")
    if keep and os.path.isdir(out):
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(out, keep)


def tells_widgets(zorvex):
    """Whether this zorvex writes its widget tree on SIGUSR1: its program
    reads the variable (the user's help does not name test switches)."""
    return subprocess.run(["grep", "-q", "-a", "-F", DUMP_VARIABLE, zorvex]).returncode == 0

# Steps a person takes in the meeting window that this road does not drive
# yet: (name, what a person does, where in the window, whether that part is
# joined into the meeting window: a function of the meeting window's
# widget picture, None when it cannot be read). A step whose part is joined
# fails the run until it is driven; one whose part is not joined is told.
def write_pdf(path, pages=PDF_PAGES, width=800, height=600):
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
    """Which page colour of PDF_PAGES most of the box shows (an index), and
    the shares of each: a pixel counts for a colour when that channel is
    high and the other two low."""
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


def data_area_joined(dump):
    # The meeting window holds a placeholder labelled "data area" until the
    # data area is joined.
    return dump is not None and not any(f[0] == "C" and f[-1] == "data area" for f in dump)


NOT_DRIVEN = [
    ("share", "alice shares her screen, bob clicks and types into the shared view", "the data area",
     data_area_joined),
    ("board", "alice draws on the whiteboard with the mouse, bob sees it", "the data area", data_area_joined),
    ("files", "alice puts a file into the room's list, bob downloads it from the documents view",
     "the participant pane's documents", data_area_joined),
    ("poll", "alice asks a poll, bob answers it", "the tool bar's Poll button", lambda dump: True),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder (with app/shell/zorvex and tools/meeting_server)")
    parser.add_argument("--seconds", type=int, default=0,
                        help="how long the meeting lasts (default: 20 s on the private display; on yours until "
                             "the windows are quit)")
    parser.add_argument("--out", default=None, help="where the logs and screenshots go (default BUILD/windowed-road)")
    parser.add_argument("--drive", action="store_true", help="click and type into the windows on your display too")
    parser.add_argument("--private-display", action="store_true",
                        help="use a private Xvfb even when DISPLAY is set")
    parser.add_argument("--public", action="store_true",
                        help="a public platform: the service's configuration center answers the programs' server "
                             "look-up, and alice also opens a PDF through Share > Document (the document step)")
    a = parser.parse_args()
    private = a.private_display or not os.environ.get("DISPLAY")
    drive = a.drive or private
    seconds = a.seconds or (20 if private or drive else 0)

    def on_signal(number, _):
        raise KeyboardInterrupt(number)

    signal.signal(signal.SIGTERM, on_signal)
    road = WindowedRoad(a.build, a.out or os.path.join(a.build, "windowed-road"), seconds, drive, private, a.public)
    failed = ["the road"]
    try:
        failed = road.go()
    except RoadError as e:
        print(f"The windowed road failed because {e}.")
        return 1
    except KeyboardInterrupt:
        print("The windowed road was interrupted; everything it started is stopped.")
        return 130
    finally:
        road.stop_all()
        if road.shots:
            print(f"Screenshots: {os.path.join(road.out, 'shots')} ({len(road.shots)} files).")
    if failed:
        print(f"The windowed road failed: {', '.join(failed)}.")
        return 1
    print("The windowed road succeeded: alice and bob met in zorvex's windows, saw and heard each other, and left.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
