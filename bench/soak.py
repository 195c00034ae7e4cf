#!/usr/bin/env python3
"""A long mixed run against one server: ordinary requests beside hostile clients.

    bench/soak.py --exe build-bench/bin/quorvel --library DIR [--minutes 30] [--every 5] [--out FILE]

Beside a steady stream of ordinary requests (a page, the track list, a range of a
track; their latency is the figure), hostile loops run the whole time: clients that
send half a head and leave (some resetting), requests that start tools (quality and
cover reports), heads of megabytes left unfinished, trickling heads, streams never
read, drops of the same bytes again and again, and track-list requests that leave
while they wait. Every loop is bounded in time and paced; all load goes to 127.0.0.1.
Every `--every` minutes (and at the end) one line reports the server's resident
memory, threads and descriptors and the ordinary requests' p99 over that stretch.
The run passes when the server is alive at the end, the p99 of every stretch is at
most 20 ms, and memory, threads and descriptors end level with the first report.
"""

import argparse
import os
import random
import socket
import statistics
import sys
import tempfile
import threading
import time
import urllib.parse

from processes import status_value
from run_bench import Quorvel, publish, say

MiB = 1 << 20
P99_TARGET = 0.020
# Level: the last report within this much of the first (after the warm-up).
RSS_SLACK_KIB = 64 * 1024
THREAD_SLACK = 32
FD_SLACK = 64


def status_of(pid):
    return (status_value(pid, "VmRSS"), status_value(pid, "Threads"),
            len(os.listdir("/proc/%d/fd" % pid)))


def exchange(port, data, timeout=10.0):
    with socket.create_connection(("127.0.0.1", port), timeout) as s:
        s.sendall(data)
        received = bytearray()
        while True:
            piece = s.recv(65536)
            if not piece:
                return bytes(received)
            received += piece


def get(path, extra=b""):
    return b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (path.encode(), extra)


