#!/usr/bin/env python3
"""The library kept between launches, beside MPD (Debian's, run with a private config).

    bench/library_bench.py --exe build/bin/quorvel [--sizes 1500,15000,60000]
                           [--runs 3] [--two-cores-first 1500,15000] [--file-mb MB]
                           [--second-only] [--out FILE]

For each library size (tagged MP3 files, twelve to an album folder, ten albums to
an artist), on all cores and on two (`taskset -c 0,1` on the whole process tree):

- first launch: a fresh home (no store), process start to the whole track list
  (`?whole=1`) received; beside it the floor (the same ffprobe runs, the files
  split into one serial `xargs` per core) and MPD's first build (empty database,
  process start until `stats` counts every song);
- second launch: the same home again (store warm, nothing changed), process start
  to the whole list received; beside it MPD's restart with its database;
- with --second-only, the second launch alone;
- at the largest size: the server's resident memory once the first list is made,
  and an album of 12 tracks copied into the running player's folder until the list
  holding it has been received.

Every figure is min / median / max over --runs rounds after one warm-up round; all
load goes to 127.0.0.1.
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROBE_ARGS = ["-v", "error", "-show_entries",
              "format_tags:stream_tags:stream_disposition=attached_pic", "-of", "json"]
sys.path.insert(0, HERE)
from processes import start_headless, status_value  # noqa: E402
from run_bench import free_port, publish, say, spread  # noqa: E402
from window_weight import Probe, Session  # noqa: E402

TRACKS_PER_ALBUM = 12
ALBUMS_PER_ARTIST = 10


# ------------------------------------------------------------------ library


def id3_frame(frame_id, text):
    body = b"\x00" + text.encode("latin-1")
    return frame_id.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body


def id3_tag(tags):
    frames = b"".join(id3_frame(k, v) for k, v in tags.items())
    size = len(frames)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + synchsafe + frames


def make_library(folder, count, base_audio):
    """count tagged MP3 files: one short tone behind a tag of their own."""
    for i in range(count):
        artist, rest = divmod(i, TRACKS_PER_ALBUM * ALBUMS_PER_ARTIST)
        album, track = divmod(rest, TRACKS_PER_ALBUM)
        act = f"Act {artist:03d}"
        record = f"Record {artist:03d}-{album:02d}"
        place = os.path.join(folder, act, f"{record} ({1970 + album})")
        os.makedirs(place, exist_ok=True)
        name = f"{track + 1:02d} Song {i}.mp3"
        tags = {"TIT2": f"Song {i}", "TPE1": act, "TALB": record, "TRCK": str(track + 1),
                "TYER": str(1970 + album)}
        with open(os.path.join(place, name), "wb") as out:
            out.write(id3_tag(tags) + base_audio)


def base_audio(work, megabytes=0.0):
    """The audio behind every tag: a 0.2 s tone, or with megabytes a 128 kb/s stereo tone of that size."""
    path = os.path.join(work, "base.mp3")
    if megabytes:
        seconds = megabytes * 1024 * 1024 * 8 / 128000
        shape = ["sine=frequency=440:duration=%.1f" % seconds, "-ac", "2", "-b:a", "128k"]
    else:
        shape = ["sine=frequency=440:duration=0.2", "-ac", "1", "-b:a", "32k"]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", *shape,
                    "-id3v2_version", "0", "-write_xing", "0", path], check=True)
    with open(path, "rb") as f:
        return f.read()


# ------------------------------------------------------------------ Quorvel


def get(port, target, headers=None, timeout=600):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    connection.request("GET", target, headers=headers or {})
    response = connection.getresponse()
    body = response.read()
    result = (response.status, dict(response.getheaders()), body)
    connection.close()
    return result


class Player:
    """quorvel --headless on the library with a home of its own."""

    def __init__(self, exe, library, home, pages, taskset):
        env = dict(os.environ, HOME=home, QUORVEL_SIMULATION_DIR=library, QUORVEL_DIST_DIR=pages,
                   QUORVEL_PORT="0")
        env.pop("XDG_CACHE_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        env.pop("XDG_STATE_HOME", None)
        self.started = time.monotonic()
        self.process, self.port = start_headless(exe, env, ["taskset", "-c", "0,1"] if taskset else ())

    def whole_list(self):
        status, headers, body = get(self.port, "/api/simulation/tracks?whole=1")
        if status != 200:
            raise RuntimeError(f"track list answered {status}")
        return headers, body

    def resident_mb(self):
        # Under taskset the player is the taskset process itself (it execs the player).
        return status_value(self.process.pid, "VmRSS") / 1024

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def count_of(body):
    head = body[:64].decode("ascii", "replace")
    return int(head.split('"count":')[1].split(",")[0])


def quorvel_launch(exe, library, home, pages, taskset, expected):
    player = Player(exe, library, home, pages, taskset)
    _, body = player.whole_list()
    took = time.monotonic() - player.started
    if count_of(body) != expected:
        raise RuntimeError(f"{count_of(body)} tracks listed, {expected} expected")
    return took, player


# ------------------------------------------------------------------ floor


def floor_run(ffprobe, files, cores, taskset):
    """The same probes, the files split into one serial xargs per core."""
    chunks = [files[i::cores] for i in range(cores)]
    with tempfile.TemporaryDirectory() as lists:
        processes = []
        started = time.monotonic()
        for n, chunk in enumerate(chunks):
            listing = os.path.join(lists, str(n))
            with open(listing, "w") as f:
                f.write("\n".join(chunk))
            command = (["taskset", "-c", "0,1"] if taskset else []) + [
                "xargs", "-a", listing, "-d", "\n", "-n", "1", ffprobe] + PROBE_ARGS
            processes.append(subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
        for p in processes:
            p.wait()
        return time.monotonic() - started


# ------------------------------------------------------------------ MPD


MPD_CONFIG = """music_directory "{music}"
db_file "{work}/database"
log_file "{work}/log"
bind_to_address "127.0.0.1"
port "{port}"
auto_update "no"
audio_output {{
  type "null"
  name "none"
}}
"""


def mpd_songs(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            stream = s.makefile("rwb")
            stream.readline()
            stream.write(b"stats\n")
            stream.flush()
            while True:
                line = stream.readline().decode()
                if not line or line.startswith("OK") or line.startswith("ACK"):
                    return 0
                if line.startswith("songs:"):
                    return int(line.split()[1])
    except OSError:
        return -1


def mpd_command(port, command):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        stream = s.makefile("rwb")
        stream.readline()
        stream.write(command.encode() + b"\n")
        stream.flush()
        stream.readline()


def mpd_until_songs(music, work, taskset, expected, fresh):
    if fresh:
        for name in ("database", "log"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
    port = free_port()
    config = os.path.join(work, "mpd.conf")
    with open(config, "w") as f:
        f.write(MPD_CONFIG.format(music=music, work=work, port=port))
    command = (["taskset", "-c", "0,1"] if taskset else []) + ["mpd", "--no-daemon", config]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    asked = False
    deadline = started + 900
    try:
        while time.monotonic() < deadline:
            songs = mpd_songs(port)
            if songs == expected:
                return time.monotonic() - started
            if songs >= 0 and fresh and not asked:
                mpd_command(port, "update")
                asked = True
            time.sleep(0.002)
        raise RuntimeError("MPD never counted every song")
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()


# ------------------------------------------------------------------ figures


def album_copied_in(player, library, staging_album, expected):
    """Copies a 12-track album into the running player's folder; seconds until the list holding it arrives."""
    headers, _ = player.whole_list()
    etag = headers.get("ETag", "").strip('"')
    target = os.path.join(library, "Copied Act", "Copied Album")
    started = time.monotonic()
    shutil.copytree(staging_album, target)
    while time.monotonic() - started < 60:
        status, _, body = get(player.port, f"/api/simulation/tracks/changes?etag={etag}&whole=1")
        etag = json.loads(body)["etag"]
        _, body = player.whole_list()
        if count_of(body) == expected + TRACKS_PER_ALBUM:
            took = time.monotonic() - started
            shutil.rmtree(os.path.join(library, "Copied Act"))
            # The next round starts from the list without the album.
            while count_of(player.whole_list()[1]) != expected:
                time.sleep(0.1)
            return took
    raise RuntimeError("the copied album never showed")


