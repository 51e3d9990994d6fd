"""A direct connection to an X display through Xlib (ctypes): XTest pointer
events and small XGetImage reads of one window, without starting a process
per call, so that a figure can be timed to about a millisecond.

A window whose contents are read is redirected off the screen (Composite,
automatic mode): the server keeps its whole picture in a pixmap and still
shows it on the screen, so its pixels can be read while another program's
window lies over it. What is read is what the program drew, as it would be
seen with its window on top.

A window can be watched for drawing (the DAMAGE extension): each drawing
into it is told as an event with the rectangle it touched, as the X server
does it, so a change can be read once when it comes instead of polling
the pixels."""

import ctypes
import ctypes.util
import select
import time

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
REDIRECT_AUTOMATIC = 0


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as they are read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("area", XRectangle), ("geometry", XRectangle)]


class XEvent(ctypes.Union):
    # Xlib's XEvent is a union padded to 24 longs.
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


class XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


CW_OVERRIDE_REDIRECT = 1 << 9
# Every drawing told with its own rectangle.
DAMAGE_REPORT_RAW_RECTANGLES = 0
DAMAGE_NOTIFY = 0

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XProbeError(Exception):
    pass


def _lib(name):
    path = ctypes.util.find_library(name)
    if path is None:
        raise XProbeError(f"lib{name} is not installed")
    return ctypes.CDLL(path)


