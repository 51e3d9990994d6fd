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
(the session echo in one process against the emulation with one socket
thread and one working thread for both ends, the session echo across
processes against the emulation with threads of its own per end)
  CreateSession3 warm / raw connect + ack     at most 5

usage: bench/session_figures.py BUILD_DIR [--min-time SECONDS]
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


def run_bench(binary, pattern, min_time):
    # The figures go to a file: the programs under test write to stdout too.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json", "--benchmark_min_time=%s" % min_time],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            data = json.load(f)
    return {b["name"]: b for b in data["benchmarks"]}


def client_runs(build):
    echo = os.path.join(build, "tools", "zorvex_session_echo")
    client = os.path.join(build, "tools", "zorvex_session_client")
    folder = tempfile.mkdtemp(prefix="zorvex_figures_")
    tcp, udp = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
    env = dict(os.environ, ZORVEX_DATA_DIR=os.path.join(folder, "server"))
    server = subprocess.Popen([echo, "--tcp", str(tcp), "--udp", str(udp), "--app", "20"],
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
                    text = subprocess.run([client, "--transport", transport, "--port", str(port), "--app", "20",
                                           "--size", str(size), "--window", str(window), "--count", str(count),
                                           "--timeout-ms", "3000"],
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
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench")
    with open("/proc/loadavg") as f:
        print("load average at start:", f.read().split()[:3])

    echo = run_bench(os.path.join(bench, "bench_echo"),
                     "BM_SessionEcho/.*/security:0|BM_SessionRtt/.*/security:0|BM_RawTcp|BM_Emulated|BM_RemoteSession",
                     args.min_time)
    connect = run_bench(os.path.join(bench, "bench_connect"), "BM_CreateSessionCached|BM_RawTcpRequestAck",
                        args.min_time)

    def rate(name):
        b = echo.get(name)
        return b["items_per_second"] if b and "items_per_second" in b else float("nan")

    def p50(name):
        b = echo.get(name)
        return b["p50_us"] if b and "p50_us" in b else float("nan")

    # The session echo in one process runs both ends on one socket thread and
    # one working thread: its floor is the emulation with shared threads.
    # Across processes each end has its own: the emulation with own threads.
    print("\nround trip p50 (us), one message at a time")
    print("%6s %9s %9s %9s %9s %9s %9s %7s %7s %7s" % (
        "size", "session", "emu 1proc", "remote", "emu 2proc", "raw/msg", "p99 sess",
        "s/emu1", "r/emu2", "s/raw"))
    for size in SIZES:
        s = p50("BM_SessionRtt/size:%d/security:0/real_time" % size)
        es = p50("BM_EmulatedSharedRtt/size:%d/real_time" % size)
        r = p50("BM_RemoteSessionRtt/size:%d/real_time" % size)
        e = p50("BM_EmulatedRtt/size:%d/real_time" % size)
        t = p50("BM_RawTcpPerMessageRtt/size:%d/real_time" % size)
        p99 = echo.get("BM_SessionRtt/size:%d/security:0/real_time" % size, {}).get("p99_us", float("nan"))
        print("%6d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %7.2f" % (
            size, s, es, r, e, t, p99, s / es, r / e, s / t))

    print("\n16 in flight (messages/s)")
    print("%6s %9s %9s %9s %9s %9s %9s %7s %7s %7s" % (
        "size", "session", "emu 1proc", "remote", "emu 2proc", "raw/msg", "raw batch",
        "s/emu1", "r/emu2", "s/raw"))
    for size in SIZES:
        s = rate("BM_SessionEcho/size:%d/security:0/real_time" % size)
        es = rate("BM_EmulatedSharedEcho/size:%d/real_time" % size)
        r = rate("BM_RemoteSessionEcho/size:%d/real_time" % size)
        e = rate("BM_EmulatedEcho/size:%d/real_time" % size)
        t = rate("BM_RawTcpPerMessageEcho/size:%d/real_time" % size)
        b = rate("BM_RawTcpEcho/size:%d/real_time" % size)
        print("%6d %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %7.2f %7.2f %7.2f" % (
            size, s, es, r, e, t, b, s / es, r / e, s / t))

    warm = connect["BM_CreateSessionCached/iterations:200/real_time"]
    raw = connect["BM_RawTcpRequestAck/real_time"]
    print("\nCreateSession3 -> 4097 warm: p50 %.1f us (mean %.1f); raw connect + request/ack: p50 %.1f us "
          "(mean %.1f); p50 ratio %.2f" % (warm["p50_us"], warm["real_time"], raw["p50_us"], raw["real_time"],
                                           warm["p50_us"] / raw["p50_us"]))

    print("\nzorvex_session_client against zorvex_session_echo (separate processes)")
    print("%5s %8s %7s %12s %10s %10s  %s" % ("link", "size", "window", "messages/s", "p50 us", "p99 us", "result"))
    for transport, size, window, msgs, q50, q99, lost, ok in client_runs(args.build):
        print("%5s %8d %7d %12.0f %10.1f %10.1f  %s, %s" % (transport, size, window, msgs, q50, q99, lost, ok))
    with open("/proc/loadavg") as f:
        print("\nload average at end:", f.read().split()[:3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