class Soak:
    def __init__(self, port, tracks, stop):
        self.port = port
        self.tracks = tracks
        self.stop = stop
        self.lock = threading.Lock()
        self.latencies = []
        self.failures = 0
        self.counts = {}

    def count(self, name):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + 1

    def paced(self, pause, body):
        """Runs body again and again until the stop, `pause` seconds apart."""
        def loop():
            while not self.stop.is_set():
                try:
                    body()
                except OSError as error:
                    self.count("%s ended by %s" % (body.__name__, type(error).__name__))
                self.stop.wait(pause)
        thread = threading.Thread(target=loop, daemon=True)
        thread.start()
        return thread

    # ordinary requests, timed
    def ordinary(self):
        track = random.choice(self.tracks)
        for request in (get("/base.html"), get("/api/simulation/tracks"),
                        get("/api/simulation/media?path=" + track, b"Range: bytes=0-65535\r\n")):
            started = time.perf_counter()
            try:
                answer = exchange(self.port, request)
                ok = answer.startswith(b"HTTP/1.1 200") or answer.startswith(b"HTTP/1.1 206")
            except OSError:
                ok = False
            elapsed = time.perf_counter() - started
            with self.lock:
                self.latencies.append(elapsed if ok else 10.0)
                if not ok:
                    self.failures += 1

    # hostile loops
    def half_heads(self):
        for i in range(20):
            s = socket.create_connection(("127.0.0.1", self.port), 5)
            s.send(b"GET /base.html HTTP/1.1\r\nHost: 127.0")
            if i % 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            s.close()
        self.count("half heads")

    def tools(self):
        track = random.choice(self.tracks)
        exchange(self.port, get("/api/simulation/quality?path=" + track), 30)
        exchange(self.port, get("/api/simulation/cover?path=" + track), 30)
        self.count("tool requests")

    def big_head(self):
        with socket.create_connection(("127.0.0.1", self.port), 10) as s:
            s.sendall(b"GET /base.html HTTP/1.1\r\nX-Filler: " + b"h" * (7 * MiB))
            self.stop.wait(2)
        self.count("big heads")

    def trickle(self):
        with socket.create_connection(("127.0.0.1", self.port), 10) as s:
            s.sendall(b"GET /base.html HTTP/1.1\r\nX-Drip: ")
            for _ in range(5):
                if self.stop.wait(1):
                    break
                s.sendall(b"a")
        self.count("trickles")

    def unread_stream(self):
        track = random.choice(self.tracks)
        with socket.create_connection(("127.0.0.1", self.port), 10) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(get("/api/simulation/media?path=" + track))
            self.stop.wait(3)
        self.count("unread streams")

    def redrop(self):
        body = b"the same bytes every time" * 100
        exchange(self.port, b"POST /api/simulation/drop?name=again.mp3 HTTP/1.1\r\n"
                            b"Host: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        self.count("drops")

    def leaving_waiter(self):
        with socket.create_connection(("127.0.0.1", self.port), 5) as s:
            s.sendall(get("/api/simulation/tracks?whole=1"))
            s.shutdown(socket.SHUT_WR)
        self.count("leaving waiters")

    def take(self):
        with self.lock:
            values, self.latencies = self.latencies, []
            failures, self.failures = self.failures, 0
        return values, failures


def p99(values):
    return statistics.quantiles(values, n=100)[98] if len(values) >= 100 else max(values, default=0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--every", type=float, default=5)
    parser.add_argument("--out")
    args = parser.parse_args()
    library = os.path.abspath(args.library)
    tracks = []
    for folder, _, names in os.walk(library):
        for name in names:
            if name.endswith(".mp3"):
                relative = os.path.relpath(os.path.join(folder, name), library)
                tracks.append(urllib.parse.quote(relative, safe=""))
    if not tracks:
        raise SystemExit("no MP3 files in " + library)
    lines = ["| minute | RSS MB | threads | descriptors | ordinary requests | p99 ms | failed |",
             "|---|---|---|---|---|---|---|"]
    with tempfile.TemporaryDirectory(prefix="quorvel-soak-") as temp:
        home, dist = os.path.join(temp, "home"), os.path.join(temp, "dist")
        os.makedirs(home)
        os.makedirs(dist)
        with open(os.path.join(dist, "base.html"), "w") as page:
            page.write("<!doctype html><title>Quorvel</title>\n")
        with Quorvel(os.path.abspath(args.exe), home, dist, library) as server:
            if not exchange(server.port, get("/api/simulation/tracks"), 600).startswith(b"HTTP/1.1 200"):
                raise SystemExit("the first track list failed")
            stop = threading.Event()
            soak = Soak(server.port, tracks, stop)
            loops = [soak.paced(0.005, soak.ordinary)]
            for pause, body in ((0.05, soak.half_heads), (0.02, soak.tools), (0.02, soak.tools),
                                (1.0, soak.big_head), (0.5, soak.trickle),
                                (0.5, soak.unread_stream), (0.2, soak.redrop),
                                (0.1, soak.leaving_waiter)):
                loops.append(soak.paced(pause, body))
            started = time.monotonic()
            reports = []
            alive = True
            deadline = started + args.minutes * 60
            while alive and time.monotonic() < deadline:
                stop.wait(min(args.every * 60, max(0, deadline - time.monotonic())))
                alive = server.process.poll() is None
                values, failures = soak.take()
                minute = (time.monotonic() - started) / 60
                if not alive:
                    lines.append("| %.1f | the server ended (status %s) | | | | | |"
                                 % (minute, server.process.returncode))
                    break
                rss, threads, fds = status_of(server.pid)
                reports.append((rss, threads, fds, p99(values)))
                lines.append("| %.1f | %.1f | %d | %d | %d | %.2f | %d |"
                             % (minute, rss / 1024, threads, fds, len(values), p99(values) * 1000,
                                failures))
                say(lines[-1])
            stop.set()
            for loop in loops:
                loop.join(30)
    met = alive and reports and all(r[3] <= P99_TARGET for r in reports) and \
        reports[-1][0] <= reports[0][0] + RSS_SLACK_KIB and \
        reports[-1][1] <= reports[0][1] + THREAD_SLACK and reports[-1][2] <= reports[0][2] + FD_SLACK
    lines.append("")
    lines.append("Hostile loops run: " + ", ".join("%s %d" % item for item in sorted(soak.counts.items())))
    lines.append("Met (alive, every p99 <= 20 ms, RSS/threads/descriptors level): %s"
                 % ("yes" if met else "NO"))
    table = "\n".join(lines)
    publish(table, args.out)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
