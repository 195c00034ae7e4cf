#!/usr/bin/env python3
"""What hostile local clients cost the server: memory during a large drop and during
many-field heads, and the latency of ordinary requests while thousands of clients
hold connections without finishing them.

    bench/hostile_bench.py --exe build-bench/bin/quorvel [--out results.md]

Every client goes to 127.0.0.1; every loop is bounded in count and time. The server
runs under a hard limit of 1,024 descriptors for the latency figure, as a desktop
session gives it.
"""

import argparse
import os
import resource
import socket
import statistics
import struct
import subprocess
import tempfile
import threading
import time
import urllib.parse

from processes import start_headless, status_value
from run_bench import Served, publish, say

MiB = 1 << 20
DROP_BYTES = 1536 * MiB
HEAD_BYTES = int(7.8 * 1000 * 1000)
HEADS_AT_ONCE = 16
DRIP_CLIENTS = 2000
IDLE_READERS = 2000
LATENCY_REQUESTS = 300
TCP_ESTABLISHED = 1


class Server(Served):
    """A fresh `quorvel --headless` with its own home, pages and music folder."""

    def __init__(self, exe, root, prefix=(), env_extra=None):
        self.root = root
        for folder in ("home", "pages", "music"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, "pages", "base.html"), "w") as page:
            page.write("<!doctype html><title>Quorvel</title>\n")
        env = dict(os.environ, HOME=os.path.join(root, "home"),
                   QUORVEL_DIST_DIR=os.path.join(root, "pages"),
                   QUORVEL_SIMULATION_DIR=os.path.join(root, "music"), QUORVEL_TOOLS="path")
        env.update(env_extra or {})
        env.pop("XDG_DATA_HOME", None)
        self.process, self.port = start_headless(exe, env, prefix)
        self.pid = self.process.pid

    def status(self, field):
        return status_value(self.pid, field)

    def reset_peak(self):
        """Starts the peak resident figure afresh from the current one."""
        with open("/proc/%d/clear_refs" % self.pid, "w") as refs:
            refs.write("5")



