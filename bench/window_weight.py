#!/usr/bin/env python3
"""The player's window beside Rhythmbox and Lollypop: memory, CPU, wake-ups, disk.

    bench/window_weight.py --exe build/bin/quorvel --dist build/share/quorvel/app/dist
                           [--players quorvel,rhythmbox,lollypop] [--count 10000]
                           [--library DIR] [--out FILE.md]

Each player runs in turn on one private Xvfb display (software rendering, as in a
virtual machine or a remote desktop), with its own session bus, its own PulseAudio
(a null sink) and a home of its own, on the same library: COUNT tagged MP3 files,
one of them a 17 MB track that is played. For each: the whole process tree's PSS
idle (library loaded, nothing playing) and while playing, CPU and wake-ups while
playing and while paused, the bytes the tree writes to disk while the track plays,
and the streams open to the sound server. Quorvel's track table is also scrolled,
one step a frame, and its longest frame reported. Every wait is bounded.
"""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from processes import counters, pss_mb, rates, settle
from run_bench import publish, say

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LONG_TITLE = "Aa Long Track"
LONG_SECONDS = 425  # 320 kbit/s: 17 MB
MPRIS = "/org/mpris/MediaPlayer2"
SAMPLE_SECONDS = 10


# ------------------------------------------------------------------ the library


def id3(title, artist, album, track):
    """An ID3v2.3 tag with title, artist, album and track number (Latin-1 text)."""
    frames = b""
    for key, value in (("TIT2", title), ("TPE1", artist), ("TALB", album), ("TRCK", str(track))):
        data = b"\0" + value.encode("latin-1")
        frames += key.encode() + struct.pack(">I", len(data)) + b"\0\0" + data
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
    return b"ID3\x03\x00\x00" + syncsafe + frames


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", *arguments], check=True)


