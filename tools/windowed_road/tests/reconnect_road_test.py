#!/usr/bin/env python3
"""The meeting service going away under real zorvex programs, on a private
Xvfb with openbox, each road watched through the windows the programs map:

  killed     the service is killed mid-meeting (SIGKILL) and started again
             on the same ports: each program shows the start-up window in
             reconnect mode, then its meeting window again, with both
             people in the list, the cameras on the video walls and the
             chat going through;
  restarted  as killed, with what the person had before: three chat
             lines of alice's, each window moved and sized by the road,
             both speaking and both cameras broadcast; afterwards each
             window is where it was, the lines are in both histories, each
             speaks again and each camera is on the other's wall again with
             nobody broadcasting it by hand; and no window of theirs is
             mapped unpainted on the way (each one's own picture looked at,
             the meeting window behind the start-up window too);
  dropped    the service's ports drop every packet for 10 s (a packet
             filter rule on the test's own ports only, in a network
             namespace the test makes for itself, so nothing else on the
             machine is touched; removed at the end whatever happens), then
             let them through again: the meeting goes on, the chat goes
             through;
  flapping   the service is killed and started again on the same ports
             every few seconds, and sooner once a program begins
             entering the room again (a tenth of a second or so into it),
             three rounds of it, each left up after its round: no program
             ever gives up (no message at any look, so never a spinner
             behind one), and after each round each is back in the room,
             both in each one's list;
  stopped    the service stops cleanly (SIGTERM) and stays away: the
             program says why in one message, whose button leads to the
             login window, which then stays quiet (the server is not
             tried again behind the person's back, to say the same a
             second time).
  share      alice shares her screen (a chequer the test paints on the
             X screen's background) and bob's share tab shows it; then the
             service's ports drop every packet for 10 s (as in dropped);
             at their return alice's screen changes (the chequer's colours
             swapped) and bob's tab must show the change within 3 s
             (SHARE_BACK_S) beyond what a change without a cut took just
             before; again with a cut of 25 s, which bob's viewer does not
             ride out: it asks to be restarted and must be (RESTART_BACK_S);
  burst      while alice is in her meeting, eleven launch links to a
             port where nothing listens come within a few seconds, each
             by starting `zorvex <link>` again as a desktop would (each
             start hands its link over and ends): at every look the
             program shows at most a few windows, each one titled and
             painted, with texts from the string table and never a raw
             key, at most one message at a time, and no later start maps
             a window of its own; in the end one window says what
             happened, and its answer leads on to a window that still
             reads sanely.

All along each road a watcher samples the mapped top-level windows of every
program five times a second: at no moment may a program show no window,
and every window it shows must be large enough to read and lie on the
screen (a tip squeezed to 115 px at the screen's edge, or a window left
unmapped between two steps, fails the road).

The killed road prints its figures: the loss to the start-up window and to
the meeting window again, beside the first entry (start to meeting window)
of the same run as its baseline. The share road prints the seconds from
the packets' return to bob's tab showing alice's changed screen; the
restarted road the service's return to each one's camera on the other's
wall.

  ZORVEX_ROAD_BUILD=<build folder> python3 reconnect_road_test.py [ReconnectRoadTest.test_name]
"""

import os
import re
import socket
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import windowed_road as wr  # noqa: E402
import share_road_test as sr  # noqa: E402

BUILD = os.environ.get("ZORVEX_ROAD_BUILD", "")
# The English texts of the string table these roads read.
RECONNECT_TITLE = "Reconnecting"
# What the program prints once it showed the start-up window in reconnect
# mode.
RECONNECT_LINE = "zorvex: the meeting's connection was lost; entering the room again"
# What it prints for each attempt of that which failed (tried again, or
# given up).
RETRY_LINE = re.compile(r"^zorvex: entering the room again failed \((\d+) so far\); (trying again|given up)$", re.M)
# The windows by their object names (the widget picture's W lines).
STARTUP_WINDOW = "DVNZVWndStartupRoom"
LOGIN_WINDOW = "DVNZVWndLogin"
WAIT_S = 60
# How the session layer gives up on a dead server and the start-up runs
# again, on a machine loaded with sanitized programs: generous.
RECONNECT_S = 120
# Smallest window a person reads a sentence in.
READABLE_W, READABLE_H = 160, 60
SAMPLE_S = 0.2
DROP_S = 10
# How soon after the packets' return a watched share must follow the shared
# screen again, beyond what following a change takes on this machine without
# a cut (measured in the same run just before it: a whole-screen change is
# grabbed, encoded and drawn by sanitized programs, seconds on a loaded
# machine). The connections' retransmissions are at most a second apart, so
# the picture comes back within about a second of the return; with the
# kernel's doubling gaps it came 3.8 to 7.8 s after it.
SHARE_BACK_S = 3.0
# Kernels before 6.15 cannot cap the gaps (the option is refused): there the
# connections wait out the doubling gaps, and the share is held only to the
# looser bound of a restarted viewer below.
TCP_RTO_MAX_MS = 44


def kernel_caps_retransmit_gaps():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.getsockopt(socket.IPPROTO_TCP, TCP_RTO_MAX_MS)
            return True
        except OSError:
            return False


# After a cut the viewer does not ride out it is restarted at the status
# bar's next 5 s look (or the room's reconnection), then connects anew.
RESTART_BACK_S = 12.0
# A cut longer than the sessions' heartbeat time-out (15 s): every session
# starts reconnecting, the desktop viewer's too.
LONG_DROP_S = 25
# What the program logs when its desktop viewer asked to be restarted.
VIEWER_RESTART_LINE = "lost its connection; restarted after the reconnection"
# How long the login window is watched for a second message after the
# first was answered (a new login to a server that is away fails within a
# second or two on loopback).
QUIET_S = 6
# The service that comes and goes: rounds of kills, each round this long,
# the service up this long between a start and the next kill (varied a
# little from round to round, so that the kills fall at other points of
# the programs' reconnection each time).
FLAP_ROUNDS = 3
FLAP_ROUND_S = 18
FLAP_UP_S = (3.0, 2.2, 3.7)
# And how long after a program began entering the room again its service
# is killed (cutting the start-up at another step each round).
FLAP_AIM_S = (0.05, 0.3, 0.15)
# How often the programs' windows are looked at meanwhile.
LOOK_GAP_S = 0.8
# What the widget picture tells of a loading indicator that turns.
TURNING = "turning"
# Set in the environment of a road run again in a network namespace of its
# own (its packet filter touches nothing else on the machine).
PRIVATE_NETWORK = "ZORVEX_ROAD_PRIVATE_NETWORK"
# The service's own lines, left out when a run's output is passed on.
SERVICE_LINES = ("files:", "room:", "wbdoc:", "media:", "front:", "entrance:")
# The burst: how many links, how far apart (a person double-clicking a link
# in a mail again and again, a desktop that opens it on every click).
BURST_LINKS = 11
BURST_GAP_S = 0.3
# A window whose picture is this share near-black (every channel under
# BLACK_LEVEL) was mapped and never painted; one seen so twice, a second
# apart, is a fault.
BLACK_SHARE = 0.9
BLACK_LEVEL = 16
# A window of the program whose own picture stays unpainted this long while
# the meeting is entered again was mapped before it was drawn.
UNPAINTED_S = 1.0
# From the service's return until each one's camera is on the other's wall
# again, on a loaded machine: generous.
CAMERAS_BACK_S = 90
# The most top-level windows the program may show at once: its step window,
# the one it is leaving for the next (kept until the next is mapped) and one
# message.
MOST_WINDOWS = 3
# The string table the program reads its texts from (English).
ENGLISH_TABLE = os.path.join(HERE, "..", "..", "..", "resources", "lang", "en.ts")
# The step windows, by object name, and the main window by class.
STEP_WINDOWS = (STARTUP_WINDOW, LOGIN_WINDOW, "DVNZVWndSelectRoom") + wr.MEETING_WINDOW


