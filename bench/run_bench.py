#!/usr/bin/env python3
"""Quorvel against the programs a user would pick instead, side by side in one run.

    bench/run_bench.py --exe build-bench/bin/quorvel --benchmarks build-bench/bin/quorvel_benchmarks
                       --library DIR [--runs 5] [--out results.md] [--dist PAGES]

Each figure is taken after a warm-up, over --runs rounds in which both sides are
measured in turn, so load from elsewhere on the machine falls on both alike.
Absolute figures drift on a shared machine; the ratios are what the targets are
about. Every load goes to 127.0.0.1, and every loop is bounded in count and time.
"""

import argparse
import grp
import json
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from processes import start_headless, status_value

HERE = os.path.dirname(os.path.abspath(__file__))
MiB = 1 << 20
TRACKS = "/api/simulation/tracks"
# The pause between the latency figure's requests, idle and during the scan.
PACE = 0.005
# MPD's first database of the same 1,500 files (min / median / max, s), as
# reported where the bundled tools were asked for; MPD itself is not run.
MPD_REPORTED = (0.3, 0.35, 0.4)
PROBE_ARGS = ["-v", "error", "-show_entries",
              "format_tags:stream_tags:stream_disposition=attached_pic", "-of", "json"]


def say(text):
    print(text, file=sys.stderr, flush=True)


def spread(values):
    return min(values), statistics.median(values), max(values)