def request(port, text, timeout=30):
    """Sends the request bytes and reads the answer until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout) as s:
        s.sendall(text)
        received = bytearray()
        while True:
            piece = s.recv(1 << 16)
            if not piece:
                return bytes(received)
            received += piece


def timed_get(port, path):
    started = time.perf_counter()
    answer = request(port, b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path.encode(), 10)
    elapsed = time.perf_counter() - started
    if not answer.startswith(b"HTTP/1.1 200"):
        raise RuntimeError("an ordinary request failed: %r" % answer[:80])
    return elapsed


def settle(server, seconds=1.0):
    time.sleep(seconds)
    return server.status("VmRSS")


# ---------------------------------------------------------------- memory


def drop_memory(exe, root):
    """Peak resident memory above idle while one 1.5 GiB drop is received."""
    with Server(exe, os.path.join(root, "drop")) as server:
        timed_get(server.port, "/base.html")
        idle = settle(server)
        server.reset_peak()
        piece = os.urandom(MiB)
        with socket.create_connection(("127.0.0.1", server.port), 60) as s:
            s.sendall(b"POST /api/simulation/drop?name=big.flac HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      b"Content-Length: %d\r\n\r\n" % DROP_BYTES)
            for _ in range(DROP_BYTES // MiB):
                s.sendall(piece)
            answer = s.recv(4096)
        if not answer.startswith(b"HTTP/1.1 200"):
            raise RuntimeError("the drop failed: %r" % answer[:200])
        peak = server.status("VmHWM")
        stored = os.path.join(server.root, "home/.local/share/quorvel-player/dropped")
        for name in os.listdir(stored):
            os.unlink(os.path.join(stored, name))
        return (peak - idle) / 1024


def many_field_head():
    fields = []
    size = len("GET /api/audio/outputs HTTP/1.1\r\n")
    n = 0
    while size < HEAD_BYTES - 16:
        field = "f%d:\r\n" % n
        fields.append(field)
        size += len(field)
        n += 1
    return ("GET /api/audio/outputs HTTP/1.1\r\n" + "".join(fields) + "\r\n").encode(), n


def head_memory(exe, root):
    """Peak resident memory above idle while 16 heads of tiny fields arrive at once."""
    head, fields = many_field_head()
    with Server(exe, os.path.join(root, "heads")) as server:
        timed_get(server.port, "/base.html")
        idle = settle(server)
        server.reset_peak()
        answers = []
        barrier = threading.Barrier(HEADS_AT_ONCE)

        def send():
            barrier.wait()
            answers.append(request(server.port, head, 120))

        threads = [threading.Thread(target=send) for _ in range(HEADS_AT_ONCE)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(180)
        if len(answers) != HEADS_AT_ONCE or not all(a.startswith(b"HTTP/1.1 200") for a in answers):
            raise RuntimeError("a many-field head was not answered")
        return (server.status("VmHWM") - idle) / 1024, len(head) / 1e6, fields


def budget_memory(exe, root, clients=600, size=int(7.99 * 1000 * 1000)):
    """Peak resident memory above idle while `clients` connections each send a head of
    `size` bytes that never ends, and what stays once they have gone."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with Server(exe, os.path.join(root, "budget")) as server:
        timed_get(server.port, "/base.html")
        idle = settle(server)
        server.reset_peak()
        filler = b"h" * (1 << 20)
        closed = [0]
        lock = threading.Lock()
        held = []

        def send(count):
            for _ in range(count):
                s = socket.create_connection(("127.0.0.1", server.port), 30)
                s.settimeout(30)
                try:
                    s.sendall(b"GET /base.html HTTP/1.1\r\nX-Filler: ")
                    left = size - 40
                    while left > 0:
                        s.sendall(filler[:min(left, len(filler))])
                        left -= len(filler)
                except OSError:
                    pass  # closed by the server: counted below
                with lock:
                    held.append(s)

        threads = [threading.Thread(target=send, args=(clients // 20,)) for _ in range(20)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(600)
        time.sleep(1)
        for s in held:
            try:
                s.setblocking(False)
                if s.recv(1) == b"":
                    closed[0] += 1
            except BlockingIOError:
                pass
            except OSError:
                closed[0] += 1
        peak = server.status("VmHWM")
        served = timed_get(server.port, "/base.html")
        for s in held:
            s.close()
        after = settle(server, 3)
        return (peak - idle) / 1024, (after - idle) / 1024, closed[0], served


def waiting_crowd(exe, root, clients=21000):
    """Track-list requests by the thousand while a slow first scan runs: the most
    threads the server held, whether the scan succeeded, and the threads once the
    clients have gone."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    clients = min(clients, hard - 1000)  # room for this process's other descriptors
    folder = os.path.join(root, "crowd-wait")
    tools = os.path.join(folder, "tools")
    os.makedirs(tools, exist_ok=True)
    os.makedirs(os.path.join(folder, "music", "Act"), exist_ok=True)
    gate = os.path.join(folder, "go")
    for i in range(20):
        open(os.path.join(folder, "music", "Act", "%02d Song.mp3" % i), "w").close()
    probe = os.path.join(tools, "ffprobe")
    with open(probe, "w") as script:
        script.write("#!/bin/sh\nfor i in $(seq 1200); do [ -e '%s' ] && break; sleep 0.1; done\n"
                     "printf '{\"format\":{\"tags\":{\"title\":\"Tagged\"}}}'\n" % gate)
    os.chmod(probe, 0o755)
    env = {"PATH": tools + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    with Server(exe, folder, env_extra=env) as server:
        timed_get(server.port, "/base.html")
        rest = server.status("Threads")
        first = socket.create_connection(("127.0.0.1", server.port), 30)
        first.sendall(b"GET /api/simulation/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        time.sleep(0.5)
        most = 0
        crowd = []
        request_bytes = b"GET /api/simulation/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        for i in range(clients):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", server.port))
            except BlockingIOError:
                pass
            crowd.append(s)
            if i % 500 == 499:
                for c in crowd[-500:]:
                    try:
                        c.send(request_bytes)
                    except OSError:
                        pass
                most = max(most, server.status("Threads"))
        for _ in range(20):
            time.sleep(0.1)
            most = max(most, server.status("Threads"))
        for c in crowd:
            c.close()
        time.sleep(2)
        waiting_after = server.status("Threads")
        open(gate, "w").close()
        first.settimeout(120)
        answer = bytearray()
        while True:
            piece = first.recv(65536)
            if not piece:
                break
            answer += piece
        first.close()
        scanned = answer.startswith(b"HTTP/1.1 200") and b'"count":20' in bytes(answer)
        time.sleep(35)  # idle pool threads linger 30 s
        settled = server.status("Threads")
        return rest, most, waiting_after, settled, scanned, clients


def first_list(server):
    """The first track list's answer and the seconds it took."""
    started = time.perf_counter()
    answer = request(server.port, b"GET /api/simulation/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                     600)
    seconds = time.perf_counter() - started
    if not answer.startswith(b"HTTP/1.1 200"):
        raise RuntimeError("the list failed: %r" % answer[:100])
    return answer, seconds


def self_links(exe, root, links):
    """Seconds to the first track list of a folder holding `links` links to itself."""
    folder = os.path.join(root, "links-%d" % links)
    album = os.path.join(folder, "music", "Act", "Album")
    os.makedirs(album, exist_ok=True)
    for i in range(10):
        open(os.path.join(album, "%02d Song.mp3" % i), "w").close()
    for i in range(links):
        os.symlink(album, os.path.join(album, "self%d" % i))
    probe = os.path.join(folder, "tools", "ffprobe")
    os.makedirs(os.path.dirname(probe), exist_ok=True)
    with open(probe, "w") as script:
        script.write("#!/bin/sh\nprintf '{}'\n")
    os.chmod(probe, 0o755)
    env = {"PATH": os.path.dirname(probe) + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    with Server(exe, folder, env_extra=env) as server:
        return first_list(server)[1]


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", *args], check=True)


def hostile_library_memory(exe, root, kind):
    """Peak resident memory of the server over the first list and a cover request per
    track: 60 files with an embedded 16000 x 16000 PNG and six albums with such a
    folder picture (`bombs`), or 300 links to one file with 1 MB title, artist and
    album tags (`tags`). Uses the bundled tools beside the executable."""
    folder = os.path.join(root, kind)
    music = os.path.join(folder, "music")
    os.makedirs(music, exist_ok=True)
    work = os.path.join(folder, "work")
    os.makedirs(work, exist_ok=True)
    tone = os.path.join(work, "tone.flac")
    ff("-f", "lavfi", "-i", "sine=frequency=440:duration=5", tone)
    if kind == "bombs":
        bomb = os.path.join(work, "bomb.png")
        ff("-f", "lavfi", "-i", "color=c=blue:s=16000x16000", "-frames:v", "1", bomb)
        embedded = os.path.join(work, "embedded.flac")
        ff("-i", tone, "-i", bomb, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
           "-disposition:v", "attached_pic", embedded)
        for album in range(6):
            target = os.path.join(music, "Act", "Album %d" % album)
            os.makedirs(target, exist_ok=True)
            with open(bomb, "rb") as source, open(os.path.join(target, "cover.png"), "wb") as out:
                out.write(source.read())
            for track in range(10):
                with open(embedded, "rb") as source, \
                        open(os.path.join(target, "%02d Song.flac" % track), "wb") as out:
                    out.write(source.read())
    else:
        meta = os.path.join(work, "meta.txt")
        with open(meta, "w") as out:
            out.write(";FFMETADATA1\n")
            for key in ("title", "artist", "album"):
                out.write("%s=%s\n" % (key, "t" * MiB))
        tagged = os.path.join(work, "tagged.flac")
        ff("-i", tone, "-i", meta, "-map_metadata", "1", tagged)
        target = os.path.join(music, "Act", "Album")
        os.makedirs(target, exist_ok=True)
        for i in range(300):
            os.symlink(tagged, os.path.join(target, "%03d Song.flac" % i))
    env = {"QUORVEL_TOOLS": ""}  # the bundled tools, as installed
    with Server(exe, folder, env_extra=env) as server:
        idle = server.status("VmRSS")
        answer, seconds = first_list(server)
        covers = 0
        if kind == "bombs":
            for album in range(6):
                for track in (0, 1):
                    path = urllib.parse.quote("Act/Album %d/%02d Song.flac" % (album, track), safe="")
                    got = request(server.port, b"GET /api/simulation/cover?path=%s HTTP/1.1\r\n"
                                               b"Host: 127.0.0.1\r\n\r\n" % path.encode(), 120)
                    covers += got.startswith(b"HTTP/1.1 200")
        peak = server.status("VmHWM")
        return peak / 1024, idle / 1024, len(answer) / 1e6, seconds, covers


# ---------------------------------------------------------------- latency


def tcp_state(s):
    try:
        return s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
    except OSError:
        return 0


class HostileCrowd:
    """Clients that hold connections without finishing them, reconnecting whenever
    the server closes one: drips send part of a head and then a byte every 20 s;
    idle readers ask for a large track and never read the answer."""

    def __init__(self, port, drips, readers, target):
        self.port = port
        self.target = target
        self.kinds = ["drip"] * drips + ["reader"] * readers
        self.sockets = [None] * len(self.kinds)
        self.stop = threading.Event()
        self.reconnects = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def connect(self, i):
        s = socket.socket()
        s.setblocking(False)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        self.sockets[i] = (s, time.monotonic(), False)

    def start_request(self, i):
        s, since, _ = self.sockets[i]
        try:
            if self.kinds[i] == "drip":
                s.send(b"GET /base.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ")
            else:
                s.send(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % self.target.encode())
            self.sockets[i] = (s, time.monotonic(), True)
        except OSError:
            pass

    def run(self):
        for i in range(len(self.kinds)):
            if self.stop.is_set():
                return
            self.connect(i)
        while not self.stop.wait(0.5):
            now = time.monotonic()
            for i, (s, since, sent) in enumerate(self.sockets):
                state = tcp_state(s)
                if state == TCP_ESTABLISHED and not sent:
                    self.start_request(i)
                elif state == TCP_ESTABLISHED and self.kinds[i] == "drip" and now - since > 20:
                    try:
                        s.send(b"a")
                        self.sockets[i] = (s, now, True)
                    except OSError:
                        pass
                elif state != TCP_ESTABLISHED and (sent or now - since > 5):
                    s.close()
                    self.reconnects += 1
                    self.connect(i)

    def established(self):
        return sum(1 for s, _, _ in self.sockets if s is not None and tcp_state(s) == TCP_ESTABLISHED)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join(30)
        for entry in self.sockets:
            if entry is not None:
                entry[0].close()


def latencies(port, count):
    """Seconds per ordinary request; one not answered within 10 s counts as 10 s."""
    values = []
    for _ in range(count):
        try:
            values.append(timed_get(port, "/base.html"))
        except OSError:
            values.append(10.0)
        time.sleep(0.02)
    return values


def crowd_latency(exe, root):
    """Ordinary requests, idle and with the hostile crowd connected, under a hard limit
    of 1,024 descriptors."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the crowd's own sockets
    folder = os.path.join(root, "crowd")
    os.makedirs(os.path.join(folder, "music"), exist_ok=True)
    with open(os.path.join(folder, "music", "long.flac"), "wb") as track:
        track.truncate(512 * MiB)  # sparse: streaming it costs no disk
    with Server(exe, folder, prefix=("prlimit", "--nofile=1024:1024")) as server:
        latencies(server.port, 20)
        idle = latencies(server.port, LATENCY_REQUESTS)
        with HostileCrowd(server.port, DRIP_CLIENTS, IDLE_READERS,
                          "/api/simulation/media?path=long.flac") as crowd:
            time.sleep(15)  # every client has connected and sent what it sends
            held = server.status("FDSize")
            loaded = latencies(server.port, LATENCY_REQUESTS)
            connected = crowd.established()
            reconnects = crowd.reconnects
        return idle, loaded, connected, reconnects


def p99(values):
    return statistics.quantiles(values, n=100)[98]


def ms(value):
    return "%.2f ms" % (value * 1000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out")
    parser.add_argument("--only", default="drop,heads,budget,waiters,links,bombs,tags,crowd")
    args = parser.parse_args()
    only = set(args.only.split(","))
    rows = []
    with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
        if "drop" in only:
            say("hostile: one 1.5 GiB drop")
            peak = drop_memory(args.exe, root)
            rows.append(("Peak resident memory above idle during one 1.5 GiB drop",
                         "%.1f MB" % peak, "under 32 MB", peak < 32))
        if "heads" in only:
            say("hostile: 16 many-field heads at once")
            peak, size, fields = head_memory(args.exe, root)
            rows.append(("Peak resident memory above idle, %d heads of %.1f MB (%d fields each) at once"
                         % (HEADS_AT_ONCE, size, fields), "%.1f MB" % peak, "under 256 MB",
                         peak < 256))
        if "budget" in only:
            say("hostile: 600 unfinished heads of 7.99 MB")
            peak, after, closed, served = budget_memory(args.exe, root)
            rows.append(("Peak resident memory above idle, 600 unfinished heads of 7.99 MB"
                         " (%d closed by the server; an ordinary request meanwhile %s)"
                         % (closed, ms(served)), "%.1f MB" % peak, "at most 256 + 64 MB",
                         peak <= 320))
            rows.append(("Resident memory above idle once they have gone", "%.1f MB" % after,
                         "at most 64 MB", after <= 64))
        if "waiters" in only:
            say("hostile: 21,000 track-list requests during a slow first scan")
            rest, most, waiting, settled, scanned, sent = waiting_crowd(args.exe, root)
            rows.append(("Threads with %d track-list requests waiting for the first scan"
                         " (at rest %d; the bound 512 connections, +1 intake, +2 per core for"
                         " the scan)" % (sent, rest), "%d most" % most, "at most the bound",
                         most <= rest + 513 + 2 * os.cpu_count()))
            rows.append(("The scan under that crowd", "succeeded" if scanned else "FAILED",
                         "succeeds", scanned))
            rows.append(("Threads 2 s after the clients left / after the pool's 30 s linger",
                         "%d / %d" % (waiting, settled), "back to rest (+ one per core)",
                         settled <= rest + max(2, os.cpu_count())))
        if "links" in only:
            for links in (6, 10):
                say("hostile: a folder with %d links to itself" % links)
                seconds = self_links(args.exe, root, links)
                rows.append(("First track list, a folder with %d links to itself" % links,
                             "%.3f s" % seconds, "at most 1 s", seconds <= 1))
        for kind, label in (("bombs", "60 tracks with an embedded 16000 x 16000 PNG, six"
                                      " albums with such a cover.png, 12 cover requests"),
                            ("tags", "300 links to a file with 1 MB title, artist and album tags")):
            if kind in only:
                say("hostile: " + label)
                peak, idle, size, seconds, covers = hostile_library_memory(args.exe, root, kind)
                rows.append(("Server peak resident memory, %s (list %.2f MB in %.1f s%s)"
                             % (label, size, seconds,
                                ", %d covers offered" % covers if kind == "bombs" else ""),
                             "%.1f MB (idle %.1f MB)" % (peak, idle), "at most 150 MB", peak <= 150))
        if "crowd" in only:
            say("hostile: ordinary requests with %d drip and %d idle-reader clients"
                % (DRIP_CLIENTS, IDLE_READERS))
            idle, loaded, connected, reconnects = crowd_latency(args.exe, root)
            idle_median = statistics.median(idle)
            loaded_median = statistics.median(loaded)
            rows.append(("Ordinary request, idle: median / p99 / slowest", "%s / %s / %s"
                         % (ms(idle_median), ms(p99(idle)), ms(max(idle))), "", True))
            rows.append(("Ordinary request with the crowd connected (%d established, %d reconnects):"
                         " median / p99 / slowest" % (connected, reconnects),
                         "%s / %s / %s" % (ms(loaded_median), ms(p99(loaded)), ms(max(loaded))),
                         "median within 2 x idle, none over 1 s",
                         loaded_median <= 2 * idle_median and max(loaded) < 1))
    lines = ["| Figure | Measured | Target | Met |", "|---|---|---|---|"]
    for name, value, target, met in rows:
        lines.append("| %s | %s | %s | %s |" % (name, value, target, "yes" if met else "NO"))
    table = "\n".join(lines)
    publish(table, args.out)


if __name__ == "__main__":
    main()