def table_keys(path=ENGLISH_TABLE):
    """The keys of the string table whose text differs from the key (a key
    shown as such is a text the program failed to look up)."""
    import xml.etree.ElementTree as ET
    keys = set()
    for message in ET.parse(path).getroot().iter("message"):
        source, text = message.findtext("source"), message.findtext("translation")
        if source and text and source != text:
            keys.add(source)
    return keys


def raw_keys(dump, keys):
    """The window titles, control texts and list rows of a widget picture
    that are string-table keys rather than texts."""
    found = []
    for f in dump or []:
        if f[0] == "W" and len(f) >= 5:
            shown = f[4]
        elif f[0] in ("C", "R") and len(f) > 3:
            shown = f[-1]
        else:
            continue
        if shown.strip() in keys:
            found.append(shown.strip())
    return found


def black_share(image):
    """The share of near-black pixels in `image` (width, height, rgb)."""
    _, _, rgb = image
    pixels = len(rgb) // 3
    if pixels == 0:
        return 0.0
    # Some thousands of pixels spread over the picture tell as well as all.
    step = max(1, pixels // 4096)
    looked = dark = 0
    for i in range(0, pixels * 3, step * 3):
        looked += 1
        dark += rgb[i] < BLACK_LEVEL and rgb[i + 1] < BLACK_LEVEL and rgb[i + 2] < BLACK_LEVEL
    return dark / looked


class WindowWatch(threading.Thread):
    """Samples each program's mapped top-level windows (the X server's
    tree, by the programs' process ids) until stopped; tells the moments
    at which a program showed none, or showed one too small or off the
    screen to read."""

    NAME = re.compile(r'^xwininfo: Window id: 0x[0-9a-f]+ (?:"(.*)"|\(has no name\))$', re.M)

    def __init__(self, display, pids, screen):
        super().__init__(daemon=True)
        self.display = display
        self.pids = dict(pids)  # who -> pid
        self.screen = screen
        self.halt = threading.Event()
        self.faults = []
        self.samples = 0
        self.looked = threading.Condition()  # told after each sample
        self.last = {}  # who -> the windows of the last sample
        self.timeline = []  # each change of a program's windows: "at who: windows"
        self.first = {}  # (who, title) -> when a window of that title was first seen (monotonic)

    def x(self, args):
        """What an X client printed, or None when it did not answer."""
        # A window that goes while xdotool walks the tree (a message box
        # replaced by the next) ends the whole search with an X error and
        # no output, which reads as no window at all: asked again.
        for _ in range(3):
            try:
                done = subprocess.run(args, env=dict(os.environ, DISPLAY=self.display.name), capture_output=True,
                                      text=True, errors="replace", timeout=20)
            except subprocess.TimeoutExpired:
                return None
            if "X Error of failed request" not in done.stderr:
                return done.stdout
        return None

    def mapped(self, pid):
        """The program's top-level windows that are viewable (what a person
        sees of it; its native child windows aside): (title, w, h, x, y);
        None when the X server could not be asked."""
        said = self.x(["xdotool", "search", "--pid", str(pid)])
        shown = self.x(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
        if said is None or shown is None:
            return None
        ours = {int(w) for w in said.split()}
        out = []
        for wid in sorted(int(w) for w in shown.split()):
            info = self.x(["xwininfo", "-id", str(wid), "-stats", "-tree"]) or ""
            if "IsViewable" not in info:
                continue
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info)
            if parent is None or int(parent.group(1), 16) in ours:
                continue  # a part of one of its windows, not a window
            geo = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
            name = self.NAME.search(info)
            try:
                out.append(((name.group(1) or "") if name else "", int(geo["Width"]), int(geo["Height"]),
                            int(geo["Absolute upper-left X"]), int(geo["Absolute upper-left Y"])))
            except (KeyError, ValueError):
                continue  # gone between the search and the look: the next sample tells
        return out

    def check(self, who, windows, at):
        if not windows:
            return f"{at:6.1f} s: {who} shows no window"
        for title, w, h, x, y in windows:
            # Windows of a few pixels are Qt's own helpers, never a place
            # for text (1x1 input windows and the like).
            if w <= 8 or h <= 8:
                continue
            cx, cy = x + w // 2, y + h // 2
            if w < READABLE_W or h < READABLE_H:
                return f"{at:6.1f} s: {who}'s window \"{title}\" is {w}x{h} at {x},{y}: too small to read"
            if not (0 <= cx < self.screen[0] and 0 <= cy < self.screen[1]):
                return f"{at:6.1f} s: {who}'s window \"{title}\" at {x},{y} lies off the screen"
        return None

    def run(self):
        start = time.monotonic()
        while not self.halt.is_set():
            at = time.monotonic() - start
            for who, pid in list(self.pids.items()):
                windows = self.mapped(pid)
                if windows is None:
                    continue
                for title, *_ in windows:
                    self.first.setdefault((who, title), time.monotonic())
                shown = sorted(f'"{t}" {w}x{h}+{x}+{y}' for t, w, h, x, y in windows if w > 8 and h > 8)
                if shown != self.last.get(who):
                    self.last[who] = shown
                    self.timeline.append(f"{at:6.1f} s {who}: {', '.join(shown) or 'nothing'}")
                fault = self.check(who, windows, at)
                if fault:
                    # A window may be between two of its X requests in one
                    # sample (mapped, not yet sized), or the window manager
                    # between unmapping one window and mapping the next: a
                    # person reads nothing in a blink either way. Only a
                    # fault still there half a second later counts: looked
                    # at again until it goes or the half second is over.
                    until = time.monotonic() + 0.5
                    while fault and time.monotonic() < until:
                        time.sleep(0.05)
                        again = self.mapped(pid)
                        fault = self.check(who, again, at) if again is not None else None
                if fault:
                    self.faults.append(fault)
            with self.looked:
                self.samples += 1
                self.looked.notify_all()
            self.halt.wait(SAMPLE_S)

    def stop(self):
        self.halt.set()
        self.join(30)


class ReconnectRoad(wr.WindowedRoad):
    """The windowed road's programs, service and display, with the service
    killed, stopped, cut off and restarted under them."""

    def __init__(self, out, people=wr.PEOPLE):
        super().__init__(BUILD, out, 20, True, True)
        self.dumps = True
        self.clients = {who: c for who, c in self.clients.items() if who in people}
        self.service_env = None
        self.filter_tag = f"zorvex-reconnect-road-{os.getpid()}"
        self.watch = None
        self.restarts = 0

    def open(self):
        os.makedirs(os.path.join(self.out, "shots"), exist_ok=True)
        self.display = wr.Display(self.tmp, True)
        self.prepare_phrases()
        self.start_service()
        for who in self.clients:
            self.start_client(who)
        self.wait_windows()

    def watch_windows(self):
        self.watch = WindowWatch(self.display, {who: c.proc.pid for who, c in self.clients.items()},
                                 self.screen_size() or (1600, 1000))
        self.watch.start()
        return self.watch

    # -- the service

    def service_ports(self):
        """The service's TCP and UDP ports, as its command line names them."""
        args = self.service.args
        tcp, udp = [], []
        for i, arg in enumerate(args[:-1]):
            if arg in ("--entrance", "--front", "--room", "--media", "--files", "--config-center"):
                tcp.append(int(args[i + 1]))
            elif arg == "--media-udp":
                udp.append(int(args[i + 1]))
        return tcp, udp

    def end_service(self, sig):
        self.service.send_signal(sig)
        try:
            return self.service.wait(30)
        except subprocess.TimeoutExpired:
            self.service.kill()
            return self.service.wait()

    def restart_service(self):
        """The service again, on the ports and with the data of the first."""
        self.restarts += 1
        log = os.path.join(self.out, f"service-{self.restarts + 1}.log")
        env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(self.tmp, "service"))
        with open(log, "wb") as f:
            # The first one's command as it ran (it is already wrapped to end
            # with this process).
            self.service = subprocess.Popen(self.service.args, stdout=f, stderr=subprocess.STDOUT, env=env,
                                            start_new_session=True)
        deadline = time.monotonic() + WAIT_S
        while True:
            with open(log, errors="replace") as f:
                if "ready:" in f.read():
                    break
            if self.service.poll() is not None or time.monotonic() > deadline:
                raise wr.RoadError(f"the meeting service did not start again (its log: {log})")
            time.sleep(0.05)

    def flap_round(self, seconds, up_s, aim_s, look):
        """The service killed and started again on its ports, again and
        again for `seconds`: up `up_s` between a start and the next kill,
        or only `aim_s` once a program began entering the room again (its
        start-up cut at some step: the moment a reconnection is most
        fragile). `look` runs while it is up (what the programs show
        meanwhile). Left up at the end. How many kills, and how many of
        them were aimed at a reconnection."""
        kills = aimed = 0
        began = {who: c.output().count(RECONNECT_LINE) for who, c in self.clients.items()}
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.end_service(signal.SIGKILL)
            kills += 1
            self.restart_service()
            up_until = time.monotonic() + up_s
            aiming = False
            next_look = time.monotonic() + LOOK_GAP_S
            while time.monotonic() < up_until:
                self.check_alive()
                now = {who: c.output().count(RECONNECT_LINE) for who, c in self.clients.items()}
                if not aiming and any(now[who] > began[who] for who in now):
                    up_until = min(up_until, time.monotonic() + aim_s)
                    aiming = True
                began = now
                # A look takes a while (a widget picture from each program):
                # never while aiming, and otherwise now and then, so that a
                # reconnection's beginning is seen at once.
                if not aiming and time.monotonic() >= next_look:
                    look()
                    next_look = time.monotonic() + LOOK_GAP_S
                # The service's own pace between looks, not a wait for the
                # programs: the next kill comes when it comes.
                time.sleep(min(0.03, max(0.0, up_until - time.monotonic())))
            aimed += aiming
        return kills, aimed

    # -- the packet filter, on the service's own ports only

    def filter_rules(self):
        tcp, udp = self.service_ports()
        rules = []
        for proto, ports in (("tcp", tcp), ("udp", udp)):
            for port in ports:
                for way in ("--dport", "--sport"):
                    rules.append(["-i", "lo", "-p", proto, way, str(port), "-m", "comment", "--comment",
                                  self.filter_tag, "-j", "DROP"])
        return rules

    def drop_packets(self):
        # Only in the network namespace the test made: the rules go with it
        # however the run ends, and the machine's own filter is never touched.
        if os.environ.get(PRIVATE_NETWORK) != "1":
            raise wr.RoadError("the packet filter is used only in the road's own network namespace")
        for rule in self.filter_rules():
            done = subprocess.run(["iptables", "-w", "-I", "INPUT", *rule], capture_output=True, text=True,
                                  timeout=30)
            if done.returncode != 0:
                self.let_packets_through()
                return done.stderr.strip() or "iptables refused the rule"
        return None

    def let_packets_through(self):
        """Removes the rules this road added (found by their comment), in its
        own network namespace."""
        if shutil.which("iptables") is None or os.environ.get(PRIVATE_NETWORK) != "1":
            return
        listed = subprocess.run(["iptables", "-w", "-S", "INPUT"], capture_output=True, text=True, timeout=30)
        for line in listed.stdout.splitlines():
            if self.filter_tag not in line or not line.startswith("-A INPUT "):
                continue
            subprocess.run(["iptables", "-w", "-D", "INPUT", *line.split()[2:]], capture_output=True, timeout=30)

    # -- what the windows show

    @staticmethod
    def said_by(history, line):
        # The chat sets a sender's name between directional isolates (a
        # name is someone else's text): the name is read without them.
        return wr.WindowedRoad.said_by(re.sub("[\u2066-\u2069]", "", history), line)

    def widget_windows(self, dump):
        """The program's visible top-level windows in its widget picture:
        (class, object name)."""
        return [(f[2], f[3]) for f in dump or [] if f[0] == "W" and len(f) >= 4]

    def shows(self, dump, name):
        return any(name in pair for pair in self.widget_windows(dump))

    def alert(self, dump):
        """The message box shown: (window id, its texts, its buttons)."""
        for f in dump or []:
            if f[0] == "W" and len(f) >= 4 and "QMessageBox" in f[2]:
                wid = int(f[1], 0)
                texts = [c[-1] for c in dump if c[0] == "C" and len(c) > 8 and int(c[1], 0) == wid
                         and c[2] == "QLabel" and c[-1]]
                return wid, texts, self.buttons(dump, wid)
        return None

    def answer(self, who, dump):
        """Presses the one button of the message `who` shows; its texts."""
        wid, texts, buttons = self.alert(dump)
        if len(buttons) != 1:
            raise wr.RoadError(f"a message with {len(buttons)} buttons: {buttons}")
        x, y, w, h, _ = buttons[0]
        self.display.click(wid, x + w // 2, y + h // 2)
        return texts

    def reconnect_window(self, who):
        """Whether the start-up window is mapped with the reconnect title
        (both conditions: xdotool matches either one by default)."""
        return bool(self.display.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                      str(self.clients[who].proc.pid), "--name", f"^{RECONNECT_TITLE}$"]).split())

    def wait_reentered(self, since, limit_s):
        """Waits until each program has shown the start-up window in
        reconnect mode (seen here or by the window watch) and then a new
        meeting window: per program the seconds from `since` to each (None
        for one not seen)."""
        old = {who: c.meeting[0] if c.meeting else None for who, c in self.clients.items()}
        seen = {who: [None, None] for who in self.clients}
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline and any(room is None for _, room in seen.values()):
            self.check_alive()
            for who, c in self.clients.items():
                times = seen[who]
                if times[1] is not None:
                    continue
                if times[0] is None:
                    # Seen mapped (here or by the window watch), or told by
                    # the program once it showed it: a quick reconnection
                    # shows it for less than a look of the watch takes.
                    watched = self.watch.first.get((who, RECONNECT_TITLE)) if self.watch else None
                    if watched is not None and watched >= since:
                        times[0] = watched - since
                    elif self.reconnect_window(who) or RECONNECT_LINE in c.output():
                        times[0] = time.monotonic() - since
                    continue  # one quick look a program until its start-up window shows
                # The new meeting window: as large as a meeting window, and
                # not the one that was there.
                ids = self.display.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(c.proc.pid),
                                        "--name", f"^{wr.TITLE}$"]).split()
                win = next((w for w in self.display.windows(c.proc.pid) if str(w[0]) in ids and w[0] != old[who]
                            and w[3] >= 800 and w[4] >= 500), None)
                if win is not None and times[0] is not None:
                    times[1] = time.monotonic() - since
                    c.meeting = win
            time.sleep(0.05)
        return seen

    # -- what a reconnection gives back to the person

    def send_chat(self, who, line):
        """`who` types `line` into the chat box and sends it with the Send
        button; True once the other one's chat history holds it."""
        box = self.control(self.dump(who), "textView_Msg")
        if box is None:
            return False
        wid, x, y, w, h = box
        # Sent only once the box holds the line: keys typed before a late
        # focus hand-over land in the other person's window.
        for _ in range(2):
            self.to_front(who)
            self.display.click(wid, x + w // 2, y + h // 2)
            self.display.key("ctrl+a")
            self.display.type(line)
            if self.wait_dump(who, lambda d: line in self.texts(d, "textView_Msg"), 15)[1]:
                break
        else:
            return False
        send = self.control(self.dump(who), "btn_SendMsg")
        if send is None:
            return False
        self.display.click(send[0], send[1] + send[3] // 2, send[2] + send[4] // 2)
        return self.wait_dump(wr.other(who), lambda d: self.chat_holds(d, [line]), 20)[1]

    def chat_holds(self, dump, lines):
        history = "\n".join(self.texts(dump, "textView_Chat"))
        return all(line in history for line in lines)

    def place_windows(self, places):
        """Moves and sizes each one's meeting window as a person would
        (the window manager's move and resize): `places` who -> (x, y, w,
        h); each one's place as the X server then tells it."""
        for who, (x, y, w, h) in places.items():
            wid = str(self.clients[who].meeting[0])
            self.display.run(["xdotool", "windowsize", "--sync", wid, str(w), str(h)])
            self.display.run(["xdotool", "windowmove", "--sync", wid, str(x), str(y)])
        placed = {}
        for who, c in self.clients.items():
            win = next((w for w in self.display.windows(c.proc.pid) if w[0] == c.meeting[0]), None)
            if win is not None:
                c.meeting = win
                placed[who] = tuple(win[1:])
        return placed

    def dark_windows(self, pid):
        """The program's windows on the screen whose own picture is one
        colour or near-black: mapped and not painted. [(id, x, y, w, h,
        picture)]."""
        out = []
        for win in self.display.program_windows(pid):
            if win[3] <= 8 or win[4] <= 8:
                continue
            picture = self.display.grab_window(win[0])
            if picture is not None and (wr.one_colour(picture) or black_share(picture) >= BLACK_SHARE):
                out.append((*win, picture))
        return out

    def watch_switch(self, since, limit_s, back_after_s=3.0):
        """wait_reentered, looking all along at each program's windows: a
        window whose own picture stays unpainted (one colour or black) for
        UNPAINTED_S, the meeting window mapped behind the start-up window
        among them, is a fault (its picture is saved). Goes on for
        `back_after_s` once both are back, so a new meeting window mapped
        black is seen too. (figures as wait_reentered's, faults)."""
        old = {who: c.meeting[0] if c.meeting else None for who, c in self.clients.items()}
        seen = {who: [None, None] for who in self.clients}
        dark_since = {}  # (who, window id) -> when first seen unpainted
        self.longest_unpainted = (0.0, None)  # the longest moment seen, and whose window
        faults = []
        deadline = time.monotonic() + limit_s
        all_back = None
        while time.monotonic() < deadline:
            self.check_alive()
            now = time.monotonic()
            for who, c in self.clients.items():
                dark = {d[0]: d for d in self.dark_windows(c.proc.pid)}
                for key in [k for k in dark_since if k[0] == who and k[1] not in dark]:
                    del dark_since[key]
                for wid, d in dark.items():
                    first = dark_since.setdefault((who, wid), now)
                    if now - first >= self.longest_unpainted[0]:
                        self.longest_unpainted = (now - first, f"{who}'s {d[3]}x{d[4]} window {wid:#x}")
                    if now - first >= UNPAINTED_S and (who, wid) not in {f[:2] for f in faults}:
                        title = self.display.run(["xdotool", "getwindowname", str(wid)]).strip()
                        name = f"unpainted-{who}-{wid:x}.png"
                        self.display.save_png(d[:5], os.path.join(self.out, "shots", name), d[5])
                        faults.append((who, wid, f"{now - since:5.1f} s: {who}'s {d[3]}x{d[4]} window \"{title}\" "
                                                 f"at {d[1]},{d[2]} unpainted for {now - first:.1f} s ({name})"))
                times = seen[who]
                if times[0] is None:
                    watched = self.watch.first.get((who, RECONNECT_TITLE)) if self.watch else None
                    if watched is not None and watched >= since:
                        times[0] = watched - since
                    elif self.reconnect_window(who) or RECONNECT_LINE in c.output():
                        times[0] = now - since
                elif times[1] is None:
                    win = next((w for w in self.display.windows(c.proc.pid) if w[0] != old[who]
                                and w[3] >= 800 and w[4] >= 500), None)
                    if win is not None:
                        times[1] = time.monotonic() - since
                        c.meeting = win
            if all_back is None and all(room is not None for _, room in seen.values()):
                all_back = time.monotonic()
            if all_back is not None and time.monotonic() - all_back >= back_after_s:
                break
            time.sleep(0.1)
        return seen, [f[2] for f in faults]

    def cameras_back(self, since, limit_s):
        """who -> the seconds from `since` until that one's camera shows on
        the other one's video wall again (None: not within `limit_s`), with
        nobody broadcasting it by hand. Both walls are looked at in turn,
        a look of each (two grabs half a second apart) at a time."""
        back = {who: None for who in self.clients}
        while any(v is None for v in back.values()) and time.monotonic() - since < limit_s:
            for who in [w for w, v in back.items() if v is None]:
                if self.camera_in_tiles(wr.other(who), who, 0) is not None:
                    back[who] = time.monotonic() - since
        return back
    def screen_picture(self, step):
        """The whole screen as a PNG beside the shots: the start-up window,
        its message and the login window, which the road's shots (of the
        meeting windows) leave out. Its path, or None."""
        raw = self.display.run(["xwd", "-root", "-silent"], data=b"")
        try:
            width, height, rgb = wr.read_xwd(raw) if raw else (0, 0, b"")
        except wr.XwdError:
            return None
        if not rgb:
            return None
        self.shot_index += 1
        path = os.path.join(self.out, "shots", f"{self.shot_index:02d}-{step}-screen.png")
        with open(path, "wb") as f:
            f.write(wr.png_bytes(width, height, rgb))
        return path

    def giving_up(self, dump):
        """What tells of a program that gave up, or is between two states,
        in its widget picture: a message (with its texts), two at once, a
        loading indicator turning behind one."""
        windows = self.widget_windows(dump)
        alerts = [w for w in windows if "QMessageBox" in w[0]]
        said = []
        if alerts:
            alert = self.alert(dump)
            said.append(f"{len(alerts)} message(s) shown: " + " / ".join(alert[1] if alert else []))
            if any(f[0] == "C" and "ZVLoading" in f[2] and f[-1] == TURNING for f in dump):
                said.append("a loading indicator turning behind the message")
        return said

    def back_in_room(self, dump):
        """The meeting window alone (no start-up window, no message)."""
        return self.window_named(dump, wr.MEETING_WINDOW) is not None and not self.shows(dump, STARTUP_WINDOW) \
            and self.alert(dump) is None

    # -- links handed over by later starts

    def session_env(self, who):
        """The environment `who`'s program runs in, as a desktop session
        would give it to a later start of the program."""
        with open(f"/proc/{self.clients[who].proc.pid}/environ", "rb") as f:
            pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
        return {k.decode(errors="replace"): v.decode(errors="replace") for k, v in pairs}

    def dead_link(self, who):
        """`who`'s launch link, to a loopback port where nothing listens."""
        port, = wr.headless.free_ports(1)
        probe = socket.socket()
        try:
            probe.settimeout(2)
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                raise wr.RoadError(f"port {port} answers; no dead server there")
        finally:
            probe.close()
        return self.link(who).replace(f"svrPort({self.front})", f"svrPort({port})")

    def look(self, who, keys, watch, starters):
        """What is wrong with what the programs show now (empty when all is
        sane) and a line saying what `who` shows. `starters` are the later
        starts still running: none may map a window."""
        c = self.clients[who]
        faults = []
        dump = self.dump(who)
        if dump is None:
            return [f"{who}'s program did not write its widget picture"], "no answer"
        windows = self.widget_windows(dump)
        alerts = [w for w in windows if "QMessageBox" in w[0]]
        steps = [w for w in windows if w[0] in STEP_WINDOWS or w[1] in STEP_WINDOWS]
        said = ", ".join(f"{cls}/{name}" if name else cls for cls, name in windows)
        if len(alerts) > 1:
            faults.append(f"{len(alerts)} messages at once")
        if len(steps) > 2:
            faults.append(f"{len(steps)} login, room list, start-up or meeting windows at once")
        found = raw_keys(dump, keys)
        if found:
            faults.append(f"string keys shown as texts: {sorted(set(found))}")
        mapped = watch.mapped(c.proc.pid) or []
        shown = [m for m in mapped if m[1] > 8 and m[2] > 8]
        if len(shown) > MOST_WINDOWS:
            faults.append(f"{len(shown)} windows mapped: " + ", ".join(f'"{t}" {w}x{h}' for t, w, h, *_ in shown))
        for title, *_ in shown:
            if not title.strip():
                faults.append("a window without a title")
            elif title.strip() in keys:
                faults.append(f"a window titled by its string key \"{title}\"")
        for p in starters:
            if p.poll() is None and watch.mapped(p.pid):
                faults.append(f"a later start (process {p.pid}) maps windows of its own")
        # Painted: a window whose place on the screen is near-black now and
        # still a second later was mapped and left unpainted.
        black = set(self.black_windows(shown))
        until = time.monotonic() + 1
        while black and time.monotonic() < until:
            time.sleep(0.05)
            black &= set(self.black_windows(watch.mapped(c.proc.pid) or []))
        if black:
            for title, w, h, x, y in black:
                faults.append(f"the window \"{title}\" {w}x{h} at {x},{y} stays black (not painted)")
        return faults, said

    def black_windows(self, windows):
        raw = self.display.run(["xwd", "-root", "-silent"], data=b"")
        out = []
        for title, w, h, x, y in windows:
            if w <= 8 or h <= 8:
                continue
            try:
                picture = wr.read_xwd(raw, (x, y, w, h)) if raw else None
            except wr.XwdError:
                picture = None
            if picture is not None and black_share(picture) >= BLACK_SHARE:
                out.append((title, w, h, x, y))
        return out


class ShareDropRoad(ReconnectRoad, sr.ShareRoad):
    """The share road's meeting (alice shares a painted screen, bob
    watches it in his tab) with the reconnect road's packet filter."""

    def __init__(self, out):
        super().__init__(out, wr.PEOPLE)

    def share_back(self, points, since, colour, limit_s):
        """Looks at bob's tab until it shows `colour`'s chequer: (seconds
        from `since`, or None; what was seen last)."""
        deadline = time.monotonic() + limit_s
        said = ""
        while time.monotonic() < deadline:
            self.check_alive()
            ok, said = self.shows_chequer(points, colour)
            if ok:
                return time.monotonic() - since, said
            time.sleep(0.05)
        return None, said


class BurstLooksTest(unittest.TestCase):
    """The burst road's own eyes, on small fixtures: a string key shown as
    a text is seen (and the text the table gives it is not), and a window
    left black is told from one painted dark in places."""

    def test_string_keys_shown_as_texts_are_found(self):
        keys = table_keys()
        self.assertIn("MainTitle", keys)
        cases = [
            (["W", "0x1", "QWidget", "DVNZVWndStartupRoom", "MainTitle", "360", "160"], ["MainTitle"]),
            (["C", "0x1", "QLabel", "", "82", "106", "195", "14", "startupMeetingRoomWnd_lab_State"],
             ["startupMeetingRoomWnd_lab_State"]),
            (["W", "0x1", "QWidget", "DVNZVWndStartupRoom", wr.TITLE, "360", "160"], []),
            (["C", "0x1", "QLabel", "", "82", "106", "195", "14", "Connecting to the room server..."], []),
            # An object name is no text a person reads.
            (["C", "0x1", "QLabel", "MainTitle", "0", "0", "9", "9", ""], []),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(raw_keys([line], keys), expected)

    def test_a_window_left_black_is_told_from_a_painted_one(self):
        def picture(w, h, dark_rows):
            return w, h, b"".join((b"\0\0\0" if y < dark_rows else b"\xef\xef\xef") * w for y in range(h))
        cases = [
            (100, True),   # never painted
            (95, True),    # a few lines of pixels over black
            (40, False),   # a dark video tile in a painted window
            (0, False),
        ]
        for dark_rows, black in cases:
            with self.subTest(dark_rows=dark_rows):
                self.assertEqual(black_share(picture(200, 100, dark_rows)) >= BLACK_SHARE, black)


@unittest.skipUnless(BUILD and shutil.which("Xvfb") and shutil.which("openbox") and shutil.which("xdotool"),
                     "needs ZORVEX_ROAD_BUILD, Xvfb, openbox and xdotool")
class ReconnectRoadTest(unittest.TestCase):
    # The roads that need a second person to show the meeting works again.
    BOTH = ("test_killed_service_comes_back_and_the_room_is_entered_again",
            "test_ten_seconds_without_packets_and_the_meeting_goes_on",
            "test_restarted_service_gives_back_chat_place_and_cameras",
            "test_service_that_comes_and_goes_is_entered_again_each_time")
    SHARES = ("test_desktop_share_follows_the_screen_again_after_ten_seconds_without_packets",
              "test_desktop_share_viewer_is_restarted_after_a_cut_its_session_does_not_ride_out")

    def setUp(self):
        self.place = tempfile.mkdtemp(prefix="zvreconnect-test-")
        people = wr.PEOPLE if self._testMethodName in self.BOTH else wr.PEOPLE[:1]
        if self._testMethodName in self.SHARES:
            self.road = ShareDropRoad(os.path.join(self.place, "out"))
        else:
            self.road = ReconnectRoad(os.path.join(self.place, "out"), people)
        self.starters = []  # later starts of the program, each with a link

    def end_starters(self):
        for p in self.starters:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            if p.stdout is not None:
                p.stdout.close()

    def tearDown(self):
        self.end_starters()
        road = self.road
        if road.watch is not None:
            road.watch.stop()
        road.let_packets_through()
        road.stop_all()
        # A road that ran again in a network of its own kept its folder from
        # there; this outer run has none, and must not remove that copy.
        wr.keep_outputs(road.out)
        shutil.rmtree(self.place, ignore_errors=True)

    def logs(self):
        return wr.log_tails(self.road.out, [f"{who}.log" for who in self.road.clients] + ["service.log"])

    def assertWatched(self, watch):
        # Looks take a second or so each on a loaded display, and a quick
        # road (a service stopped for good is told within seconds) can be
        # over before the third: the watch goes on over the windows' end
        # state until it has looked three times.
        with watch.looked:
            watch.looked.wait_for(lambda: watch.samples >= 3 or not watch.is_alive(), timeout=60)
        watch.stop()
        self.assertGreaterEqual(watch.samples, 3, "the window watch did not run")
        self.assertEqual(watch.faults[:10], [], "moments a person could not read what happens; the windows shown:\n"
                         + "\n".join(watch.timeline) + "\n" + self.logs())

    def enter(self):
        road = self.road
        road.open()
        self.assertTrue(road.step_enter(), self.logs())
        return {who: c.entered_s for who, c in road.clients.items()}

    def test_killed_service_comes_back_and_the_room_is_entered_again(self):
        road = self.road
        entered = self.enter()
        self.assertTrue(road.step_people(), self.logs())
        watch = road.watch_windows()
        lost = time.monotonic()
        road.end_service(signal.SIGKILL)
        road.restart_service()
        figures = road.wait_reentered(lost, RECONNECT_S)
        for who, (startup_s, room_s) in figures.items():
            self.assertIsNotNone(startup_s, f"{who} showed no start-up window in reconnect mode; the windows shown:\n"
                                 + "\n".join(watch.timeline) + "\n" + self.logs())
            self.assertIsNotNone(room_s, f"{who} did not get back into the room\n" + self.logs())
        road.screenshot("back")
        for who, (startup_s, room_s) in figures.items():
            print(f"reconnect figures: {who}: service lost -> start-up window {startup_s:.1f} s -> meeting window "
                  f"{room_s:.1f} s (first entry: start -> meeting window {entered[who]:.1f} s)", flush=True)
        # Back with its panels: both in each list, each one's camera on the
        # other's wall, a line of chat each way.
        self.assertTrue(road.step_people(), self.logs())
        self.assertTrue(road.step_faces(), self.logs())
        self.assertTrue(road.step_chat(), self.logs())
        self.assertWatched(watch)

    def test_restarted_service_gives_back_chat_place_and_cameras(self):
        """What the person had comes back with the room: alice's chat lines
        in both histories, each window where its person had put it (moved
        and sized by the road), each one speaking again and each camera on
        the other's wall again with nobody broadcasting it by hand; and no
        window of theirs is mapped unpainted while the meeting is entered
        again (the new meeting window behind the start-up window among
        them)."""
        road = self.road
        self.enter()
        self.assertTrue(road.step_people(), self.logs())
        lines = [f"line {i} from alice before the outage" for i in (1, 2, 3)]
        for line in lines:
            self.assertTrue(road.send_chat("alice", line), f"\"{line}\" did not go through\n" + self.logs())
        road.step_speak()
        self.assertTrue(road.step_faces(), self.logs())
        placed = road.place_windows({"alice": (24, 40, 1010, 660), "bob": (560, 300, 1000, 650)})
        self.assertEqual(set(placed), set(road.clients), "a meeting window was not found after the move")
        road.screenshot("placed")
        watch = road.watch_windows()
        lost = time.monotonic()
        road.end_service(signal.SIGKILL)
        road.restart_service()
        outage_end = time.monotonic()
        figures, unpainted = road.watch_switch(lost, RECONNECT_S)
        for who, (startup_s, room_s) in figures.items():
            self.assertIsNotNone(room_s, f"{who} did not get back into the room\n" + self.logs())
            print(f"reconnect figures: {who}: service lost -> meeting window {room_s:.1f} s (the service was back "
                  f"after {outage_end - lost:.1f} s)", flush=True)
        longest, whose = road.longest_unpainted
        print(f"the longest a window stayed unpainted meanwhile: {longest:.1f} s" + (f" ({whose})" if whose else ""),
              flush=True)
        road.screenshot("back")
        self.assertEqual(unpainted, [], "windows mapped before they were painted; the windows shown:\n"
                         + "\n".join(watch.timeline))
        cameras = road.cameras_back(outage_end, CAMERAS_BACK_S)
        for who, took in cameras.items():
            self.assertIsNotNone(took, f"{who}'s camera did not come back on {wr.other(who)}'s wall\n" + self.logs())
            print(f"reconnect figures: {who}: outage end -> own camera on {wr.other(who)}'s wall {took:.1f} s",
                  flush=True)
        for who, c in road.clients.items():
            # The window found back is the one the person looks at still
            # (not one made again when the first video came).
            now = next((w for w in road.display.windows(c.proc.pid) if w[3] >= 800 and w[4] >= 500), None)
            self.assertEqual(now, c.meeting, f"{who}'s meeting window changed after it came back")
            self.assertEqual(tuple(c.meeting[1:]), placed[who], f"{who}'s meeting window is not where it was")
            dump, ok = road.wait_dump(who, lambda d: road.chat_holds(d, lines), 20)
            self.assertTrue(ok, f"{who}'s chat history lost alice's lines: {road.texts(dump, 'textView_Chat')}")
            dump, ok = road.wait_dump(who, lambda d: any(road.is_tool_item(f) and f[3] == "toolbarItem_Speak"
                                                         and f[-1] == wr.STOP_SPEAKING for f in d), 20)
            self.assertTrue(ok, f"{who} is not speaking again")
        road.screenshot("given-back")

    def test_service_that_comes_and_goes_is_entered_again_each_time(self):
        road = self.road
        self.enter()
        self.assertTrue(road.step_people(), self.logs())
        watch = road.watch_windows()
        faults, looks, shot = [], [], []
        began = time.monotonic()

        def look():
            # A picture of the start-up window trying again, the first time
            # one of them does.
            if not shot and any(RETRY_LINE.search(c.output()) for c in road.clients.values()):
                shot.append(road.screen_picture("trying-again"))
            for who in road.clients:
                dump = road.dump(who)
                if dump is None:
                    continue
                at = time.monotonic() - began
                said = road.giving_up(dump)
                shown = ", ".join(f"{cls}/{name}" if name else cls for cls, name in road.widget_windows(dump))
                if not looks or looks[-1][1:] != (who, shown):
                    looks.append((f"{at:6.1f} s", who, shown))
                if said:
                    faults.append(f"{at:6.1f} s {who}: " + "; ".join(said))
                    if len(faults) == 1:
                        road.screen_picture("gave-up")

        for index in range(FLAP_ROUNDS):
            up_s = FLAP_UP_S[index % len(FLAP_UP_S)]
            aim_s = FLAP_AIM_S[index % len(FLAP_AIM_S)]
            kills, aimed = road.flap_round(FLAP_ROUND_S, up_s, aim_s, look)
            settled = time.monotonic()
            # Left up: each one in the room again, its meeting window alone.
            for who in road.clients:
                def back(d, who=who):
                    look()
                    return road.back_in_room(d)
                dump, ok = road.wait_dump(who, back, RECONNECT_S)
                self.assertTrue(ok, f"round {index + 1}: {who} not back in the room: {road.widget_windows(dump)}\n"
                                + "\n".join(" ".join(x) for x in looks[-30:]) + "\n" + "\n".join(faults)
                                + "\n" + self.logs())
            tries = {who: RETRY_LINE.findall(c.output()) for who, c in road.clients.items()}
            print(f"flapping figures: round {index + 1}: {kills} kills, {up_s:.1f} s up between, {aimed} of them "
                  f"{aim_s:.1f} s into a reconnection; back in the room "
                  f"{time.monotonic() - settled:.1f} s after the service was left up; so far "
                  + ", ".join(f"{who} entered again {c.output().count(RECONNECT_LINE)} times, "
                              f"{len(tries[who])} attempts of it failed" for who, c in road.clients.items()),
                  flush=True)
            for who, said in tries.items():
                self.assertNotIn("given up", [again for _, again in said], f"{who} gave up\n" + self.logs())
            road.screenshot(f"round-{index + 1}")
            for who, c in road.clients.items():
                c.meeting = None
            self.assertTrue(road.step_enter(), self.logs())
            self.assertTrue(road.step_people(), self.logs())
            self.assertEqual(faults, [], "a program gave up on a service that kept coming back; what each showed:\n"
                             + "\n".join(" ".join(x) for x in looks) + "\n" + self.logs())
        # How often a kill fell into a reconnection and cut it (each one a
        # message and the login window before): a reconnection on loopback
        # takes a few tenths of a second, so not every run cuts one; the
        # start-up window's tests cut them at every step.
        cut = sum(len(RETRY_LINE.findall(c.output())) for c in road.clients.values())
        print(f"flapping figures: {cut} reconnection attempts cut by a kill and made again", flush=True)
        self.assertTrue(road.step_chat(), self.logs())
        self.assertWatched(watch)

    def in_a_network_of_its_own(self):
        """Runs this test again in a network namespace of its own (its own
        loopback and packet filter, gone with it), so that its rules cannot
        touch anything else on the machine; True when this is that run."""
        if os.environ.get(PRIVATE_NETWORK) == "1":
            return True
        if shutil.which("unshare") is None or shutil.which("ip") is None:
            self.skipTest("needs unshare and ip for a network of its own")
        run = subprocess.Popen(
            wr.headless.with_parent(["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
                                     sys.executable, os.path.abspath(__file__), self.id().split(".", 1)[1]]),
            env=dict(os.environ, **{PRIVATE_NETWORK: "1"}), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, errors="replace")
        try:
            said, _ = run.communicate()
        finally:
            # Stopped from outside (a time limit): the run in its own
            # network goes through its clean-up too.
            if run.poll() is None:
                run.terminate()
                try:
                    run.wait(60)
                except subprocess.TimeoutExpired:
                    run.kill()
                    run.wait()
        print("\n".join(line for line in said.splitlines() if not line.startswith(SERVICE_LINES)), flush=True)
        if run.returncode != 0 and "unshare:" in said and "Ran " not in said:
            self.skipTest(f"no network namespace here: {said.strip()[-200:]}")
        self.assertEqual(run.returncode, 0, "the road in its own network failed (its output above)")
        last = said.strip().splitlines()[-1] if said.strip() else ""
        if "skipped=" in last:
            self.skipTest(f"the road in its own network: {last}")
        return False

    def cut(self, cut_s, shot):
        """Drops every packet of the service's ports for `cut_s` seconds,
        with a screenshot half-way (within the cut, so that a slow one on a
        loaded machine does not make the cut longer): the seconds it lasted."""
        road = self.road
        refused = road.drop_packets()
        if refused:
            self.skipTest(f"the packet filter refused a rule: {refused}")
        began = time.monotonic()
        try:
            deadline = began + cut_s
            while time.monotonic() < deadline:
                road.check_alive()
                if shot and time.monotonic() >= deadline - cut_s / 2:
                    road.screenshot(shot)
                    shot = None
                time.sleep(0.2)
        finally:
            road.let_packets_through()
        return time.monotonic() - began

    def test_ten_seconds_without_packets_and_the_meeting_goes_on(self):
        road = self.road
        if shutil.which("iptables") is None or os.geteuid() != 0:
            self.skipTest("needs iptables and root for the packet filter")
        if not self.in_a_network_of_its_own():
            return
        self.enter()
        self.assertTrue(road.step_people(), self.logs())
        watch = road.watch_windows()
        self.cut(DROP_S, "cut-off")
        # Back in a meeting window (the same one, or a new one after a
        # start-up in reconnect mode), the chat going through both ways.
        for who, c in road.clients.items():
            c.meeting = None
        self.assertTrue(road.step_enter(), self.logs())
        self.assertTrue(road.step_people(), self.logs())
        self.assertTrue(road.step_chat(), self.logs())
        self.assertWatched(watch)

    def share_through_a_cut(self, cut_s, bound_s):
        """alice shares, bob watches; the packets drop for `cut_s` seconds;
        at their return alice's screen changes: the seconds until bob's tab
        shows it (the test fails when it never does, or more than `bound_s`
        later than a change without a cut took just before)."""
        road = self.road
        if shutil.which("iptables") is None or os.geteuid() != 0:
            self.skipTest("needs iptables and root for the packet filter")
        if not all(shutil.which(p) for p in ("xsetroot", "xprop", "xwd")):
            self.skipTest("needs xsetroot, xprop and xwd")
        if not self.in_a_network_of_its_own():
            return None
        try:
            road.prepare()
        except wr.RoadError as e:
            self.fail(f"the meeting did not start: {e}\n" + self.logs())
        self.assertTrue(road.share(), "alice's share made no share picture in bob's data area\n" + self.logs())
        road.bring_bob_back()
        points = road.probes()
        self.assertGreaterEqual(len(points), 8, "bob's window covers alice's shared screen")
        shown, said = road.share_back(points, time.monotonic(), sr.chequer_colour, sr.WAIT_S)
        self.assertIsNotNone(shown, "before the cut: " + said + "\n" + self.logs())
        # What a change takes here without a cut, and the chequer put back.
        changed = time.monotonic()
        road.paint(sr.DARK, sr.LIGHT)
        usual, said = road.share_back(points, changed, sr.swapped_colour, sr.WAIT_S)
        self.assertIsNotNone(usual, "bob's tab did not follow a change before the cut: " + said + "\n" + self.logs())
        road.paint(sr.LIGHT, sr.DARK)
        shown, said = road.share_back(points, time.monotonic(), sr.chequer_colour, sr.WAIT_S)
        self.assertIsNotNone(shown, "bob's tab did not follow the change back: " + said + "\n" + self.logs())
        lasted = self.cut(cut_s, "share-cut-off")
        back = time.monotonic()
        road.paint(sr.DARK, sr.LIGHT)
        took, said = road.share_back(points, back, sr.swapped_colour, sr.WAIT_S)
        road.screenshot("share-back")
        if took is not None:
            print(f"share figures: {cut_s} s without packets; packets back -> share picture {took:.1f} s "
                  f"(a change without a cut: {usual:.1f} s; the cut lasted {lasted:.1f} s)", flush=True)
        self.assertIsNotNone(took, "bob's tab never followed alice's screen after the cut: " + said + "\n"
                             + self.logs())
        self.assertLessEqual(took, usual + bound_s, f"bob's tab followed alice's screen {took:.1f} s after "
                             f"the packets' return, where a change without a cut took {usual:.1f} s")
        return took

    def test_desktop_share_follows_the_screen_again_after_ten_seconds_without_packets(self):
        capped = kernel_caps_retransmit_gaps()
        if not capped:
            print("this kernel cannot cap TCP's retransmission gaps: the share's bound is a restarted viewer's",
                  flush=True)
        self.share_through_a_cut(DROP_S, SHARE_BACK_S if capped else RESTART_BACK_S)

    def test_desktop_share_viewer_is_restarted_after_a_cut_its_session_does_not_ride_out(self):
        # Longer than the sessions' heartbeat time-out: bob's viewer loses
        # its session, throws its connection away and asks to be restarted;
        # the room session's reconnection (or the status bar's next look)
        # restarts it.
        if self.share_through_a_cut(LONG_DROP_S, RESTART_BACK_S) is None:
            return
        self.assertIn(VIEWER_RESTART_LINE, self.road.clients["bob"].output(),
                      "bob's viewer was not restarted (its session rode the cut out?)")

    def test_service_stopped_for_good_says_so_and_shows_the_login_window(self):
        road = self.road
        self.enter()
        who = next(iter(road.clients))
        watch = road.watch_windows()
        stopped = time.monotonic()
        self.assertEqual(road.end_service(signal.SIGTERM), 0, "the service did not stop cleanly")
        dump, told = road.wait_dump(who, lambda d: road.alert(d) is not None, RECONNECT_S)
        told_s = time.monotonic() - stopped
        road.screen_picture("told")
        self.assertTrue(told, f"{who} was told nothing: {road.widget_windows(dump)}\n" + self.logs())
        # One state behind the message: nothing turning as if it still
        # loaded.
        self.assertEqual([s for s in road.giving_up(dump) if "turning" in s], [], road.widget_windows(dump))
        texts = road.answer(who, dump)
        print(f"{who} was told {told_s:.1f} s after the service stopped: {' / '.join(texts)}", flush=True)
        self.assertTrue(texts, "the message says nothing")

        def at_login(d):
            return road.shows(d, LOGIN_WINDOW) and not road.shows(d, STARTUP_WINDOW) and \
                road.window_named(d, wr.MEETING_WINDOW) is None
        dump, ok = road.wait_dump(who, at_login, WAIT_S)
        self.assertTrue(ok, f"not at the login window: {road.widget_windows(dump)}\n" + self.logs())
        road.screen_picture("login")
        # And told once: the login window stays without a message of its
        # own (a new login behind the person's back told the same again).
        quiet_until = time.monotonic() + QUIET_S
        while time.monotonic() < quiet_until:
            dump = road.dump(who)
            alert = road.alert(dump)
            self.assertIsNone(alert, f"{who} was told again: {alert[1] if alert else ''}\n" + self.logs())
            self.assertTrue(at_login(dump), f"left the login window: {road.widget_windows(dump)}")
            time.sleep(0.3)
        self.assertIsNone(road.clients[who].proc.poll(), "the program ended")
        self.assertWatched(watch)

    def test_burst_of_links_to_a_dead_server_leaves_one_sane_window(self):
        road = self.road
        self.enter()
        who = next(iter(road.clients))
        keys = table_keys()
        env = road.session_env(who)
        link = road.dead_link(who)
        watch = road.watch_windows()
        starters, looks, faults = self.starters, [], []
        began, ended = [], {}  # when each later start began, and ended (by index)

        def start_links():
            for _ in range(BURST_LINKS):
                # Not tied to this thread's end (a parent-death signal
                # follows the thread that started the process): tearDown
                # ends whatever still runs.
                starters.append(subprocess.Popen([road.zorvex, link], env=env, stdout=subprocess.PIPE,
                                                 stderr=subprocess.STDOUT, start_new_session=True))
                began.append(time.monotonic())
                time.sleep(BURST_GAP_S)  # the burst's own pace, as a person clicks: not a wait for anything

        burst = threading.Thread(target=start_links, daemon=True)
        burst_start = time.monotonic()
        burst.start()
        try:
            # A look after another while the links come and until every
            # later start has ended.
            while burst.is_alive() or any(p.poll() is None for p in starters):
                if time.monotonic() - burst_start > WAIT_S:
                    break
                road.check_alive()
                for i, p in enumerate(list(starters)):
                    if i not in ended and p.poll() is not None:
                        ended[i] = time.monotonic()
                found, said = road.look(who, keys, watch, list(starters))
                at = time.monotonic() - burst_start
                looks.append(f"{at:6.1f} s after {len(starters)} links: {said}")
                faults += [f"{at:6.1f} s: {f}" for f in found]
            burst.join(10)
            for p in starters:
                try:
                    out, _ = p.communicate(timeout=max(1, WAIT_S - (time.monotonic() - burst_start)))
                except subprocess.TimeoutExpired:
                    out = b""
                self.assertEqual(p.returncode, 0,
                                 f"a later start did not end at once: {out.decode(errors='replace')[-300:]}")
                self.assertIn("handed the link to the running instance", out.decode(errors="replace"),
                              "a later start ran on its own instead of handing its link over")
        finally:
            self.end_starters()
        self.assertEqual(len(starters), BURST_LINKS)
        took = sorted(ended[i] - began[i] for i in ended)
        if took:
            print(f"burst figures: {len(starters)} links in {began[-1] - began[0]:.1f} s; a later start ended "
                  f"{took[len(took) // 2]:.2f} s after it began (median), {took[-1]:.2f} s at most; "
                  f"{len(looks)} looks at the windows meanwhile", flush=True)

        # The last link has its answer: one window says the server could
        # not be reached (a message over the start-up or login window), and
        # keeps saying it.
        def told(d):
            return road.alert(d) is not None and any(
                road.shows(d, name) for name in (STARTUP_WINDOW, LOGIN_WINDOW))
        dump, ok = road.wait_dump(who, told, RECONNECT_S)
        road.screenshot("burst-told")
        self.assertTrue(ok, f"not told what happened: {road.widget_windows(dump)}\n" + "\n".join(looks)
                        + "\n" + self.logs())
        settled_until = time.monotonic() + 2
        while time.monotonic() < settled_until:  # and keeps saying it: look after look for two seconds
            found, said = road.look(who, keys, watch, [])
            looks.append(f"settled: {said}")
            faults += [f"settled: {f}" for f in found]
        self.assertEqual(faults[:10], [], "what the program showed was not sane; each look:\n" + "\n".join(looks)
                         + "\n" + self.logs())
        texts = road.answer(who, road.dump(who))
        print(f"{who} was told after the burst: {' / '.join(texts)}", flush=True)
        self.assertTrue(any(t.strip() and t.strip() not in keys for t in texts), f"the message reads {texts}")
        # Its answer leads on to a window that reads sanely: the login window
        # (or the room list), with at most one message of its own.
        dump, ok = road.wait_dump(who, lambda d: not road.shows(d, STARTUP_WINDOW) and road.alert(d) is None
                                  or road.shows(d, LOGIN_WINDOW), WAIT_S)
        self.assertTrue(ok, f"the message's answer led nowhere: {road.widget_windows(dump)}\n" + self.logs())
        found, said = road.look(who, keys, watch, [])
        self.assertEqual(found, [], f"after the answer: {said}")
        self.assertIsNone(road.clients[who].proc.poll(), "the program ended")
        self.assertWatched(watch)


if __name__ == "__main__":
    # A stop from outside (CTest's time limit, Ctrl-C) goes through the
    # finally blocks and tearDown, which take the packet filter's rules away.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    unittest.main()
