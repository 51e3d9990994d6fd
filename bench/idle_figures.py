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

Per program: CPU (user and system time over the measured seconds, as a
percentage of one core), wake-ups a second (the voluntary context switches of
all its threads: each is a thread that went to sleep and was woken again),
the resident set at the end and its peak. Then the threads that woke most
(by thread id and name, each with its own share of a core; with --stacks,
with the functions they wait in, read with gdb). The goal for each client: under 2 % of a core and 150 MB.

  python3 bench/idle_figures.py BUILD [--seconds N] [--settle N] [--threads N] [--stacks] [--sound file|pulse]

Exits 0 when both clients were measured. Its files go to a temporary folder,
removed at the end.
"""

import argparse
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

    def __init__(self, tmp):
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
            ["pulseaudio", "-n", "-F", os.path.join(self.dir, "server.pa"), "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "--log-target=file:" + os.path.join(self.dir, "log")]),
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


class IdleRoad(wr.WindowedRoad):
    """The windowed road's service and programs, without its steps; the
    microphones are silent and nobody asks to speak."""

    def __init__(self, build, tmp, sound="file"):
        super().__init__(build, os.path.join(tmp, "out"), 20, drive=False, private=True)
        self.minimal = os.path.join(self.build, "bench", "shell_minimal_window")
        self.baseline = None
        self.pulse = PulseNull(tmp) if sound == "pulse" else None

    def start(self, args, log, env):
        # The programs (not the service) go through the sound server.
        if self.pulse is not None and env is not None and "ZORVEX_AUDIO_BACKEND" in env:
            env = self.pulse.client_env(env)
        return super().start(args, log, env)

    def prepare_phrases(self):
        for who in wr.PEOPLE:
            mr.write_wav(self.mic_file(who), [0] * mr.RATE)

    def start_baseline(self):
        env = dict(os.environ, DISPLAY=self.display.name)
        env.pop("QT_QPA_PLATFORM", None)
        self.baseline = self.start([self.minimal], os.path.join(self.out, "minimal.log"), env)

    def stop_all(self):
        if self.baseline is not None and self.baseline.poll() is None:
            self.baseline.terminate()
            try:
                self.baseline.wait(15)
            except subprocess.TimeoutExpired:
                self.baseline.kill()
                self.baseline.wait()
        super().stop_all()
        if self.pulse is not None:
            self.pulse.stop()


def run(build, seconds, settle, top, with_stacks, sound):
    tmp = tempfile.mkdtemp(prefix="zorvex-idle-")
    road = None
    try:
        road = IdleRoad(build, tmp, sound)
        for program in (road.server, road.zorvex, road.minimal):
            if not os.access(program, os.X_OK):
                print(f"{program} is not built.")
                return 1
        road.dumps = wr.tells_widgets(road.zorvex)
        os.makedirs(os.path.join(road.out, "shots"))
        road.display = wr.Display(road.tmp, True)
        road.prepare_phrases()
        road.start_service()
        for who in wr.PEOPLE:
            road.start_client(who)
        road.start_baseline()
        road.wait_windows()
        if not road.step_enter():
            print("The meeting windows did not open; nothing measured.")
            return 1
        # Widget dumps (SIGUSR1) are not asked for from here on.
        time.sleep(settle)
        road.check_alive()
        procs = {"alice": road.clients["alice"].proc.pid, "bob": road.clients["bob"].proc.pid,
                 "minimal Qt window": road.baseline.pid}
        if road.pulse is not None:
            procs["PulseAudio daemon"] = road.pulse.proc.pid
        load_start = os.getloadavg()[0]
        first = {k: Sample(pid) for k, pid in procs.items()}
        time.sleep(seconds)
        road.check_alive()
        last = {k: Sample(pid) for k, pid in procs.items()}
        load_end = os.getloadavg()[0]
        print(f"Idle in room {wr.ROOM} for {last['alice'].at - first['alice'].at:.1f} s after {settle} s of "
              f"settling, {'PulseAudio null sink' if road.pulse else 'file sound devices'} "
              f"(load {load_start:.1f} at the start, {load_end:.1f} at the end):")
        results = {}
        for k, pid in procs.items():
            cpu, wakes, by_tid = figures(first[k], last[k])
            rss, hwm = memory(pid)
            results[k] = (cpu, wakes, rss, hwm, by_tid)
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
        for k in ("alice", "bob"):
            by_tid = results[k][4]
            busiest = sorted(((v[1], tid) for tid, v in by_tid.items() if v[1] >= 0.5 or v[2] >= 0.05),
                             reverse=True)[:top]
            print(f"  {k}'s threads that woke most (wake-ups/s, % of a core):" + ("" if busiest else " none"))
            for v, tid in busiest:
                name, _, tcpu = by_tid[tid]
                where = f"  {describe(stacks.get(tid, []))}" if k == "bob" and stacks else ""
                print(f"    {tid:>7} {name:<16} {v:7.1f}/s {tcpu:5.2f} %{where}")
        print(f"  minimal Qt window: {base_wakes:.1f} wake-ups/s")
        return 0
    except wr.RoadError as e:
        print(f"The idle figures failed because {e}.")
        return 1
    finally:
        if road is not None:
            road.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)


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
    a = parser.parse_args()
    if a.seconds < 1:
        parser.error("--seconds must be at least 1")

    def on_signal(number, _):
        raise KeyboardInterrupt(number)

    signal.signal(signal.SIGTERM, on_signal)
    try:
        return run(a.build, a.seconds, a.settle, a.threads, a.stacks, a.sound)
    except KeyboardInterrupt:
        print("Interrupted; everything started is stopped.")
        return 130


if __name__ == "__main__":
    sys.exit(main())