def make_library(folder, count):
    """COUNT tagged MP3 files (100 artists of ten albums of ten tracks by their tags),
    the first of them the long track, made once and kept (the stamp names the count).
    They lie in one folder: Quorvel's walk lists a folder whole once it has begun it,
    where it would leave out folders begun after its first 1,500 tracks."""
    stamp = os.path.join(folder, ".made-%d" % count)
    long_track = os.path.join(folder, "0000 %s.mp3" % LONG_TITLE)
    if os.path.exists(stamp):
        return long_track
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    short = os.path.join(folder, ".short.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "2", "-b:a", "128k",
           "-map_metadata", "-1", "-id3v2_version", "0", "-write_xing", "0", short)
    with open(short, "rb") as f:
        audio = f.read()
    os.unlink(short)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=%d" % LONG_SECONDS, "-ac", "2", "-b:a", "320k",
           "-metadata", "title=" + LONG_TITLE, "-metadata", "artist=Aa Bench", "-metadata", "album=Aa Long",
           "-metadata", "track=1", long_track)
    for i in range(count - 1):
        artist, album, track = "Act %03d" % (i // 100), "Album %02d" % (i // 10 % 10), i % 10 + 1
        title = "Track %d" % i
        with open(os.path.join(folder, "%04d %s.mp3" % (i + 1, title)), "wb") as f:
            f.write(id3(title, artist, album, track) + audio)
    open(stamp, "w").close()
    return long_track


# ------------------------------------------------------------- the session


class Session:
    """A private Xvfb display, session bus and PulseAudio (null sink) for one run."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "GSK_RENDERER"):
            self.env.pop(name, None)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        display = next(n for n in range(160, 400) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                       and not os.path.exists("/tmp/.X%d-lock" % n))
        self.start(["Xvfb", ":%d" % display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"])
        self.env["DISPLAY"] = ":%d" % display
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        socket_path = os.path.join(runtime, "pulse-native")
        self.start(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=no",
                    "-L", "module-null-sink sink_name=bench",
                    "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_path],
                   stderr=subprocess.DEVNULL)
        self.env["PULSE_SERVER"] = "unix:" + socket_path
        for _ in range(100):
            if os.path.exists(socket_path) and os.path.exists("/tmp/.X11-unix/X%d" % display):
                break
            time.sleep(0.1)
        time.sleep(0.5)

    def start(self, command, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(command, env=getattr(self, "env", None), **options)
        self.processes.append(process)
        return process

    def sink_inputs(self):
        """The streams open to the sound server: (application name, media role)."""
        out = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, capture_output=True, text=True,
                             timeout=10).stdout
        streams = []
        for block in out.split("Sink Input #")[1:]:
            props = {}
            for line in block.splitlines():
                if " = " in line:
                    key, value = line.strip().split(" = ", 1)
                    props[key] = value.strip('"')
            streams.append((props.get("application.name", "?"), props.get("media.role", "-"),
                            props.get("application.icon_name", "-")))
        return streams

    def mpris(self, name, method, *arguments):
        return subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", MPRIS,
                               "--method", method, *arguments], env=self.env, capture_output=True,
                              text=True, timeout=20)

    def playback_status(self, name):
        out = self.mpris(name, "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                         "PlaybackStatus").stdout
        return out.split("'")[1] if "'" in out else ""

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def home_for(work, name, music):
    home = os.path.join(work, "home-" + name)
    config = os.path.join(home, ".config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_MUSIC_DIR="%s"\n' % music)
    return {"HOME": home, "XDG_CONFIG_HOME": config, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state")}


# ------------------------------------------------------------- the probe


class Probe:
    """The listener the probe script in Quorvel's pages asks for tasks."""

    def __init__(self):
        self.task = {}
        self.answers = {}
        self.lock = threading.Condition()
        probe = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                # Held until there is a task (20 s at most): the pages' asking
                # costs nothing measurable while they idle or play.
                with probe.lock:
                    probe.lock.wait_for(lambda: probe.task, 20)
                    body = json.dumps(probe.task).encode()
                try:
                    self.send_response(200)
                    self.send_header("Access-Control-Allow-Origin", "*")
                    self.send_header("Content-Type", "application/json")
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the window was closed while its ask was held

            def do_POST(self):
                data = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                with probe.lock:
                    if data.get("id") == probe.task.get("id"):
                        probe.task = {}
                    probe.answers[data.get("id")] = data
                    probe.lock.notify_all()

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.address = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.next_id = 0

    def ask(self, name, limit=120, **options):
        with self.lock:
            self.next_id += 1
            task_id = self.next_id
            self.task = {"id": task_id, "name": name, **options}
            self.lock.notify_all()
            if not self.lock.wait_for(lambda: task_id in self.answers, limit):
                self.task = {}
                raise RuntimeError("the pages did not answer %s within %d s" % (name, limit))
            answer = self.answers.pop(task_id)
        if "error" in answer:
            raise RuntimeError("%s: %s" % (name, answer["error"]))
        return answer

    def pages(self, dist, work):
        copy = os.path.join(work, "dist")
        shutil.copytree(dist, copy)
        shutil.copy(os.path.join(HERE, "window-weight-probe.js"), copy)
        base = os.path.join(copy, "base.html")
        with open(base) as f:
            text = f.read()
        tag = '<script defer src="./window-weight-probe.js?listener=%s"></script></head>' % self.address
        with open(base, "w") as f:
            f.write(text.replace("</head>", tag, 1))
        return copy


# ------------------------------------------------------------- the players


def measure(session, name, process, play, pause, ready, extra=None):
    """The figures of one player, already started as PROCESS."""
    figures = {"player": name}
    t0 = time.monotonic()
    ready()
    figures["ready_s"] = time.monotonic() - t0
    settle(process.pid, 60)
    time.sleep(5)
    figures["pss_idle"] = pss_mb(process.pid)
    figures["cpu_idle"], figures["wakeups_idle"] = rates(process.pid, SAMPLE_SECONDS)
    if extra:
        figures.update(extra())
    _, written0 = counters(process.pid)
    play()
    time.sleep(5)
    figures["cpu_playing"], figures["wakeups_playing"] = rates(process.pid, SAMPLE_SECONDS)
    figures["pss_playing"] = pss_mb(process.pid)
    figures["streams_playing"] = session.sink_inputs()
    time.sleep(max(0, 30 - 5 - SAMPLE_SECONDS))
    _, written1 = counters(process.pid)
    figures["written_mb"] = (written1[0] - written0[0]) / 1e6
    figures["written_others_mb"] = (written1[0] - written1[1] - written0[0] + written0[1]) / 1e6
    pause()
    time.sleep(5)
    figures["cpu_paused"], figures["wakeups_paused"] = rates(process.pid, SAMPLE_SECONDS)
    figures["streams_paused"] = session.sink_inputs()
    figures["pss_paused"] = pss_mb(process.pid)
    return figures


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_quorvel(args, session, work, music, long_track):
    probe = Probe()
    pages = probe.pages(args.dist, work)
    env = dict(session.env, **home_for(work, "quorvel", music), QUORVEL_DIST_DIR=pages,
               QUORVEL_SIMULATION_DIR=music)
    process = subprocess.Popen([args.exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def scrolled():
        runs = [probe.ask("scroll", frames=240, step=160) for _ in range(3)]
        worst = max(runs, key=lambda r: r["longestMs"])
        return {"scroll_longest_ms": worst["longestMs"], "scroll_p95_ms": max(r["p95Ms"] for r in runs),
                "scroll_median_ms": sorted(r["medianMs"] for r in runs)[1]}

    try:
        return measure(session, "Quorvel", process,
                       play=lambda: probe.ask("play", title=LONG_TITLE),
                       pause=lambda: probe.ask("pause"),
                       ready=lambda: probe.ask("ready", limit=args.import_limit, count=args.count,
                                             seconds=args.import_limit - 5),
                       extra=scrolled)
    finally:
        stop(process)
        probe.server.shutdown()


def run_peer(args, session, work, music, long_track, name, command, bus_name, open_command):
    env = dict(session.env, **home_for(work, name, music), GSETTINGS_BACKEND="memory")
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    uri = "file://" + urllib.parse.quote(long_track)

    def ready():
        for _ in range(300):
            if session.playback_status(bus_name):
                break
            time.sleep(0.5)
        # The first launch imports the library: done once the tree is quiet.
        settle(process.pid, args.import_limit)

    def play():
        if open_command:
            # Handed to the running player as a file manager hands it a file.
            subprocess.run(open_command + [long_track], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        else:
            session.mpris(bus_name, "org.mpris.MediaPlayer2.Player.OpenUri", uri)
        for _ in range(40):
            if session.playback_status(bus_name) == "Playing":
                return
            time.sleep(0.5)
        raise RuntimeError("%s did not play %s" % (name, uri))

    def pause():
        session.mpris(bus_name, "org.mpris.MediaPlayer2.Player.Pause")

    try:
        return measure(session, name.capitalize() if name != "lollypop" else "Lollypop", process,
                       play=play, pause=pause, ready=ready)
    finally:
        stop(process)


# Each peer: how it is started, its media controls' bus name, and how a file is
# handed to it to play where its media controls cannot open one (Lollypop's).
PEERS = {
    "rhythmbox": (["rhythmbox"], "org.mpris.MediaPlayer2.rhythmbox", None),
    "lollypop": (["lollypop"], "org.mpris.MediaPlayer2.Lollypop", ["lollypop"]),
}


# ------------------------------------------------------------- the table


def table(results):
    rows = [
        ("whole process tree PSS, idle, MB", "pss_idle", "%.0f", 2.0),
        ("PSS while playing, MB", "pss_playing", "%.0f", 2.0),
        ("PSS paused, MB", "pss_paused", "%.0f", None),
        ("CPU idle, % of a core", "cpu_idle", "%.2f", None),
        ("CPU playing, % of a core", "cpu_playing", "%.2f", 3.0),
        ("wake-ups playing, /s", "wakeups_playing", "%.0f", 5.0),
        ("CPU paused, % of a core", "cpu_paused", "%.2f", "abs0.2"),
        ("wake-ups paused, /s", "wakeups_paused", "%.0f", None),
        ("disk written in the first 30 s of the 17 MB track, MB", "written_mb", "%.2f", "abs1"),
        ("of which by the processes below the first (Quorvel: the engine's), MB", "written_others_mb", "%.2f",
         None),
        ("streams to the sound server while playing", "streams_playing", None, None),
        ("streams to the sound server while paused", "streams_paused", None, "none"),
        ("library loaded (from launch), s", "ready_s", "%.1f", None),
    ]
    names = [r["player"] for r in results]
    lines = ["| | " + " | ".join(names) + " | target | met |", "|---" * (len(names) + 3) + "|"]
    peer = next((r for r in results if r["player"] == "Rhythmbox"), None)
    ours = next((r for r in results if r["player"] == "Quorvel"), None)
    for label, key, form, target in rows:
        cells = []
        for r in results:
            value = r.get(key)
            if value is None:
                cells.append("—")
            elif form is None:
                cells.append(", ".join("%s (role %s, icon %s)" % s for s in value) or "none")
            else:
                cells.append(form % value)
        goal, met = "", ""
        if ours is not None and key in ours:
            if isinstance(target, float) and peer is not None and key in peer:
                goal = "≤ %g × Rhythmbox" % target
                met = "yes" if ours[key] <= target * max(peer[key], 1e-9) else "no"
                met += " (%.2f ×)" % (ours[key] / peer[key] if peer[key] else float("inf"))
            elif target == "abs0.2":
                goal, met = "≤ 0.2 %", "yes" if ours[key] <= 0.2 else "no"
            elif target == "abs1":
                goal, met = "≤ 1 MB", "yes" if ours[key] <= 1 else "no"
            elif target == "none":
                goal, met = "none", "yes" if not ours[key] else "no"
        lines.append("| %s | %s | %s | %s |" % (label, " | ".join(cells), goal, met))
    if ours and "scroll_longest_ms" in ours:
        lines.append("")
        lines.append("Quorvel's track table of %s tracks scrolled a step a frame (3 × 240 frames): longest frame "
                     "%.1f ms, 95th percentile %.1f ms, median %.1f ms." % (
                         "{:,}".format(ours.get("count", 0)), ours["scroll_longest_ms"], ours["scroll_p95_ms"],
                         ours["scroll_median_ms"]))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "bin", "quorvel"))
    parser.add_argument("--dist", default=os.path.join(ROOT, "build", "share", "quorvel", "app", "dist"))
    parser.add_argument("--players", default="quorvel,rhythmbox,lollypop")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--library", default=os.path.join(ROOT, "build-bench", "window-library"))
    parser.add_argument("--import-limit", type=int, default=600, help="seconds a player may take to load the library")
    parser.add_argument("--out")
    args = parser.parse_args()
    for tool in ("Xvfb", "dbus-daemon", "pulseaudio", "pactl", "gdbus", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.exit("window_weight: %s is not installed (scripts/run-bench installs it)" % tool)

    say("window weight: the library (%d tracks) in %s" % (args.count, args.library))
    long_track = make_library(args.library, args.count)
    music = os.path.abspath(args.library)
    results = []
    for name in args.players.split(","):
        work = tempfile.mkdtemp(prefix="quorvel-weight-")
        session = Session(work)
        try:
            say("window weight: %s" % name)
            if name == "quorvel":
                figures = run_quorvel(args, session, work, music, long_track)
            elif name in PEERS and shutil.which(PEERS[name][0][0]):
                figures = run_peer(args, session, work, music, long_track, name, *PEERS[name])
            else:
                say("window weight: %s is not installed; skipped" % name)
                continue
            figures["count"] = args.count
            say(json.dumps(figures))
            results.append(figures)
        except Exception as e:  # one player failing leaves the others' figures
            say("window weight: %s failed: %s" % (name, e))
        finally:
            session.close()
            shutil.rmtree(work, ignore_errors=True)
    text = table(results)
    publish(text, args.out)


if __name__ == "__main__":
    main()