def publish(text, out=None):
    """A benchmark's table: on standard output, and into OUT when one is named."""
    print(text)
    if out:
        with open(out, "w") as f:
            f.write(text + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------- the servers


class Served:
    """A server process of the benchmark: stopped with SIGTERM (then SIGKILL)."""

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Quorvel(Served):
    """A fresh `quorvel --headless` on a library; its address read from stdout."""

    def __init__(self, exe, home, dist, library, prefix=()):
        env = dict(os.environ, HOME=home, QUORVEL_DIST_DIR=dist, QUORVEL_SIMULATION_DIR=library)
        self.process, self.port = start_headless(exe, env, prefix)
        self.pid = self.process.pid



class Nginx(Served):
    """Debian's nginx on a loopback port, run as the current user, files in `temp`."""

    def __init__(self, root, temp):
        os.makedirs(temp, exist_ok=True)
        self.port = free_port()
        user = pwd.getpwuid(os.getuid())
        fills = {"@USER@": user.pw_name, "@GROUP@": grp.getgrgid(user.pw_gid).gr_name,
                 "@PORT@": str(self.port), "@ROOT@": root, "@TEMP@": temp}
        with open(os.path.join(HERE, "nginx.conf.in")) as template:
            text = template.read()
        for name, value in fills.items():
            text = text.replace(name, value)
        config = os.path.join(temp, "nginx.conf")
        with open(config, "w") as out:
            out.write(text)
        self.process = subprocess.Popen(
            [shutil.which("nginx") or "/usr/sbin/nginx", "-p", temp, "-c", config,
             "-e", os.path.join(temp, "error.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start; see %s/error.log" % temp)



# ---------------------------------------------------------------- the clients

def fetch(port, path, headers=(), buffer=None, timeout=120):
    """One GET over a fresh connection; (status, body bytes, seconds). The body
    is read into `buffer` and thrown away when one is given, else returned."""
    started = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout) as s:
        head = "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n" % (path, port)
        s.sendall((head + "".join("%s: %s\r\n" % h for h in headers) + "\r\n").encode())
        view = memoryview(buffer if buffer is not None else bytearray(256 * 1024))
        received = bytearray()
        total = 0
        while True:
            n = s.recv_into(view)
            if n == 0:
                break
            total += n
            if buffer is None or len(received) < 65536:
                received += view[:n]
    elapsed = time.perf_counter() - started
    end = received.find(b"\r\n\r\n")
    status = int(received.split(b" ", 2)[1]) if end > 0 else 0
    body = bytes(received[end + 4:]) if buffer is None else total - (end + 4)
    return status, body, elapsed


def wrk(port, path, seconds, threads, connections, headers=()):
    """Requests per second from wrk, one connection per request."""
    command = ["wrk", "-t", str(threads), "-c", str(connections), "-d", "%gs" % seconds,
               "--timeout", "10s", "-H", "Connection: close"]
    for name, value in headers:
        command += ["-H", "%s: %s" % (name, value)]
    out = subprocess.run(command + ["http://127.0.0.1:%d%s" % (port, path)], capture_output=True,
                         text=True, timeout=seconds + 60).stdout
    found = re.search(r"Requests/sec:\s+([\d.]+)", out)
    if not found or re.search(r"Non-2xx", out):
        raise RuntimeError("wrk failed:\n" + out)
    return float(found.group(1))


# ---------------------------------------------------------------- the table

class Table:
    def __init__(self, cores):
        self.cores = cores
        self.rows = []

    def add(self, figure, ours, peer, unit, target, met, note=""):
        self.rows.append((figure, ours, peer, unit, target, met, note))
        say("  %s: %s | %s %s" % (figure, fmt(ours), fmt(peer), note))

    def markdown(self, runs):
        lines = ["Machine: %d cores (%d usable here); %d runs per figure after a warm-up; "
                 "min / median / max." % (os.cpu_count(), self.cores, runs), "",
                 "| Figure | Quorvel | Peer | Ratio (medians) | Target | Met | Note |",
                 "|---|---|---|---|---|---|---|"]
        for figure, ours, peer, unit, target, met, note in self.rows:
            ratio = ("%.2f ×" % (ours[1] / peer[1])) if peer and peer[1] else "—"
            lines.append("| %s | %s %s | %s | %s | %s | %s | %s |" % (
                figure, fmt(ours), unit, (fmt(peer) + " " + unit) if peer else "—", ratio, target,
                "yes" if met else "**no**", note))
        return "\n".join(lines)


def fmt(values):
    if not values:
        return "—"
    return " / ".join(("%.3g" % v) if v < 1000 else ("%.0f" % v) for v in values)


# ---------------------------------------------------------------- the figures

class Bench:
    def __init__(self, args):
        self.args = args
        self.runs = args.runs
        self.cores = len(os.sched_getaffinity(0))
        self.temp = tempfile.mkdtemp(prefix="quorvel-bench-")
        self.home = os.path.join(self.temp, "home")
        self.dist = os.path.join(self.temp, "dist")
        self.peer_root = os.path.join(self.temp, "nginx-root")
        self.stream_library = os.path.join(self.temp, "stream")
        for folder in (self.home, self.dist, self.peer_root, self.stream_library):
            os.makedirs(folder)
        self.library = os.path.abspath(args.library)
        self.table = Table(self.cores)
        self.wrk_threads = max(1, min(4, self.cores // 4))
        self.wrk_connections = 32

    def quorvel(self, library=None, prefix=()):
        return Quorvel(self.args.exe, self.home, self.dist, library or self.library, prefix)

    def prepare_files(self):
        with open(os.path.join(self.dist, "base.html"), "w") as page:
            page.write("<!doctype html><title>Quorvel</title>\n")
        # A 64 KB page file with varied text, as a built script would be.
        line = b"export const part%05d = 'the player pages, built and minified';\n"
        page = b"".join(line % i for i in range(2000))[:65536]
        self.write_both("page.js", page, self.dist)
        say("writing the 1 GiB and 200 MB files")
        for name, size in (("big.mp3", 1024 * MiB), ("medium.mp3", 200 * MiB)):
            path = os.path.join(self.stream_library, name)
            with open(path, "wb") as out:
                for _ in range(size // (8 * MiB)):
                    out.write(os.urandom(8 * MiB))
            os.link(path, os.path.join(self.peer_root, name))

    def write_both(self, name, data, ours):
        for folder in (ours, self.peer_root):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)

    def media_path(self, name):
        return "/api/simulation/media?path=" + name

    # 1 and 2 -------------------------------------------------------------
    def first_scan(self, label, cpus):
        """The first track list with the bundled tools, with the system's
        ffprobe (QUORVEL_TOOLS=path), and the floor: the bundled ffprobe run
        over the same files by xargs, as many at once as there are cores."""
        files = sorted(os.path.join(d, f) for d, _, names in os.walk(self.library) for f in names)
        listing = os.path.join(self.temp, "files.txt")
        with open(listing, "wb") as out:
            out.write(b"".join(f.encode() + b"\0" for f in files))
        prefix = "taskset -c %s " % cpus if cpus else ""
        parallel = len(cpus.split(",")) if cpus else self.cores
        env = "HOME=%s QUORVEL_DIST_DIR=%s QUORVEL_SIMULATION_DIR=%s " % (
            self.home, self.dist, self.library)
        first_tracks = "%s %s" % (os.path.join(HERE, "first-tracks"), self.args.exe)
        ours = "%s%s%s" % (env, prefix, first_tracks)
        system = "%sQUORVEL_TOOLS=path %s%s" % (env, prefix, first_tracks)
        floor = "%sxargs -0 -a %s -P %d -n 1 %s %s" % (
            prefix, listing, parallel, self.bundled_ffprobe(), " ".join(PROBE_ARGS))
        prepare = ["--prepare", "sync; echo 3 > /proc/sys/vm/drop_caches"] if self.args.drop_caches else []
        times = {ours: [], system: [], floor: []}
        export = os.path.join(self.temp, "hyperfine.json")
        say("%s: %d files, %d parallel (%s)" % (label, len(files), parallel,
                                                  "page cache dropped before each run"
                                                  if prepare else "page cache warm on all sides"))
        # Round by round, so drift on the machine falls on every side alike.
        for round_ in range(self.runs + 1):
            subprocess.run(["hyperfine", "--runs", "1", "--export-json", export, *prepare,
                            "--style", "none", *times], check=True, timeout=3600,
                           stdout=subprocess.DEVNULL)
            with open(export) as results:
                taken = {r["command"]: r["times"] for r in json.load(results)["results"]}
            say("  %s %d: %.2f s bundled, %.2f s system's ffprobe, %.2f s floor" % (
                "round" if round_ else "warm-up", round_, taken[ours][0], taken[system][0],
                taken[floor][0]))
            if round_ > 0:
                for command in times:
                    times[command] += taken[command]
        ours_s, system_s, floor_s = (spread(times[c]) for c in (ours, system, floor))
        self.table.add(label + ", bundled tools (peer: the system's ffprobe)", ours_s, system_s, "s",
                       "≥ 15 × faster", system_s[1] >= 15 * ours_s[1],
                       "%.1f × faster" % (system_s[1] / ours_s[1]))
        self.table.add(label + ", bundled tools (peer: the bundled ffprobe under xargs)", ours_s,
                       floor_s, "s", "≤ 1.10 ×", ours_s[1] <= 1.10 * floor_s[1])
        # MPD's first database of the same folder, as reported (0.3-0.4 s):
        # no music player or daemon is installed or run on this machine.
        allowed = 4.0 if cpus else 1.0
        self.table.add(label + ", bundled tools (peer: MPD's first database as reported, not run)",
                       ours_s, MPD_REPORTED, "s", "≤ %.1f × MPD" % allowed,
                       ours_s[1] <= allowed * MPD_REPORTED[1],
                       "%.2f–%.2f × the reported 0.3–0.4 s" % (ours_s[1] / 0.4, ours_s[1] / 0.3))

    def bundled_ffprobe(self):
        path = os.path.join(os.path.dirname(os.path.dirname(self.args.exe)),
                            "libexec", "quorvel", "ffprobe")
        if not os.access(path, os.X_OK):
            raise RuntimeError("no bundled ffprobe at %s (see the build's build-tools line)" % path)
        return path

    def one_probe(self):
        """One tag probe of one of the library's MP3 files: the bundled
        ffprobe against the system's, by hyperfine."""
        bundled = self.bundled_ffprobe()
        system = shutil.which("ffprobe")
        sample = next(os.path.join(d, f) for d, _, names in sorted(os.walk(self.library))
                      for f in sorted(names))
        export = os.path.join(self.temp, "probe.json")
        args = " ".join(PROBE_ARGS) + " " + shlex.quote(sample)
        subprocess.run(["hyperfine", "-N", "--warmup", "20", "--runs", "300", "--export-json", export,
                        "--style", "none", "%s %s" % (bundled, args), "%s %s" % (system, args)],
                       check=True, timeout=600, stdout=subprocess.DEVNULL)
        with open(export) as results:
            found = [sorted(r["times"]) for r in json.load(results)["results"]]
        ours, theirs = ([1000 * t[0], 1000 * statistics.median(t), 1000 * t[-1]] for t in found)
        self.table.add("one ffprobe run (tag probe of one MP3), bundled (peer: %s), ms" % system,
                       ours, theirs, "ms", "—", True,
                       "%.0f × faster; 300 runs each" % (theirs[1] / ours[1]))

    # 3 and 4 -------------------------------------------------------------
    def requests_per_second(self):
        with self.quorvel() as server:
            status, payload, seconds = fetch(server.port, TRACKS, timeout=600)
            if status != 200:
                raise RuntimeError("tracks answered %d" % status)
            say("track list: %d bytes, first GET %.2f s" % (len(payload), seconds))
            if fetch(server.port, TRACKS)[1] != payload:
                raise RuntimeError("the cached track list differs from the first answer")
            self.write_both("tracks.json", payload, self.temp)
            with Nginx(self.peer_root, os.path.join(self.temp, "nginx")) as peer:
                status, same, _ = fetch(peer.port, "/tracks.json")
                if status != 200 or same != payload:
                    raise RuntimeError("nginx does not serve the same track list")
                for label, ours_path, peer_path in (
                        ("cached GET %s, requests/s" % TRACKS, TRACKS, "/tracks.json"),
                        ("GET of a 64 KB page file, requests/s", "/page.js", "/page.js")):
                    ours, theirs = [], []
                    for round_ in range(self.runs + 1):
                        # Three one-second turns each, taken in turn: load from
                        # elsewhere on the machine comes and goes within seconds.
                        a = b = 0.0
                        for _ in range(3):
                            a += wrk(server.port, ours_path, 1, self.wrk_threads, self.wrk_connections) / 3
                            b += wrk(peer.port, peer_path, 1, self.wrk_threads, self.wrk_connections) / 3
                        if round_ > 0:
                            ours.append(a)
                            theirs.append(b)
                    o, t = spread(ours), spread(theirs)
                    self.table.add(label, o, t, "req/s", "≥ 1.0 × nginx", o[1] >= t[1])

    # 5 -------------------------------------------------------------------
    def streaming(self):
        buffer = bytearray(4 * MiB)
        middle = 512 * MiB
        window = "bytes=%d-%d" % (middle, middle + 4 * MiB - 1)
        with self.quorvel(self.stream_library) as server, \
                Nginx(self.peer_root, os.path.join(self.temp, "nginx")) as peer:
            sides = ((server.port, self.media_path("big.mp3")), (peer.port, "/big.mp3"))

            def whole(port, path):
                status, size, seconds = fetch(port, path, buffer=buffer)
                if status != 200 or size != 1024 * MiB:
                    raise RuntimeError("streaming answered %d with %d bytes" % (status, size))
                return seconds

            def one_range(port, path):
                status, size, seconds = fetch(port, path, [("Range", window)], buffer=buffer)
                if status != 206 or size != 4 * MiB:
                    raise RuntimeError("range answered %d with %d bytes" % (status, size))
                return seconds

            def in_turn(one, size, count):
                # Request by request in turn, so a burst of load elsewhere
                # falls on both sides alike; where the scheduler puts a stream
                # beside its reader swings a single transfer by 2 ×.
                spent = [0.0, 0.0]
                for _ in range(count):
                    for side, (port, path) in enumerate(sides):
                        spent[side] += one(port, path)
                return [count * size / seconds / 1e6 for seconds in spent]

            def wholes():
                return in_turn(whole, 1024 * MiB, 3)

            def ranges():
                return in_turn(one_range, 4 * MiB, 40)

            for label, measure in (("streaming a 1 GiB file, MB/s", wholes),
                                   ("4 MB range from its middle, MB/s", ranges)):
                results = ([], [])
                for round_ in range(self.runs + 1):
                    values = measure()
                    if round_ > 0:
                        for side, value in enumerate(values):
                            results[side].append(value)
                o, t = spread(results[0]), spread(results[1])
                self.table.add(label, o, t, "MB/s", "≥ 0.9 × nginx", o[1] >= 0.9 * t[1])

    # 6 -------------------------------------------------------------------
    def memory(self, clients=200):
        size = 200 * MiB
        peaks = []
        for round_ in range(self.runs + 1):
            with self.quorvel(self.stream_library) as server:
                fetch(server.port, "/base.html")
                idle = status_value(server.pid, "VmRSS")
                failures = []
                highest = [idle]
                done = threading.Event()

                def client():
                    try:
                        status, got, _ = fetch(server.port, self.media_path("medium.mp3"),
                                               buffer=bytearray(256 * 1024), timeout=60)
                        if status != 200 or got != size:
                            failures.append((status, got))
                    except OSError as error:
                        failures.append(error)

                def sample():
                    while not done.is_set():
                        highest[0] = max(highest[0], status_value(server.pid, "VmRSS"))
                        done.wait(0.01)

                sampler = threading.Thread(target=sample)
                sampler.start()
                workers = [threading.Thread(target=client) for _ in range(clients)]
                for w in workers:
                    w.start()
                for w in workers:
                    w.join(300)
                done.set()
                sampler.join()
                peak = max(highest[0], status_value(server.pid, "VmHWM"))
                if failures:
                    raise RuntimeError("%d of %d streams failed: %r" % (len(failures), clients,
                                                                         failures[:3]))
                if round_ > 0:
                    peaks.append((peak - idle) / 1024)
        p = spread(peaks)
        self.table.add("peak resident memory above idle, %d clients × 200 MB" % clients, p, None,
                       "MB", "< 64 MB", p[2] < 64)

    # 7 -------------------------------------------------------------------
    def during_scan(self):
        first = sorted(os.path.join(d, f) for d, _, names in os.walk(self.library) for f in names)[0]
        media = self.media_path(quote(os.path.relpath(first, self.library)))
        requests = (("media range request", media, [("Range", "bytes=1000-8999")], 206),
                    ("page request", "/page.js", [], 200))
        ratios = {label: [] for label, *_ in requests}
        idle_all = {label: [] for label, *_ in requests}
        busy_all = {label: [] for label, *_ in requests}
        waited = {label: 0 for label, *_ in requests}
        for round_ in range(self.runs + 1):
            with self.quorvel() as server:
                idle = {label: [] for label, *_ in requests}

                def measure_idle():
                    # Paced as during the scan below: a request that follows a
                    # short pause finds cores and caches gone cold, and costs
                    # several times one sent straight after another.
                    for _ in range(100):
                        for label, path, headers, expected in requests:
                            idle[label].append(self.timed(server.port, path, headers, expected))
                        time.sleep(PACE)

                measure_idle()
                scan = {}

                def first_get():
                    scan["start"] = time.perf_counter()
                    scan["status"] = fetch(server.port, TRACKS, timeout=600)[0]
                    scan["end"] = time.perf_counter()

                scanner = threading.Thread(target=first_get)
                scanner.start()
                busy = {label: [] for label, *_ in requests}
                deadline = time.monotonic() + 600
                time.sleep(0.05)
                for _ in range(20000):
                    if not scanner.is_alive() or time.monotonic() > deadline:
                        break
                    for label, path, headers, expected in requests:
                        # Every request begun while the scan runs counts, so
                        # one that waited for the scan shows in its latency.
                        running = scanner.is_alive()
                        seconds = self.timed(server.port, path, headers, expected)
                        if running:
                            busy[label].append(seconds)
                    time.sleep(PACE)
                scanner.join(600)
                # Idle again once the list is made: idle figures from both sides
                # of the scan, so a change of load meanwhile falls on both.
                measure_idle()
                if scan.get("status") != 200 or not busy[requests[0][0]]:
                    raise RuntimeError("the scan answered %r with %d requests during it" % (
                        scan.get("status"), len(busy[requests[0][0]])))
                scan_seconds = scan["end"] - scan["start"]
                for label, *_ in requests:
                    # A request that waits for the scan would take a good part of it.
                    waited[label] += sum(1 for s in busy[label] if s > 0.25 * scan_seconds)
                    if round_ > 0:
                        ratios[label].append(statistics.median(busy[label]) /
                                             statistics.median(idle[label]))
                        idle_all[label] += idle[label]
                        busy_all[label] += busy[label]
        for label, *_ in requests:
            b, i = busy_all[label], idle_all[label]
            self.table.add("%s latency during the first scan (peer: the same when idle), ms" % label,
                           tuple(v * 1000 for v in spread(b)), tuple(v * 1000 for v in spread(i)),
                           "ms", "≤ 2 × idle (median), none waits",
                           statistics.median(b) <= 2 * statistics.median(i) and waited[label] == 0,
                           "%d requests, %d waited" % (len(b), waited[label]))

    def timed(self, port, path, headers, expected):
        status, _, seconds = fetch(port, path, headers, timeout=60)
        if status != expected:
            raise RuntimeError("%s answered %d" % (path, status))
        return seconds

    # 8 -------------------------------------------------------------------
    def micro(self):
        out = subprocess.run([self.args.benchmarks, "--benchmark_repetitions=%d" % self.runs,
                              "--benchmark_min_time=0.3", "--benchmark_format=json"],
                             capture_output=True, text=True, timeout=1200, check=True).stdout
        per_call = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("run_type") == "iteration" and "items_per_second" in b:
                per_call.setdefault(b["run_name"], []).append(b["items_per_second"])
        for name, rates in per_call.items():
            r = spread(rates)
            folder = "FolderReading" in name
            self.table.add("%s, one core, items/s" % name.replace("BM_", ""), r, None, "items/s",
                           "≥ 100,000/s" if folder else "—", r[1] >= 100000 if folder else True)

    def web_render(self):
        script = os.path.join(HERE, "web_render.mjs")
        dist = self.args.pages
        if not (os.path.exists(script) and dist and os.path.exists(os.path.join(dist, "base.html"))
                and shutil.which("node")):
            say("page render: no built pages; skipped")
            return
        run = subprocess.run(["node", script, dist, "--runs", str(max(5, self.runs))],
                             capture_output=True, text=True, timeout=600)
        for found in re.finditer(r"(album view painted|track table painted)[^:]*:\s+min [\d.]+ ms, median ([\d.]+) ms, max ([\d.]+) ms",
                                 run.stdout):
            median, most = float(found.group(2)), float(found.group(3))
            self.table.add("pages, 1,500 tracks: %s, ms" % found.group(1), (median, most), None, "ms",
                           "≤ 200 ms", most <= 200, "median / max of %d" % max(5, self.runs))
        if run.returncode not in (0, 1):
            say("page render failed:\n" + run.stdout + run.stderr)
        # The views and the search at 6,000 tracks, with the tracks' details in.
        run = subprocess.run(["node", script, dist, "--runs", str(max(5, self.runs)), "--tracks", "6000"],
                             capture_output=True, text=True, timeout=900)
        for found in re.finditer(r"(switch to [\w ]+?|search keystroke to) +painted:\s+min ([\d.]+) ms, median ([\d.]+) ms, max ([\d.]+) ms",
                                 run.stdout):
            least, median, most = (float(found.group(i)) for i in (2, 3, 4))
            search = found.group(1).startswith("search")
            target = 50 if search else 100
            self.table.add("pages, 6,000 tracks: %s painted, ms" % found.group(1), (least, median, most), None, "ms",
                           "≤ %d ms" % target, most <= target, "min / median / max of %d" % max(5, self.runs))
        # The queue panel with 6,000 tracks queued: opened until painted, and Next's
        # own work (until painted also waits for the next frame; shown beside it).
        queue_targets = {"opening the queue, until painted": 50, "Next with the queue open, its work": 16}
        for found in re.finditer(r"((?:opening the queue|Next with the queue open), [\w ]+?):\s+min ([\d.]+) ms, median ([\d.]+) ms, max ([\d.]+) ms",
                                 run.stdout):
            least, median, most = (float(found.group(i)) for i in (2, 3, 4))
            target = queue_targets.get(found.group(1))
            self.table.add("pages, 6,000 queued: %s, ms" % found.group(1), (least, median, most), None, "ms",
                           "≤ %d ms" % target if target else "-", most <= target if target else True,
                           "min / median / max of %d" % max(5, self.runs))
        if run.returncode not in (0, 1):
            say("page views failed:\n" + run.stdout + run.stderr)


    def player_audio(self):
        # The window is measured with the default build's executable, which has it;
        # without one the benchmark's own executable serves Chromium alone.
        script = os.path.join(HERE, "player_audio.mjs")
        dist = self.args.pages
        if not (dist and os.path.exists(os.path.join(dist, "base.html")) and shutil.which("node")):
            say("player audio: no built pages; skipped")
            return
        windowed = os.path.join(os.path.dirname(HERE), "build", "bin", "quorvel")
        command = ["node", script, windowed, dist] if os.path.exists(windowed) and shutil.which("Xvfb") \
            else ["node", script, self.args.exe, dist, "--no-window"]
        # The listening runs alone take about 13 minutes: an album and two resumes,
        # one of them after a 3-minute pause, on each sound server.
        run = subprocess.run(command + ["--runs", str(self.runs)], capture_output=True, text=True, timeout=3600)
        found = re.search(r"^FIGURES (.*)$", run.stdout, re.M)
        if not found:
            say("player audio failed:\n" + run.stdout + run.stderr)
            return
        f = json.loads(found.group(1))
        for key, where in (("joinChromium", "pages in Chromium"), ("joinWindow", "window")):
            if f.get(key):
                self.table.add("%s: silence heard at an album's join (the pages' audio graph), ms" % where,
                               f[key], None, "ms", "< 5 ms", f[key][2] < 5)
        if f.get("joinChromiumCopies"):
            self.table.add("pages in Chromium: silence between the elements' own sound (< 0: overlap), ms",
                           f["joinChromiumCopies"], None, "ms", "-", True,
                           "the splicer holds the early start back; this is how early the next element starts")
        for key, where in (("resumeChromium", "pages in Chromium"), ("resumeWindow", "window")):
            if f.get(key):
                self.table.add("%s: Space to sound, resuming after a relaunch, ms" % where, f[key], None, "ms",
                               "≤ 500 ms", f[key][2] <= 500)
        for server, suffix in (("PulseAudio", ""), ("PipeWire", "PipeWire")):
            for key, what, target in (("soundJoin", "silence at each join of 20 tracks (the sink's monitor)", 5),
                                      ("soundResumeRelaunch", "Space to sound, resuming after a relaunch and a 30 s wait", 150),
                                      ("soundResumePause", "Space to sound, resuming after a 3 min pause", 150)):
                if f.get(key + suffix):
                    self.table.add("window on %s: %s, ms" % (server, what), f[key + suffix], None, "ms",
                                   "≤ %d ms" % target, f[key + suffix][2] <= target)
        if f.get("cpuList") and f.get("cpuGrid"):
            self.table.add("window: CPU playing with a track list on screen (peer: the album grid), %",
                           f["cpuList"], f["cpuGrid"], "%", "≤ 2 × the grid", f["cpuList"][1] <= 2 * f["cpuGrid"][1])


def quote(text):
    from urllib.parse import quote as q
    return q(text, safe="")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--benchmarks", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--pages")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out")
    parser.add_argument("--only", help="comma-separated: scan,scan2,probe,rps,stream,memory,busy,micro,web,audio")
    parser.add_argument("--drop-caches", action="store_true",
                        help="drop the page cache before each first-scan run (needs root)")
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)
    args.benchmarks = os.path.abspath(args.benchmarks)
    bench = Bench(args)
    steps = {
        "scan": lambda: bench.first_scan("first GET %s, 1,500 files, s" % TRACKS, None),
        "scan2": lambda: bench.first_scan("the same on 2 cores (taskset -c 0,1), s", "0,1"),
        "probe": bench.one_probe,
        "rps": bench.requests_per_second,
        "stream": bench.streaming,
        "memory": bench.memory,
        "busy": bench.during_scan,
        "micro": bench.micro,
        "web": bench.web_render,
        "audio": bench.player_audio,
    }
    chosen = args.only.split(",") if args.only else list(steps)
    try:
        if {"stream", "memory", "rps", "busy"} & set(chosen):
            bench.prepare_files()
        for name in chosen:
            say("== %s" % name)
            steps[name]()
    finally:
        shutil.rmtree(bench.temp, ignore_errors=True)
    table = bench.table.markdown(args.runs)
    publish(table, args.out)
    return 0 if all(row[5] for row in bench.table.rows) else 1


if __name__ == "__main__":
    sys.exit(main())