class XProbe:
    def __init__(self, display_name):
        self.x = _lib("X11")
        self.xtst = _lib("Xtst")
        self.xcomp = _lib("Xcomposite")
        x, vp, ul, i = self.x, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = vp, [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [vp]
        x.XSync.argtypes = [vp, i]
        x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ul, [vp]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint, ul, i]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XTranslateCoordinates.restype = i
        x.XTranslateCoordinates.argtypes = [vp, ul, ul, i, i, ctypes.POINTER(i), ctypes.POINTER(i),
                                            ctypes.POINTER(ul)]
        x.XSetErrorHandler.restype, x.XSetErrorHandler.argtypes = vp, [ERROR_HANDLER]
        x.XDisplayString.restype, x.XDisplayString.argtypes = ctypes.c_char_p, [vp]
        self.xtst.XTestFakeMotionEvent.argtypes = [vp, i, i, i, ul]
        self.xtst.XTestFakeButtonEvent.argtypes = [vp, ctypes.c_uint, i, ul]
        self.xcomp.XCompositeRedirectWindow.argtypes = [vp, ul, i]
        self.xcomp.XCompositeUnredirectWindow.argtypes = [vp, ul, i]
        # Xlib's own handler ends the process on a protocol error (a window
        # that went away while it was read): counted instead.
        self.errors = 0

        def on_error(_display, _event):
            self.errors += 1
            return 0

        self._handler = ERROR_HANDLER(on_error)  # kept alive as long as the connection
        x.XSetErrorHandler(self._handler)
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise XProbeError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.redirected = []
        self.damages = []
        self.xdamage = None
        self.damage_event = None

    def close(self):
        if self.dpy:
            for damage in self.damages:
                self.xdamage.XDamageDestroy(self.dpy, damage)
            for wid in self.redirected:
                self.xcomp.XCompositeUnredirectWindow(self.dpy, wid, REDIRECT_AUTOMATIC)
            self.x.XSync(self.dpy, 0)
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def sync(self):
        self.x.XSync(self.dpy, 0)

    def redirect(self, wid):
        """Keeps window `wid`'s picture readable under other windows (for as
        long as this connection lives)."""
        before = self.errors
        self.xcomp.XCompositeRedirectWindow(self.dpy, wid, REDIRECT_AUTOMATIC)
        self.sync()
        if self.errors != before:
            raise XProbeError(f"window {wid:#x} cannot be redirected")
        self.redirected.append(wid)

    def watch(self, wid):
        """Tells of every drawing into window `wid` from now on (DAMAGE, a
        rectangle per drawing): see drawn()."""
        if self.xdamage is None:
            d, vp, ul, i = _lib("Xdamage"), ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
            d.XDamageQueryExtension.restype = i
            d.XDamageQueryExtension.argtypes = [vp, ctypes.POINTER(i), ctypes.POINTER(i)]
            d.XDamageCreate.restype, d.XDamageCreate.argtypes = ul, [vp, ul, i]
            d.XDamageDestroy.argtypes = [vp, ul]
            self.x.XConnectionNumber.restype, self.x.XConnectionNumber.argtypes = i, [vp]
            self.x.XPending.restype, self.x.XPending.argtypes = i, [vp]
            self.x.XNextEvent.argtypes = [vp, ctypes.POINTER(XEvent)]
            base, error = ctypes.c_int(), ctypes.c_int()
            if not d.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
                raise XProbeError("the X server has no DAMAGE extension")
            self.xdamage, self.damage_event = d, base.value + DAMAGE_NOTIFY
        before = self.errors
        damage = self.xdamage.XDamageCreate(self.dpy, wid, DAMAGE_REPORT_RAW_RECTANGLES)
        self.sync()
        if not damage or self.errors != before:
            raise XProbeError(f"window {wid:#x} cannot be watched")
        self.damages.append(damage)

    def drawn(self, timeout_s):
        """The drawings told since the last call, waiting up to `timeout_s`
        for the first: (monotonic ns when they were taken from the
        connection, [(x, y, w, h) of the window per drawing]); an empty
        list when none came in time."""
        fd = self.x.XConnectionNumber(self.dpy)
        deadline = time.monotonic() + timeout_s
        rects = []
        while True:
            if self.x.XPending(self.dpy) == 0:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([fd], [], [], left)[0]:
                    return time.monotonic_ns(), rects
                if self.x.XPending(self.dpy) == 0:
                    continue
            at = time.monotonic_ns()
            event = XEvent()
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == self.damage_event:
                    a = event.damage.area
                    rects.append((a.x, a.y, a.width, a.height))
            if rects:
                return at, rects

    def resolution(self, samples=20):
        """How late drawn() tells of a drawing: a second connection fills
        a small window of this one's, redirected as a watched program's
        window is, and flushes; the ms from the asking to drawn()'s answer,
        per sample (the X server's handling, its event and this process's
        wake-up)."""
        x, vp, ul, i = self.x, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        x.XCreateGC.restype, x.XCreateGC.argtypes = vp, [vp, ul, ul, vp]
        x.XFreeGC.argtypes = [vp, vp]
        x.XSetForeground.argtypes = [vp, vp, ul]
        x.XFillRectangle.argtypes = [vp, ul, vp, i, i, ctypes.c_uint, ctypes.c_uint]
        x.XFlush.argtypes = [vp]
        x.XCreateSimpleWindow.restype = ul
        x.XCreateSimpleWindow.argtypes = [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ul, ul]
        x.XChangeWindowAttributes.argtypes = [vp, ul, ul, ctypes.POINTER(XSetWindowAttributes)]
        x.XMapWindow.argtypes = x.XDestroyWindow.argtypes = [vp, ul]
        # A window of its own, left alone by the window manager, in a corner.
        own = x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 16, 16, 0, 0, 0)
        attributes = XSetWindowAttributes(override_redirect=1)
        x.XChangeWindowAttributes(self.dpy, own, CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        x.XMapWindow(self.dpy, own)
        self.xcomp.XCompositeRedirectWindow(self.dpy, own, REDIRECT_AUTOMATIC)
        self.sync()
        self.watch(own)
        other = x.XOpenDisplay(x.XDisplayString(self.dpy))
        if not other:
            raise XProbeError("cannot open a second connection")
        gc = x.XCreateGC(other, own, 0, None)
        out = []
        try:
            self.drawn(0)
            for k in range(samples):
                x.XSetForeground(other, gc, k & 1)
                asked = time.monotonic_ns()
                x.XFillRectangle(other, own, gc, 0, 0, 4, 4)
                x.XFlush(other)
                at, rects = self.drawn(5.0)
                if rects:
                    out.append((at - asked) / 1e6)
                time.sleep(0.01)
        finally:
            x.XFreeGC(other, gc)
            x.XCloseDisplay(other)
            damage = self.damages.pop()
            self.xdamage.XDamageDestroy(self.dpy, damage)
            self.xcomp.XCompositeUnredirectWindow(self.dpy, own, REDIRECT_AUTOMATIC)
            x.XDestroyWindow(self.dpy, own)
            self.sync()
        return out

    def to_root(self, wid, x, y):
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.x.XTranslateCoordinates(self.dpy, wid, self.root, x, y, ctypes.byref(rx), ctypes.byref(ry),
                                            ctypes.byref(child)):
            raise XProbeError(f"window {wid:#x} is not on the screen")
        return rx.value, ry.value

    def move(self, x, y):
        """The pointer to (x, y) of the screen (XTest), not waited for."""
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)

    def button(self, pressed):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if pressed else 0, 0)

    def pixels(self, wid, x, y, w, h):
        """The rectangle's pixels of window `wid` as bytes, 4 a pixel (blue,
        green, red, unused), row after row, or None (a failed read)."""
        before = self.errors
        image = self.x.XGetImage(self.dpy, wid, x, y, w, h, ALL_PLANES, Z_PIXMAP)
        if not image or self.errors != before:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                raise XProbeError(f"{im.bits_per_pixel} bits a pixel: only 32 are read")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            row = w * 4
            if im.bytes_per_line == row:
                return raw
            return b"".join(raw[line * im.bytes_per_line:line * im.bytes_per_line + row] for line in range(h))
        finally:
            self.x.XDestroyImage(image)


def changed_pixels(a, b, width, threshold=96):
    """The (x, y) of the pixels of two equal readings `width` pixels wide
    that differ by more than `threshold` in the sum of their channels."""
    out = []
    if a == b:
        return out
    for k in range(0, min(len(a), len(b)), 4):
        if a[k:k + 3] != b[k:k + 3] and abs(a[k] - b[k]) + abs(a[k + 1] - b[k + 1]) + abs(a[k + 2] - b[k + 2]) > threshold:
            out.append(((k // 4) % width, (k // 4) // width))
    return out


def differs(a, b, threshold=96):
    """How many pixels of two equal readings differ by more than
    `threshold` in the sum of their channels."""
    count = 0
    for k in range(0, min(len(a), len(b)), 4):
        if abs(a[k] - b[k]) + abs(a[k + 1] - b[k + 1]) + abs(a[k + 2] - b[k + 2]) > threshold:
            count += 1
    return count
