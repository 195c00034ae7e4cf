"""What the benchmarks read of a running process and of the processes below it,
all from /proc, and the headless player they start and read the address of.

A figure of a process that has gone reads as zero (or empty), never as an error:
a player's helper process may end between the listing and the reading."""

import os
import re
import select
import subprocess
import time


def read_text(path):
    """The whole of a /proc file, or "" once the process has gone."""
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def status_value(pid, field):
    """The number of one line of /proc/PID/status (kB for the Vm* lines), 0 when absent."""
    for line in read_text("/proc/%d/status" % pid).splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def tree(root):
    """The pids of ROOT and everything below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found = {root}
    grown = True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in found and pid not in found:
                found.add(pid)
                grown = True
    return sorted(p for p in found if p in parents)


def pss_mb(root):
    """The proportional set size of ROOT's whole tree, MB."""
    total = 0
    for pid in tree(root):
        for line in read_text("/proc/%d/smaps_rollup" % pid).splitlines():
            if line.startswith("Pss:"):
                total += int(line.split()[1])
    return total / 1024


def counters(root):
    """Per thread of the tree: CPU seconds and context switches (each a wake-up of
    the thread) so far; and the bytes the tree's processes wrote to storage, all
    of them and the first process alone."""
    threads = {}
    written = own = 0
    tick = os.sysconf("SC_CLK_TCK")
    for pid in tree(root):
        task_folder = "/proc/%d/task" % pid
        try:
            tasks = os.listdir(task_folder)
        except OSError:
            continue  # the process ended since the tree was read (a tool run done)
        for task in tasks:
            fields = read_text("%s/%s/stat" % (task_folder, task)).rsplit(")", 1)
            switches = 0
            for line in read_text("%s/%s/status" % (task_folder, task)).splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            if len(fields) == 2:
                values = fields[1].split()
                threads[int(task)] = ((int(values[11]) + int(values[12])) / tick, switches)
        for line in read_text("/proc/%d/io" % pid).splitlines():
            if line.startswith("write_bytes:"):
                written += int(line.split()[1])
                if pid == root:
                    own += int(line.split()[1])
    return threads, (written, own)


def rates(root, seconds):
    """CPU (% of a core) and wake-ups per second of the tree over SECONDS: the
    threads there at both ends, plus what new threads spent (a thread that ended
    meanwhile took its figures with it)."""
    before, _ = counters(root)
    start = time.monotonic()
    time.sleep(seconds)
    after, _ = counters(root)
    spent = time.monotonic() - start
    cpu = switches = 0
    for tid, (cpu1, sw1) in after.items():
        cpu0, sw0 = before.get(tid, (0, 0))
        cpu += cpu1 - cpu0
        switches += sw1 - sw0
    return 100 * cpu / spent, switches / spent


def settle(root, limit, quiet=2.0, window=5):
    """Waits until the tree spends under QUIET % of a core over WINDOW seconds (a
    library import done), LIMIT seconds at most; returns the seconds waited."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        cpu, _ = rates(root, window)
        if cpu < quiet:
            break
    return time.monotonic() - start


def start_headless(exe, env, prefix=(), wait=30):
    """`quorvel --headless` (after PREFIX, a wrapper such as taskset) with ENV; the
    process and the port of the address it printed, within WAIT seconds. The
    player's own log is left out."""
    process = subprocess.Popen([*prefix, exe, "--headless"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([process.stdout], [], [], wait)
    line = process.stdout.readline().decode() if ready else ""
    found = re.match(r"http://127\.0\.0\.1:(\d+)/base\.html", line)
    if not found:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        raise RuntimeError("quorvel printed no address: %r" % line)
    return process, int(found.group(1))
