#!/usr/bin/env bash
# build-tools with no package source reachable (apt-get fails every fetch):
# it succeeds, says so in exactly one line, and leaves no tools behind, not
# even those of an earlier build.
set -euo pipefail
build_tools="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/tree/libexec/quorvel" "$work/tree/share/doc/quorvel"
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
for a in "$@"; do [ "$a" = indextargets ] && exec /usr/bin/apt-get "$@"; done
echo "E: Could not resolve host" >&2
exit 100
FAKE
chmod +x "$work/bin/apt-get"
for f in libexec/quorvel/ffprobe libexec/quorvel/ffmpeg share/doc/quorvel/ffmpeg-build-info; do
  echo stale >"$work/tree/$f"
done

status=0
PATH="$work/bin:$PATH" "$build_tools" "$work/cache" "$work/tree" >"$work/out" 2>&1 || status=$?
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$work/out"; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(wc -l <"$work/out")" -eq 1 ] || fail "not one line"
grep -q '^build-tools: no bundled ffprobe/ffmpeg: .*PATH$' "$work/out" || fail "no plain reason"
for f in libexec/quorvel/ffprobe libexec/quorvel/ffmpeg share/doc/quorvel/ffmpeg-build-info; do
  [ ! -e "$work/tree/$f" ] || fail "$f left behind"
done
# A failed fetch is not taken for fresh lists: the next build tries again.
[ ! -e "$work/cache/apt/lists.stamp" ] || fail "lists marked as fetched"
