#!/usr/bin/env python3
"""What a link costs a person who clicks it while zorvex already runs: the
whole later start, from fork and exec to its exit once the running
instance has taken the link over the local socket, for the program the
desktop entry starts (`zorvex-launch LINK`) and for the client itself
(`zorvex LINK`), against baselines measured in the same run, in turns:

  /bin/true                      the floor of starting any process here;
  a program that does nothing    linked to exactly the shared libraries
                                 zorvex names (compiled here with cc),
                                 the cost of loading those libraries and
                                 theirs;
  zorvex --version               the program itself, up to its first work;
  zorvex LINK, LD_BIND_NOW=1     the hand-over with every symbol bound at
                                 load, which tells what lazy binding saves.

The running instance is the same build, started on Qt's offscreen platform
in a private home (no display needed); every hand-over must end with exit
status 0 and the program's "handed the link" line.

  python3 bench/handover_figures.py BUILD [--runs N] [--pause-ms N] [--before EXE]

--before EXE adds the hand-over of another build's client (`EXE LINK`),
e.g. one from before a change. Each figure: median, 10th and 90th
percentile and fastest over N runs (default 40), wall time, and the CPU
time (user and system) of the median run's process. Its homes go to a
temporary folder, removed at the end.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

LINK = "zorvex://roomID(1001)nickName(Ann)svrAddress(127.0.0.1)svrPort(9)"


def needed_libraries(exe):
    """The DT_NEEDED entries of `exe`, in order."""
    out = subprocess.run(["readelf", "-d", exe], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        if "(NEEDED)" in line and "[" in line:
            names.append(line[line.index("[") + 1:line.rindex("]")])
    return names


def loaded_libraries(exe):
    """How many shared objects `exe` loads, its libraries' own included."""
    out = subprocess.run(["ldd", exe], check=True, capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if ".so" in line and "linux-vdso" not in line)


def same_libraries_program(exe, place):
    """A program whose main returns 0 at once, linked to the libraries
    `exe` needs (none dropped as unused), so that loading and relocating
    them and their start-up code are all it does."""
    source = os.path.join(place, "nothing.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    out = os.path.join(place, "nothing-with-the-same-libraries")
    libraries = [f"-l:{name}" for name in needed_libraries(exe) if not name.startswith("ld-linux")]
    compiler = shutil.which("cc") or shutil.which("clang") or "gcc"
    subprocess.run([compiler, "-O2", "-o", out, source, "-Wl,--no-as-needed", *libraries], check=True)
    return out


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def timed(argv, env, place):
    """Milliseconds from fork to the child's exit, its CPU milliseconds,
    exit status and output."""
    out_path = os.path.join(place, "out.txt")
    with open(out_path, "w") as out:
        start = time.perf_counter()
        child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        took = (time.perf_counter() - start) * 1000
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped above
    with open(out_path, errors="replace") as f:
        said = f.read()
    return took, (usage.ru_utime + usage.ru_stime) * 1000, child.returncode, said


def wait_for_line(path, text, limit_s, process):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        with open(path, errors="replace") as f:
            if text in f.read():
                return True
        if process.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--pause-ms", type=int, default=150,
                        help="between two starts, so the instance has handled the last link")
    parser.add_argument("--before", help="another build's zorvex, whose hand-over is timed too")
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "app", "shell", "zorvex")
    launcher = os.path.join(os.path.abspath(args.build), "app", "shell", "zorvex-launch")
    for program in [exe, launcher] + ([args.before] if args.before else []):
        if not os.access(program, os.X_OK):
            sys.exit(f"no program at {program}")
    place = tempfile.mkdtemp(prefix="zvhandover-figures-")
    instance = None
    try:
        for sub in ("home", "runtime", "config", "share", "data"):
            os.makedirs(os.path.join(place, sub))
        os.chmod(os.path.join(place, "runtime"), 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_BIND_NOW")}
        env.update({"HOME": os.path.join(place, "home"), "XDG_RUNTIME_DIR": os.path.join(place, "runtime"),
                    "XDG_CONFIG_HOME": os.path.join(place, "config"), "XDG_DATA_HOME": os.path.join(place, "share"),
                    "ZORVEX_DATA_DIR": os.path.join(place, "data"), "ZORVEX_AUDIO_BACKEND": "file",
                    "ZORVEX_SYNTHETIC_CAMERA": "1", "QT_QPA_PLATFORM": "offscreen"})
        log_path = os.path.join(place, "instance.log")
        with open(log_path, "w") as log:
            instance = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        if not wait_for_line(log_path, "zorvex: running", 60, instance):
            sys.exit("the instance did not start:\n" + open(log_path, errors="replace").read()[-3000:])

        nothing = same_libraries_program(exe, place)
        bind_now = dict(env, LD_BIND_NOW="1")
        variants = [
            ("/bin/true", ["/bin/true"], env, None),
            (f"nothing, zorvex's {loaded_libraries(nothing)} libraries", [nothing], env, None),
            ("zorvex --version", [exe, "--version"], env, "zorvex "),
            ("zorvex LINK (hand-over)", [exe, LINK], env, "handed the link"),
            ("zorvex LINK, LD_BIND_NOW=1", [exe, LINK], bind_now, "handed the link"),
            ("zorvex-launch LINK (hand-over)", [launcher, LINK], env, "handed the link"),
        ]
        if args.before:
            variants.append(("--before's zorvex LINK", [args.before, LINK], env, "handed the link"))
        times = {name: [] for name, *_ in variants}
        cpu = {name: [] for name, *_ in variants}
        for argv_env in variants:  # one untimed warm-up each
            timed(argv_env[1], argv_env[2], place)
            time.sleep(args.pause_ms / 1000)
        for _ in range(args.runs):
            for name, argv, run_env, said in variants:
                took, cpu_ms, status, output = timed(argv, run_env, place)
                if status != 0 or (said is not None and said not in output):
                    sys.exit(f"{name}: exit {status}\n{output}")
                times[name].append(took)
                cpu[name].append(cpu_ms)
                if said == "handed the link":
                    time.sleep(args.pause_ms / 1000)
        print(f"{args.runs} runs each, in turns, one machine; milliseconds from fork to exit, and CPU")
        print(f"{'':34} {'median':>7} {'p10':>7} {'p90':>7} {'fastest':>7} {'CPU':>7}")
        for name, values in times.items():
            print(f"{name:34} {statistics.median(values):7.1f} {percentile(values, 10):7.1f} "
                  f"{percentile(values, 90):7.1f} {min(values):7.1f} {statistics.median(cpu[name]):7.1f}")
        for name in ("zorvex LINK (hand-over)", "zorvex-launch LINK (hand-over)"):
            handed = statistics.median(times[name])
            print(f"{name}: +{handed - statistics.median(times[variants[1][0]]):.1f} ms over the same libraries "
                  f"doing nothing, +{handed - statistics.median(times['/bin/true']):.1f} ms over /bin/true")
    finally:
        if instance is not None and instance.poll() is None:
            instance.send_signal(signal.SIGTERM)
            try:
                instance.wait(30)
            except subprocess.TimeoutExpired:
                instance.kill()
                instance.wait()
        shutil.rmtree(place, ignore_errors=True)


if __name__ == "__main__":
    main()
