#!/usr/bin/env python3
"""The session layer's figures in one run, with their ratios to the baselines.

Runs, one after the other on the same machine: bench_echo (session echo in
one process and across processes, raw TCP batched and one send() per
message, the threading-model emulation), bench_connect (CreateSession3 to
event 4097 warm, raw connect plus request/ack), and zorvex_session_client
against zorvex_session_echo over TCP, UDP and KCP; then prints the figures
and the ratios the session layer is held to:

  round trip p50, session / emulation         at most 1.3
  16 in flight, session / emulation (msg/s)   at least 0.7
(the "+ack" columns are the emulation that also acknowledges every third
message as a type-0 TCP session must: how much of the gap that rule explains)
(the session echo in one process against the emulation with one socket
thread and one working thread for both ends, the session echo across
processes against the emulation with threads of its own per end)
  CreateSession3 warm / raw connect + ack     at most 5

usage: bench/session_figures.py BUILD_DIR [--min-time SECONDS] [--repetitions N] [--cpus LIST]

The machine may be shared: each benchmark runs N times (default 5) with the
runs of all benchmarks interleaved at random, and each figure is the median;
--cpus pins every program, subject and baselines alike, to the same
processors.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

SIZES = [100, 1024, 16384, 61440]


def free_port(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_bench(binary, pattern, min_time, repetitions=1, cpus=None):
    # The figures go to a file: the programs under test write to stdout too.
    # With repetitions, the runs of the benchmarks are interleaved at random
    # and each figure is the median over the repetitions, so that a burst of
    # load from elsewhere on the machine moves one sample, not a figure.
    command = [binary, "--benchmark_filter=" + pattern, "--benchmark_min_time=%s" % min_time]
    if repetitions > 1:
        command += ["--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true"]
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command += ["--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        subprocess.run(pinned(command, cpus), check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            data = json.load(f)
    figures = {}
    for b in data["benchmarks"]:
        if repetitions > 1:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                figures[b["run_name"]] = b
        else:
            figures[b["name"]] = b
    return figures


def pinned(command, cpus):
    return (["taskset", "-c", cpus] + command) if cpus else command


def client_runs(build, cpus=None):
    echo = os.path.join(build, "tools", "zorvex_session_echo")
    client = os.path.join(build, "tools", "zorvex_session_client")
    folder = tempfile.mkdtemp(prefix="zorvex_figures_")
    tcp, udp = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
    env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(folder, "server"))
    server = subprocess.Popen(pinned([echo, "--tcp", str(tcp), "--udp", str(udp), "--app", "20"], cpus),
                              stdout=subprocess.PIPE, text=True, env=env)
    try:
        while "listening:" not in server.stdout.readline():
            pass
        rows = []
        env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(folder, "client"))
        for transport, port in (("tcp", tcp), ("udp", udp), ("kcp", udp)):
            for size in SIZES:
                # A plain UDP session sends each message as one datagram,
                # which the socket layer keeps below 1440 bytes.
                if transport == "udp" and size > 1024:
                    continue
                for window, count in ((1, 1000), (16, 10000)):
                    if transport != "tcp" and (size > 1024 or window == 1):
                        count //= 5
                    text = subprocess.run(pinned([client, "--transport", transport, "--port", str(port),
                                                  "--app", "20", "--size", str(size), "--window", str(window),
                                                  "--count", str(count), "--timeout-ms", "3000"], cpus),
                                          capture_output=True, text=True, env=env).stdout
                    rate = re.search(r"([0-9.]+) messages/s", text)
                    p50 = re.search(r"p50 ([0-9.]+) us, p99 ([0-9.]+) us", text)
                    lost = re.search(r"lost (\d+), differing (\d+)", text)
                    rows.append((transport, size, window, float(rate.group(1)) if rate else 0.0,
                                 float(p50.group(1)) if p50 else 0.0, float(p50.group(2)) if p50 else 0.0,
                                 lost.group(0) if lost else "no summary", "ok" if text.strip().endswith("ok") else "FAILED"))
        return rows
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--min-time", default="1")
    parser.add_argument("--repetitions", type=int, default=5,
                        help="runs of each benchmark, interleaved at random; figures are their medians")
    parser.add_argument("--cpus", default=None,
                        help="run every program on these processors (taskset list), subject and baselines alike")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench")
    with open("/proc/loadavg") as f:
        print("load average at start:", f.read().split()[:3])
    print("repetitions: %d, processors: %s" % (args.repetitions, args.cpus or "all"))

    echo = run_bench(os.path.join(bench, "bench_echo"),
                     "BM_SessionEcho/.*/security:0|BM_SessionRtt/.*/security:0|BM_RawTcp|BM_Emulated|BM_RemoteSession",
                     args.min_time, args.repetitions, args.cpus)
    connect = run_bench(os.path.join(bench, "bench_connect"), "BM_CreateSessionCached|BM_RawTcpRequestAck",
                        args.min_time, args.repetitions, args.cpus)

    def rate(name):
        b = echo.get(name)
        return b["items_per_second"] if b and "items_per_second" in b else float("nan")

    def pct(name, which):
        b = echo.get(name)
        return b[which] if b and which in b else float("nan")

    # The session echo in one process runs both ends on one socket thread and
    # one working thread: its floor is the emulation with shared threads.
    # Across processes each end has its own: the emulation with own threads.
    for which in ("p50_us", "p99_us"):
        print("\nround trip %s (us), one message at a time" % which[:3])
        print("%6s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s %7s %7s %7s" % (
            "size", "session", "emu 1proc", "+ack", "remote", "emu 2proc", "+ack", "raw/msg",
            "s/emu1", "s/+ack", "r/emu2", "r/+ack", "s/raw", "r/raw"))
        for size in SIZES:
            s = pct("BM_SessionRtt/size:%d/security:0/real_time" % size, which)
            es = pct("BM_EmulatedSharedRtt/size:%d/real_time" % size, which)
            esa = pct("BM_EmulatedSharedAckedRtt/size:%d/real_time" % size, which)
            r = pct("BM_RemoteSessionRtt/size:%d/real_time" % size, which)
            e = pct("BM_EmulatedRtt/size:%d/real_time" % size, which)
            ea = pct("BM_EmulatedAckedRtt/size:%d/real_time" % size, which)
            t = pct("BM_RawTcpPerMessageRtt/size:%d/real_time" % size, which)
            print("%6d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f" % (
                size, s, es, esa, r, e, ea, t, s / es, s / esa, r / e, r / ea, s / t, r / t))

    print("\n16 in flight (messages/s)")
    print("%6s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s %7s %7s %7s" % (
        "size", "session", "emu 1proc", "+ack", "remote", "emu 2proc", "+ack", "raw/msg", "raw batch",
        "s/emu1", "s/+ack", "r/emu2", "r/+ack", "s/raw", "r/raw"))
    for size in SIZES:
        s = rate("BM_SessionEcho/size:%d/security:0/real_time" % size)
        es = rate("BM_EmulatedSharedEcho/size:%d/real_time" % size)
        esa = rate("BM_EmulatedSharedAckedEcho/size:%d/real_time" % size)
        r = rate("BM_RemoteSessionEcho/size:%d/real_time" % size)
        e = rate("BM_EmulatedEcho/size:%d/real_time" % size)
        ea = rate("BM_EmulatedAckedEcho/size:%d/real_time" % size)
        t = rate("BM_RawTcpPerMessageEcho/size:%d/real_time" % size)
        b = rate("BM_RawTcpEcho/size:%d/real_time" % size)
        print("%6d %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f" % (
            size, s, es, esa, r, e, ea, t, b, s / es, s / esa, r / e, r / ea, s / t, r / t))

    warm = connect["BM_CreateSessionCached/iterations:200/real_time"]
    raw = connect["BM_RawTcpRequestAck/real_time"]
    print("\nCreateSession3 -> 4097 warm: p50 %.1f us (mean %.1f); raw connect + request/ack: p50 %.1f us "
          "(mean %.1f); p50 ratio %.2f" % (warm["p50_us"], warm["real_time"], raw["p50_us"], raw["real_time"],
                                           warm["p50_us"] / raw["p50_us"]))

    print("\nzorvex_session_client against zorvex_session_echo (separate processes)")
    print("%5s %8s %7s %12s %10s %10s  %s" % ("link", "size", "window", "messages/s", "p50 us", "p99 us", "result"))
    for transport, size, window, msgs, q50, q99, lost, ok in client_runs(args.build, args.cpus):
        print("%5s %8d %7d %12.0f %10.1f %10.1f  %s, %s" % (transport, size, window, msgs, q50, q99, lost, ok))
    with open("/proc/loadavg") as f:
        print("\nload average at end:", f.read().split()[:3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
