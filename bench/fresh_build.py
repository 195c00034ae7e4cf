#!/usr/bin/env python3
"""What the bundled ffprobe and ffmpeg add to a fresh build.

    bench/fresh_build.py [--runs 3] [--out results.md]

Each round clones the repository's HEAD twice and builds the default preset
from nothing (`cmake --preset default`, then `cmake --build` on every core):
once as is, once with QUORVEL_BUNDLE_TOOLS=OFF, in turn, the first of the two
alternating between rounds. The tools' part of the first build fetches the
package lists and the source package afresh, as on a new machine. Also timed
each round: scripts/build-tools alone into an empty cache.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The time a fresh build may gain by building the tools (s).
ALLOWED_SECONDS = 30.0


def say(text):
    print("fresh_build: " + text, file=sys.stderr, flush=True)


def run(command, cwd, log):
    with open(log, "ab") as out:
        subprocess.run(command, cwd=cwd, check=True, stdout=out, stderr=subprocess.STDOUT,
                       timeout=3600)


def timed(command, cwd, log):
    start = time.monotonic()
    run(command, cwd, log)
    return time.monotonic() - start


def fresh_build(temp, bundle, log):
    checkout = tempfile.mkdtemp(prefix="checkout-", dir=temp)
    try:
        run(["git", "clone", "-q", ROOT, checkout], temp, log)
        run(["cmake", "--preset", "default", "-DQUORVEL_BUNDLE_TOOLS=" + bundle], checkout, log)
        seconds = timed(["cmake", "--build", "--preset", "default", "-j", str(os.cpu_count())],
                        checkout, log)
        if bundle == "ON" and not os.access(os.path.join(checkout, "build/libexec/quorvel/ffprobe"),
                                            os.X_OK):
            raise RuntimeError("the build made no bundled tools (log: %s)" % log)
        return seconds
    finally:
        shutil.rmtree(checkout, ignore_errors=True)


def tools_alone(temp, log):
    cache = tempfile.mkdtemp(prefix="tools-cache-", dir=temp)
    tree = tempfile.mkdtemp(prefix="tools-tree-", dir=temp)
    try:
        return timed([os.path.join(ROOT, "scripts/build-tools"), cache, tree], temp, log)
    finally:
        shutil.rmtree(cache, ignore_errors=True)
        shutil.rmtree(tree, ignore_errors=True)


def spread(values):
    return "%.1f / %.1f / %.1f s" % (min(values), statistics.median(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out")
    args = parser.parse_args()
    temp = tempfile.mkdtemp(prefix="quorvel-fresh-build-")
    log = os.path.join(temp, "build.log")
    with_tools, without, added, alone = [], [], [], []
    try:
        for round_ in range(1, args.runs + 1):
            order = ("ON", "OFF") if round_ % 2 else ("OFF", "ON")
            taken = {bundle: fresh_build(temp, bundle, log) for bundle in order}
            with_tools.append(taken["ON"])
            without.append(taken["OFF"])
            added.append(taken["ON"] - taken["OFF"])
            alone.append(tools_alone(temp, log))
            say("round %d: %.1f s with the tools, %.1f s without (+%.1f s); the tools alone %.1f s"
                % (round_, taken["ON"], taken["OFF"], added[-1], alone[-1]))
    except (subprocess.SubprocessError, RuntimeError) as error:
        say("%s (log: %s)" % (error, log))
        return 1
    met = statistics.median(added) <= ALLOWED_SECONDS
    table = "\n".join([
        "Machine: %d cores; %d rounds; min / median / max." % (os.cpu_count(), args.runs), "",
        "| Figure | Measured | Target | Met |",
        "|---|---|---|---|",
        "| a fresh build of the default preset, with the bundled tools | %s | — | — |"
        % spread(with_tools),
        "| the same without them (QUORVEL_BUNDLE_TOOLS=OFF) | %s | — | — |" % spread(without),
        "| what the tools add (with less without, per round) | %s | ≤ %.0f s | %s |"
        % (spread(added), ALLOWED_SECONDS, "yes" if met else "**no**"),
        "| scripts/build-tools alone into an empty cache, fetch included | %s | — | — |"
        % spread(alone),
    ])
    print(table)
    if args.out:
        with open(args.out, "w") as out:
            out.write(table + "\n")
    shutil.rmtree(temp, ignore_errors=True)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
