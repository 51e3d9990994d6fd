#!/usr/bin/env python3
"""What an idle meeting costs: two zorvex programs sitting in room 101 with
nobody speaking and no camera on, against a minimal Qt window in the same run.

Starts the loopback meeting service and alice and bob in zorvex's windows on
a private Xvfb with openbox (as tools/windowed_road starts them: a launch
link into room 101, the file sound devices), waits until both meeting
windows are up and a settling time has passed, then measures --seconds of
nothing happening. The baseline is the minimal Qt Widgets program of the
start-up figure (bench/shell_minimal_window), shown on the same display for
the same seconds.

With --sound pulse the programs use the machine's sound path instead of the
file sound devices: PortAudio through ALSA's PulseAudio plugin to a private
PulseAudio daemon (started here, in the temporary folder) with a null sink
and its monitor as the only devices; the daemon's own CPU is printed too.
Run both ways to set the file devices against a real device's cost.

With --sound pulse the baseline is also Mumble (from Debian: apt-get install
mumble mumble-server; without them it is left out with a message): two
Mumble clients connected to a murmur started here on 127.0.0.1 (its
configuration, database and certificate in the temporary folder, no system
service), in its root channel on the same private PulseAudio sink, idle on
the same display. zorvex's pair and Mumble's pair run one after the other,
--runs times, the order alternated, everything of both pinned to the same
--cpus; the medians per client of CPU and wake-ups, and the daemon's CPU
while each pair ran, are printed at the end.

Per program: CPU (user and system time over the measured seconds, as a
percentage of one core), wake-ups a second (the voluntary context switches of
all its threads: each is a thread that went to sleep and was woken again),
the resident set at the end and its peak. Then the threads that woke most
(by thread id and name, each with its own share of a core; with --stacks,
with the functions they wait in, read with gdb). The goal for each client: under 2 % of a core and 150 MB.

  python3 bench/idle_figures.py BUILD [--seconds N] [--settle N] [--threads N] [--stacks] [--sound file|pulse]
                                       [--runs N] [--cpus LIST] [--no-peer] [--before PROGRAM]

Exits 0 when both clients were measured. Its files go to a temporary folder,
removed at the end.
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(ROOT, "tools", "meeting_road"))
sys.path.insert(0, os.path.join(ROOT, "tools", "windowed_road"))
import meeting_road as mr  # noqa: E402
import windowed_road as wr  # noqa: E402

GOALS = {"cpu_percent": 2.0, "rss_mb": 150}
TICK = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """{tid: (name, voluntary switches, involuntary switches, cpu ticks)}
    of a running process; threads that end while read are left out."""
    out = {}
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            vol = invol = 0
            with open(f"{base}/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        invol = int(line.split()[1])
            with open(f"{base}/{tid}/stat") as f:
                fields = f.read().rsplit(") ", 1)[1].split()
            out[int(tid)] = (name, vol, invol, int(fields[11]) + int(fields[12]))
        except (OSError, ValueError, IndexError):
            continue
    return out


def process_cpu_ticks(pid):
    """User and system ticks of the whole process (ended threads included)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(") ", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def memory(pid):
    rss = hwm = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
            elif line.startswith("VmHWM:"):
                hwm = int(line.split()[1]) * 1024
    return rss, hwm


class Sample:
    def __init__(self, pid):
        self.pid = pid
        self.at = time.monotonic()
        self.ticks = process_cpu_ticks(pid)
        self.threads = threads(pid)


def figures(first, last):
    """CPU % of a core, wake-ups a second, and each thread's (by id) name,
    wake-ups a second and % of a core between two samples of one process."""
    seconds = last.at - first.at
    cpu = (last.ticks - first.ticks) / TICK / seconds * 100
    by_tid = {}
    for tid, (name, vol, _, ticks) in last.threads.items():
        before = first.threads.get(tid)
        same = before is not None and before[0] == name
        by_tid[tid] = (name, (vol - before[1] if same else vol) / seconds,
                       (ticks - before[3] if same else ticks) / TICK / seconds * 100)
    return cpu, sum(v[1] for v in by_tid.values()), by_tid


def thread_stacks(pid):
    """{tid: the innermost frames' function names} of a running process, read
    with gdb (empty without it)."""
    gdb = shutil.which("gdb")
    if not gdb:
        return {}
    try:
        out = subprocess.run([gdb, "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off", "-ex",
                              "thread apply all bt 12"], capture_output=True, text=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return {}
    stacks, tid = {}, None
    for line in out.splitlines():
        m = re.match(r"Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", line)
        if m:
            tid = int(m.group(1))
            stacks[tid] = []
            continue
        m = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?([^ (]+)", line)
        if m and tid is not None:
            stacks[tid].append(m.group(1))
    return stacks


def describe(frames):
    """The first frames that are the program's own (not the C library's or
    the sanitizer's waits), shortened."""
    skip = ("__", "poll", "epoll", "syscall", "futex", "pthread_", "sem_", "clock_nanosleep", "nanosleep",
            "std::", "select", "ppoll", "read", "recv", "g_main", "g_poll")
    own = [f for f in frames if not f.startswith(skip) and f not in ("??",)]
    return " < ".join(f.split("(")[0][-60:] for f in own[:3]) or " < ".join(frames[:3]) or "?"


class PulseNull:
    """A private PulseAudio daemon whose only devices are a null sink and its
    monitor, a child of this script (it ends with it)."""

    def __init__(self, tmp, pin=()):
        self.dir = os.path.join(tmp, "pulse")
        os.makedirs(self.dir, mode=0o700)
        self.socket = os.path.join(self.dir, "native")
        with open(os.path.join(self.dir, "server.pa"), "w") as f:
            f.write("load-module module-null-sink sink_name=zvnull rate=48000 channels=2\n"
                    f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                    "set-default-source zvnull.monitor\n")
        env = dict(os.environ, HOME=self.dir, PULSE_RUNTIME_PATH=self.dir, XDG_CONFIG_HOME=self.dir + "/config",
                   XDG_RUNTIME_DIR=self.dir)
        self.proc = subprocess.Popen(mr.with_parent(
            [*pin, "pulseaudio", "-n", "-F", os.path.join(self.dir, "server.pa"), "--daemonize=no",
             "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "--log-target=file:" + os.path.join(self.dir, "log")]),
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 15
        while not os.path.exists(self.socket):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise wr.RoadError("a private PulseAudio daemon did not start")
            time.sleep(0.05)

    def client_env(self, env):
        env = dict(env, PULSE_SERVER="unix:" + self.socket)
        env.pop("ZORVEX_AUDIO_BACKEND", None)
        env.pop("ZORVEX_AUDIO_CAPTURE_FILE", None)
        env.pop("ZORVEX_AUDIO_PLAYBACK_FILE", None)
        return env

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def stop_process(proc):
    if proc is None:
        return
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class IdleRoad(wr.WindowedRoad):
    """The windowed road's service and programs, without its steps; the
    microphones are silent and nobody asks to speak. The sound server, when
    given, is the caller's (it outlives the road); `pin` goes before every
    program started (taskset)."""

    def __init__(self, build, tmp, pulse=None, pin=(), zorvex=None):
        super().__init__(build, os.path.join(tmp, "out"), 20, drive=False, private=True)
        if zorvex is not None:
            self.zorvex = os.path.abspath(zorvex)
        self.minimal = os.path.join(self.build, "bench", "shell_minimal_window")
        self.baseline = None
        self.pulse = pulse
        self.pin = list(pin)

    def start(self, args, log, env):
        # The programs (not the service) go through the sound server.
        if self.pulse is not None and env is not None and "ZORVEX_AUDIO_BACKEND" in env:
            env = self.pulse.client_env(env)
        return super().start(self.pin + list(args), log, env)

    def prepare_phrases(self):
        for who in wr.PEOPLE:
            mr.write_wav(self.mic_file(who), [0] * mr.RATE)

    def start_baseline(self):
        env = dict(os.environ, DISPLAY=self.display.name)
        env.pop("QT_QPA_PLATFORM", None)
        self.baseline = self.start([self.minimal], os.path.join(self.out, "minimal.log"), env)

    def stop_all(self):
        stop_process(self.baseline)
        super().stop_all()


MUMBLE_PROGRAMS = ("mumble", "murmurd")


def mumble_missing():
    """The Mumble programs that are not installed."""
    return [p for p in MUMBLE_PROGRAMS if shutil.which(p) is None and not os.access(f"/usr/sbin/{p}", os.X_OK)]


class MumblePair:
    """Two Mumble clients, alice and bob, connected to a murmur on
    127.0.0.1 and sitting in its root channel with nothing said: the peer's
    idle meeting. Everything lives in `tmp`: murmur's configuration, database
    and certificate (made here, so that each client's database can already
    trust it: no question about it is asked), and each client's home with its
    own certificate and settings that skip the first start's audio wizard."""

    def __init__(self, tmp, display, pulse, pin=()):
        self.dir = os.path.join(tmp, "mumble")
        os.makedirs(self.dir)
        self.display = display
        self.pulse = pulse
        self.pin = list(pin)
        self.server = None
        self.clients = {}
        self.port = mr.free_ports(1)[0]
        self.log = os.path.join(self.dir, "murmur.log")

    def program(self, name):
        return shutil.which(name) or f"/usr/sbin/{name}"

    def certificate(self, folder, name):
        """A self-signed certificate and key (PEM) in `folder`."""
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-subj", f"/CN={name}", "-days", "30"], check=True, capture_output=True, timeout=60)
        return key, cert

    def start(self):
        folder = os.path.join(self.dir, "server")
        os.makedirs(folder)
        key, cert = self.certificate(folder, "127.0.0.1")
        der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], check=True, capture_output=True,
                             timeout=60).stdout
        digest = hashlib.sha1(der).hexdigest()
        ini = os.path.join(folder, "murmur.ini")
        with open(ini, "w") as f:
            f.write(f"database={folder}/murmur.sqlite\npidfile=\nhost=127.0.0.1\n"
                    f"port={self.port}\nwelcometext=\nbonjour=false\nusers=10\nsslCert={cert}\nsslKey={key}\n"
                    "registerName=\n")
            # As root murmur would switch to its system user, which cannot
            # reach this folder; it stays the caller's.
            if os.geteuid() == 0:
                f.write("uname=root\n")
        # In the foreground murmur writes its log to its output.
        with open(self.log, "wb") as out:
            self.server = subprocess.Popen(mr.with_parent(self.pin + [self.program("murmurd"), "-ini", ini, "-fg"]),
                                           stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.wait_log("Server listening on", "murmur did not start")
        for who in wr.PEOPLE:
            home = os.path.join(self.dir, who)
            data = os.path.join(home, "share", "Mumble", "Mumble")
            config = os.path.join(home, "config", "Mumble")
            documents = os.path.join(home, "Documents")
            for path in (data, config, documents):
                os.makedirs(path, mode=0o700)
            # The client's certificate: without one it opens a wizard.
            ckey, ccert = self.certificate(home, who)
            subprocess.run(["openssl", "pkcs12", "-export", "-inkey", ckey, "-in", ccert, "-out",
                            os.path.join(documents, "MumbleAutomaticCertificateBackup.p12"), "-passout", "pass:"],
                           check=True, capture_output=True, timeout=60)
            # lastupdate 2: the audio wizard of a first start has been seen.
            with open(os.path.join(config, "Mumble.conf"), "w") as f:
                f.write("[General]\nlastupdate=2\n")
            # The server's certificate as already accepted for this address.
            subprocess.run(["sqlite3", os.path.join(data, "mumble.sqlite"),
                            "CREATE TABLE `cert` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `hostname` TEXT, "
                            "`port` INTEGER, `digest` TEXT); CREATE UNIQUE INDEX `cert_host_port` ON "
                            f"`cert`(`hostname`,`port`); INSERT INTO cert(hostname, port, digest) VALUES "
                            f"('127.0.0.1', {self.port}, '{digest}');"], check=True, capture_output=True, timeout=60)
            env = self.pulse.client_env(dict(os.environ, DISPLAY=self.display.name, HOME=home,
                                             XDG_CONFIG_HOME=os.path.join(home, "config"),
                                             XDG_DATA_HOME=os.path.join(home, "share"),
                                             XDG_RUNTIME_DIR=home, TMPDIR=home))
            env.pop("QT_QPA_PLATFORM", None)
            with open(os.path.join(self.dir, f"{who}.log"), "wb") as out:
                self.clients[who] = subprocess.Popen(
                    mr.with_parent(self.pin + [self.program("mumble"), "-m", f"mumble://{who}@127.0.0.1:{self.port}/"]),
                    stdout=out, stderr=subprocess.STDOUT, env=env, cwd=home, start_new_session=True)
        for who in wr.PEOPLE:
            self.wait_log(f":{who}(", f"Mumble's {who} did not log in", "Authenticated")

    def wait_log(self, text, failure, also=None, limit_s=60):
        deadline = time.monotonic() + limit_s
        while True:
            try:
                with open(self.log, errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError:
                lines = []
            if any(text in line and (also is None or also in line) for line in lines):
                return
            if self.server.poll() is not None or time.monotonic() > deadline or any(
                    p.poll() is not None for p in self.clients.values()):
                raise wr.RoadError(f"{failure} (murmur's log: {self.log})")
            time.sleep(0.1)

    def check_alive(self):
        for who, proc in self.clients.items():
            if proc.poll() is not None:
                raise wr.RoadError(f"Mumble's {who} ended (exit {proc.returncode})")

    def stop(self):
        for proc in list(self.clients.values()) + [self.server]:
            stop_process(proc)


def measure(procs, seconds):
    """{name: (cpu %, wake-ups/s, rss, peak rss, by thread)} over `seconds`,
    with the load average at the start and the end."""
    load_start = os.getloadavg()[0]
    first = {k: Sample(pid) for k, pid in procs.items()}
    time.sleep(seconds)
    last = {k: Sample(pid) for k, pid in procs.items()}
    load_end = os.getloadavg()[0]
    results = {}
    for k, pid in procs.items():
        cpu, wakes, by_tid = figures(first[k], last[k])
        rss, hwm = memory(pid)
        results[k] = (cpu, wakes, rss, hwm, by_tid)
    some = next(iter(procs))
    return results, last[some].at - first[some].at, load_start, load_end


def print_threads(results, names, stacks, top):
    for k in names:
        by_tid = results[k][4]
        busiest = sorted(((v[1], tid) for tid, v in by_tid.items() if v[1] >= 0.5 or v[2] >= 0.05),
                         reverse=True)[:top]
        print(f"  {k}'s threads that woke most (wake-ups/s, % of a core):" + ("" if busiest else " none"))
        for v, tid in busiest:
            name, _, tcpu = by_tid[tid]
            where = f"  {describe(stacks.get(tid, []))}" if k == "bob" and stacks else ""
            print(f"    {tid:>7} {name:<16} {v:7.1f}/s {tcpu:5.2f} %{where}")


def run_zorvex(build, tmp, seconds, settle, top, with_stacks, pulse, pin, zorvex=None, subject="zorvex"):
    """One idle measurement of zorvex's pair (the build's program, or
    `zorvex`): {alice, bob, daemon: (cpu, wake-ups)}, printed as it goes."""
    road = None
    try:
        road = IdleRoad(build, tmp, pulse, pin, zorvex)
        road.dumps = wr.tells_widgets(road.zorvex)
        os.makedirs(os.path.join(road.out, "shots"), exist_ok=True)
        road.display = wr.Display(road.tmp, True)
        road.prepare_phrases()
        road.start_service()
        for who in wr.PEOPLE:
            road.start_client(who)
        road.start_baseline()
        road.wait_windows()
        if not road.step_enter():
            raise wr.RoadError("the meeting windows did not open")
        # Widget dumps (SIGUSR1) are not asked for from here on.
        time.sleep(settle)
        road.check_alive()
        procs = {"alice": road.clients["alice"].proc.pid, "bob": road.clients["bob"].proc.pid,
                 "minimal Qt window": road.baseline.pid}
        if pulse is not None:
            procs["PulseAudio daemon"] = pulse.proc.pid
        results, took, load_start, load_end = measure(procs, seconds)
        road.check_alive()
        print(f"{subject} idle in room {wr.ROOM} for {took:.1f} s after {settle} s of settling, "
              f"{'PulseAudio null sink' if pulse else 'file sound devices'} "
              f"(load {load_start:.1f} at the start, {load_end:.1f} at the end):")
        base_cpu, base_wakes = results["minimal Qt window"][:2]
        for k, (cpu, wakes, rss, hwm, _) in results.items():
            line = (f"  {k:<18} {cpu:6.2f} % of a core, {wakes:7.1f} wake-ups/s, resident {rss / 2**20:5.0f} MiB "
                    f"(peak {hwm / 2**20:.0f} MiB)")
            if k in ("alice", "bob"):
                line += (f"; {cpu / base_cpu:.1f}x the minimal window's CPU" if base_cpu > 0 else
                         "; the minimal window used no CPU")
                if cpu >= GOALS["cpu_percent"] or rss / 2**20 >= GOALS["rss_mb"]:
                    line += f" (goal: under {GOALS['cpu_percent']} % and {GOALS['rss_mb']} MB)"
            print(line)
        stacks = thread_stacks(procs["bob"]) if with_stacks else {}
        print_threads(results, ("alice", "bob"), stacks, top)
        print(f"  minimal Qt window: {base_wakes:.1f} wake-ups/s", flush=True)
        return {k: v[:2] for k, v in results.items()}
    finally:
        if road is not None:
            road.stop_all()


def run_mumble(tmp, seconds, settle, top, pulse, pin):
    """One idle measurement of Mumble's pair, as run_zorvex."""
    display = pair = None
    try:
        display = wr.Display(tmp, True)
        pair = MumblePair(tmp, display, pulse, pin)
        pair.start()
        time.sleep(settle)
        pair.check_alive()
        procs = {who: proc.pid for who, proc in pair.clients.items()}
        procs["PulseAudio daemon"] = pulse.proc.pid
        results, took, load_start, load_end = measure(procs, seconds)
        pair.check_alive()
        print(f"Mumble idle in murmur's root channel for {took:.1f} s after {settle} s of settling, PulseAudio null "
              f"sink (load {load_start:.1f} at the start, {load_end:.1f} at the end):")
        for k, (cpu, wakes, rss, hwm, _) in results.items():
            print(f"  {k:<18} {cpu:6.2f} % of a core, {wakes:7.1f} wake-ups/s, resident {rss / 2**20:5.0f} MiB "
                  f"(peak {hwm / 2**20:.0f} MiB)")
        print_threads(results, ("alice", "bob"), {}, top)
        return {k: v[:2] for k, v in results.items()}
    finally:
        if pair is not None:
            pair.stop()
        if display is not None:
            display.stop()


def median(values):
    values = sorted(values)
    n = len(values)
    return (values[n // 2] + values[(n - 1) // 2]) / 2 if values else float("nan")


def summary(figures_of):
    """The medians over every run of each subject: per client (alice's and
    bob's figures together) CPU and wake-ups, and the daemon's CPU."""
    print(f"Medians over {max(len(v) for v in figures_of.values())} runs (per client; the daemon while that pair ran):")
    rows = {}
    for subject, runs in figures_of.items():
        if not runs:
            continue
        cpu = median([r[w][0] for r in runs for w in wr.PEOPLE])
        wakes = median([r[w][1] for r in runs for w in wr.PEOPLE])
        daemon = median([r["PulseAudio daemon"][0] for r in runs if "PulseAudio daemon" in r])
        rows[subject] = (cpu, wakes, daemon)
        spread = (f"{min(r[w][0] for r in runs for w in wr.PEOPLE):.2f}-"
                  f"{max(r[w][0] for r in runs for w in wr.PEOPLE):.2f} %, "
                  f"{min(r[w][1] for r in runs for w in wr.PEOPLE):.0f}-"
                  f"{max(r[w][1] for r in runs for w in wr.PEOPLE):.0f}/s")
        line = f"  {subject:<15} {cpu:6.2f} % of a core, {wakes:7.1f} wake-ups/s per client ({spread})"
        if daemon == daemon:
            line += f"; daemon {daemon:.2f} %"
        print(line)
    for subject in (s for s in rows if s != "Mumble"):
        if "Mumble" in rows and rows["Mumble"][0] > 0 and rows["Mumble"][1] > 0:
            z, m = rows[subject], rows["Mumble"]
            print(f"  {subject} against Mumble: {z[0] / m[0]:.2f}x its CPU, {z[1] / m[1]:.2f}x its wake-ups"
                  + (f", {z[2] / m[2]:.2f}x its daemon CPU" if m[2] > 0 else ""))


def run(build, seconds, settle, top, with_stacks, sound, runs, cpus, peer, before):
    tmp = tempfile.mkdtemp(prefix="zorvex-idle-")
    pulse = None
    pin = ["taskset", "-c", cpus] if cpus else []
    try:
        zorvex = os.path.join(build, "app/shell/zorvex")
        for program in (os.path.join(build, "tools/meeting_server/zorvex_meeting_server"), zorvex,
                        os.path.join(build, "bench", "shell_minimal_window")) + ((before,) if before else ()):
            if not os.access(program, os.X_OK):
                print(f"{program} is not built.")
                return 1
        if sound == "pulse":
            pulse = PulseNull(tmp, pin)
            if peer and mumble_missing():
                print(f"Mumble is not installed ({', '.join(mumble_missing())} missing): the peer's figures are "
                      "left out. Install it with: apt-get install mumble mumble-server")
                peer = False
        if cpus:
            print(f"Everything measured runs on CPUs {cpus} (taskset).")
        subjects = ["zorvex"] + (["Mumble"] if peer else []) + (["zorvex (before)"] if before else [])
        figures_of = {s: [] for s in subjects}
        for index in range(runs):
            # Each run starts with another subject: none is always first.
            order = subjects[index % len(subjects):] + subjects[:index % len(subjects)]
            for subject in order:
                folder = os.path.join(tmp, f"run{index}-{subject}")
                os.makedirs(folder)
                if len(subjects) > 1 or runs > 1:
                    print(f"-- run {index + 1} of {runs}: {subject}", flush=True)
                if subject == "Mumble":
                    figures_of[subject].append(run_mumble(folder, seconds, settle, top, pulse, pin))
                else:
                    figures_of[subject].append(run_zorvex(
                        build, folder, seconds, settle, top, with_stacks and index == runs - 1, pulse, pin,
                        before if subject != "zorvex" else None, subject))
        if len(subjects) > 1 or runs > 1:
            summary(figures_of)
        return 0
    except (wr.RoadError, subprocess.SubprocessError) as e:
        print(f"The idle figures failed because {e}.")
        return 1
    finally:
        if pulse is not None:
            pulse.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def default_cpus():
    """The last two CPUs this script may run on (both subjects share them)."""
    allowed = sorted(os.sched_getaffinity(0))
    return ",".join(str(c) for c in allowed[-2:]) if len(allowed) > 2 and shutil.which("taskset") else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder (zorvex, the meeting service, bench/shell_minimal_window)")
    parser.add_argument("--seconds", type=int, default=20, help="the measured idle seconds (default 20)")
    parser.add_argument("--settle", type=int, default=5,
                        help="seconds between both meeting windows showing and the measurement (default 5)")
    parser.add_argument("--threads", type=int, default=12, help="how many of the busiest threads to list")
    parser.add_argument("--stacks", action="store_true",
                        help="name where bob's busiest threads wait (their stacks, read with gdb at the end)")
    parser.add_argument("--sound", choices=("file", "pulse"), default="file",
                        help="the programs' sound devices: the file devices of the run command (default), or "
                             "PortAudio to a private PulseAudio daemon's null sink")
    parser.add_argument("--runs", type=int, default=None,
                        help="measurements of each subject, alternated (default 5 with --sound pulse, else 1)")
    parser.add_argument("--cpus", default=None,
                        help="the CPUs everything measured is pinned to, as taskset -c takes them (default: the "
                             "last two this script may use; '' for none)")
    parser.add_argument("--no-peer", action="store_true", help="with --sound pulse, leave Mumble out")
    parser.add_argument("--before", metavar="PROGRAM",
                        help="another zorvex program (say, a copy from before a change) measured in the same runs "
                             "as a third subject, with the build's service")
    a = parser.parse_args()
    if a.seconds < 1:
        parser.error("--seconds must be at least 1")
    runs = a.runs if a.runs is not None else (5 if a.sound == "pulse" else 1)
    if runs < 1:
        parser.error("--runs must be at least 1")
    cpus = default_cpus() if a.cpus is None else a.cpus

    def on_signal(number, _):
        raise KeyboardInterrupt(number)

    signal.signal(signal.SIGTERM, on_signal)
    try:
        return run(a.build, a.seconds, a.settle, a.threads, a.stacks, a.sound, runs, cpus,
                   a.sound == "pulse" and not a.no_peer, a.before)
    except KeyboardInterrupt:
        print("Interrupted; everything started is stopped.")
        return 130


if __name__ == "__main__":
    sys.exit(main())