SEARCHED = ["S", "So", "Son", "Song 12", "Song 123"]


def window_pages(exe, pages, library, home, work, runs):
    """The pages in the player's window on the whole library (the store and the
    durations warm): from the list's arrival until the album grid is painted, search
    keystrokes, the longest frame scrolling the album grid and the track table."""
    # As after a first session: the durations probed and kept too, so that the pages
    # are not asking for the details again every few seconds while they come in.
    player = Player(exe, library, home, pages, False)
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        status, _, body = get(player.port, "/api/library/details?whole=1")
        if status == 200 and json.loads(body).get("durationsPending", 1) == 0:
            break
        time.sleep(1)
    player.stop()
    say("durations kept" if time.monotonic() < deadline else "durations still pending after 600 s")
    state = os.path.join(home, ".local", "state", "quorvel-player")
    os.makedirs(state, exist_ok=True)
    session = Session(os.path.join(work, "window-session"))
    probe = Probe()
    copy = probe.pages(pages, os.path.join(work, "window-pages"))
    env = dict(session.env, HOME=home, QUORVEL_SIMULATION_DIR=library, QUORVEL_DIST_DIR=copy, QUORVEL_PORT="0")
    for name in ("XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    painted, typed, albums, tracks, worker = [], [], [], [], []
    try:
        for round_ in range(runs + 1):
            say(f"the window, round {round_}")
            # Remembered by the pages: the whole library, the album grid.
            with open(os.path.join(state, "pages.json"), "w") as f:
                json.dump({"wholeLibrary": True, "view": "#/albums"}, f)
            process = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                first = probe.ask("painted", limit=300)
                keys = [probe.ask("search", text=t)["ms"] for t in SEARCHED]
                probe.ask("search", text="")
                grid = probe.ask("scroll", frames=120, step=160, view="Albums")["longestMs"]
                table = probe.ask("scroll", frames=120, step=160, view="Tracks")["longestMs"]
            finally:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if round_ == 0:
                continue
            painted.append(first["paintedMs"])
            worker.append(first["worker"])
            typed.extend(keys)
            albums.append(grid)
            tracks.append(table)
    finally:
        probe.server.shutdown()
        session.close()
    note = "the catalogue worker ran" if all(worker) else "the catalogue worker did NOT run"
    return [
        row("the window, list arrived until the album grid is painted, whole library, ms", painted, None, "≤ 400 ms", note),
        row("the window, search keystroke until painted, ms", typed, None, "≤ 50 ms", f"{len(typed)} keystrokes"),
        row("the window, longest frame scrolling the album grid, ms", albums, None, "—", "120 frames, 160 px each"),
        row("the window, longest frame scrolling the track table, ms", tracks, None, "—", "120 frames, 160 px each"),
    ]


def row(name, quorvel, peer=None, target="", note=""):
    fmt = lambda s: " / ".join(f"{v:.3g}" for v in s)
    ratio = f"{statistics.median(quorvel) / statistics.median(peer):.2f} ×" if peer else "—"
    return f"| {name} | {fmt(spread(quorvel))} | {fmt(spread(peer)) if peer else '—'} | {ratio} | {target} | {note} |"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "bin", "quorvel"))
    parser.add_argument("--pages", default=os.path.join(ROOT, "build", "share", "quorvel", "app", "dist"))
    parser.add_argument("--sizes", default="1500,15000,60000")
    parser.add_argument("--two-cores-first", default="1500,15000",
                        help="sizes whose first launch is also taken on two cores")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--file-mb", type=float, default=0.0,
                        help="files of about this size (real music: 4-8 MB) in place of 0.2 s tones")
    parser.add_argument("--window", action="store_true",
                        help="also the pages in the player's window (--exe must have one) at the largest size")
    parser.add_argument("--window-only", action="store_true",
                        help="only the window's figures, at each size")
    parser.add_argument("--second-only", action="store_true",
                        help="only the second launch beside MPD's restart, at each size")
    parser.add_argument("--out")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    ffprobe = os.path.join(os.path.dirname(os.path.dirname(exe)), "libexec", "quorvel", "ffprobe")
    if not os.access(ffprobe, os.X_OK):
        ffprobe = shutil.which("ffprobe")
    cores = len(os.sched_getaffinity(0))
    sizes = [int(s) for s in args.sizes.split(",")]
    two_first = {int(s) for s in args.two_cores_first.split(",") if s}
    files_are = f"files of {args.file_mb:g} MB" if args.file_mb else "files of a 0.2 s tone"
    lines = [f"Machine: {cores} cores; {files_are}; {args.runs} runs per figure after a warm-up; min / median / max.", "",
             "| Figure | Quorvel | Peer | Ratio (medians) | Target | Note |", "|---|---|---|---|---|---|"]
    load_before = os.getloadavg()[0]
    work = tempfile.mkdtemp(prefix="quorvel-library-bench-")
    try:
        audio = base_audio(work, args.file_mb)
        staging = os.path.join(work, "staging")
        make_library(staging, TRACKS_PER_ALBUM, audio)
        staging_album = os.path.join(staging, os.listdir(staging)[0], os.listdir(os.path.join(staging, os.listdir(staging)[0]))[0])
        for size in sizes:
            library = os.path.join(work, f"music-{size}")
            say(f"making {size} tracks")
            make_library(library, size, audio)
            files = sorted(os.path.join(d, f) for d, _, fs in os.walk(library) for f in fs)
            mpd_work = os.path.join(work, f"mpd-{size}")
            os.makedirs(mpd_work)
            # One home whose store is warm, and MPD's database, made once per size.
            warm_home = os.path.join(work, f"home-{size}-warm")
            os.makedirs(warm_home)
            _, player = quorvel_launch(exe, library, warm_home, args.pages, False, size)
            player.stop()
            if args.window_only:
                lines.extend(window_pages(exe, args.pages, library, warm_home, work, args.runs))
                shutil.rmtree(library, ignore_errors=True)
                continue
            mpd_until_songs(library, mpd_work, False, size, fresh=True)
            for taskset in (False, True):
                label = "2 cores" if taskset else f"{cores} cores"
                used = 2 if taskset else cores
                first = not args.second_only and (taskset is False or size in two_first)
                q_first, q_floor, m_first, q_warm, m_restart, resident = [], [], [], [], [], []
                for round_ in range(args.runs + 1):
                    say(f"{size} tracks, {label}, round {round_}")
                    if first:
                        home = os.path.join(work, f"home-{size}-{label}-{round_}")
                        os.makedirs(home)
                        took, player = quorvel_launch(exe, library, home, args.pages, taskset, size)
                        time.sleep(2)
                        rss = player.resident_mb()
                        player.stop()
                        shutil.rmtree(home, ignore_errors=True)
                        floor = floor_run(ffprobe, files, used, taskset)
                        mpd_built = mpd_until_songs(library, mpd_work, taskset, size, fresh=True)
                    warm, player = quorvel_launch(exe, library, warm_home, args.pages, taskset, size)
                    player.stop()
                    mpd_again = mpd_until_songs(library, mpd_work, taskset, size, fresh=False)
                    if round_ == 0:
                        continue
                    if first:
                        q_first.append(took)
                        q_floor.append(floor)
                        m_first.append(mpd_built)
                        resident.append(rss)
                    q_warm.append(warm)
                    m_restart.append(mpd_again)
                lines.append(row(f"second launch (store warm) to the whole list, {size:,} tracks, {label}, s",
                                 q_warm, m_restart, "≤ 1.0 × MPD's restart", "peer: MPD restart with its database"))
                if first:
                    lines.append(row(f"first launch (no store) to the whole list, {size:,} tracks, {label}, s",
                                     q_first, q_floor, "≤ 1.2 × floor", "peer: one serial xargs of ffprobe per core"))
                    lines.append(row(f"MPD's first build, {size:,} tracks, {label}, s (beside Quorvel's first launch)",
                                     q_first, m_first, "—", "peer: MPD from an empty database until stats counts every song"))
                    if not taskset:
                        lines.append(row(f"server resident memory after the first scan, {size:,} tracks, MB",
                                         resident, None, "≤ 150 MB at 60,000", "VmRSS 2 s after the list arrived"))
            if size == sizes[-1] and not args.second_only:
                _, player = quorvel_launch(exe, library, warm_home, args.pages, False, size)
                times = [album_copied_in(player, library, staging_album, size) for _ in range(args.runs + 1)][1:]
                player.stop()
                lines.append(row(f"an album of 12 tracks copied in until the list holding it is received, {size:,} tracks, s",
                                 times, None, "≤ 3 s in the pages", "the pages then merge and paint it"))
                if args.window:
                    lines.extend(window_pages(exe, args.pages, library, warm_home, work, args.runs))
            shutil.rmtree(library, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    lines.extend(["", f"Load average (1 min) at the start and the end: {load_before:.0f} → {os.getloadavg()[0]:.0f}."])
    text = "\n".join(lines)
    publish(text, args.out)


if __name__ == "__main__":
    main()
