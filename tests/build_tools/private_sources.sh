#!/usr/bin/env bash
# The sources list build-tools makes for itself: the system's Debian entries
# only (one-line and deb822 alike), each as deb-src, every option kept, and
# the system's own files left as they were; before the system has fetched any
# lists, the entries are told by their address.
set -euo pipefail
build_tools="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/etc"

cat >"$work/etc/one.list" <<'LIST'
# the first line is a comment
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm main contrib
deb http://other.example/apt stable main
deb-src http://mirror.example/debian bookworm main contrib
LIST
cat >"$work/etc/two.sources" <<'SOURCES'
# a stanza of comments alone is no entry

Types: deb
URIs: http://other.example/apt
Suites: stable
Components: main


Types: deb
# a comment inside
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7qg4VSa
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
cp "$work/etc/one.list" "$work/etc/one.list.before"
cp "$work/etc/two.sources" "$work/etc/two.sources.before"

# apt as the system would answer: which entry each index comes from and what
# its repository calls itself (nothing before the system fetched any lists);
# every fetch fails.
cat >"$work/bin/apt-get" <<FAKE
#!/bin/sh
if [ "\$1 \$2" = "indextargets --no-release-info" ]; then
  echo "$work/etc/one.list:2 http://mirror.example/debian/"
  echo "$work/etc/one.list:3 http://other.example/apt/"
  echo "$work/etc/one.list:4 http://mirror.example/debian/"
  echo "$work/etc/two.sources:1 http://other.example/apt/"
  echo "$work/etc/two.sources:2 http://mirror.example/debian-security/"
elif [ "\$1" = indextargets ]; then
  [ -e "$work/no-lists" ] && exit 0
  echo "$work/etc/one.list:2 Debian"
  echo "$work/etc/one.list:3 Other"
  echo "$work/etc/one.list:4 Debian"
  echo "$work/etc/two.sources:1 Other"
  echo "$work/etc/two.sources:2 Debian"
else
  exit 100
fi
FAKE
chmod +x "$work/bin/apt-get"

expected_list='deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm main contrib
deb-src http://mirror.example/debian bookworm main contrib'
expected_sources='Types: deb-src
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7qg4VSa
 -----END PGP PUBLIC KEY BLOCK-----'

fail() { echo "FAIL ($phase): $*"; cat "$work/out"; exit 1; }
check() {
  rm -rf "$work/cache"
  PATH="$work/bin:$PATH" "$build_tools" "$work/cache" "$work/tree" >"$work/out" 2>&1
  local parts="$work/cache/apt/sources.d"
  [ "$(cat "$parts/debian-src.list")" = "$expected_list" ] ||
    fail "one-line entries: $(cat "$parts/debian-src.list")"
  [ "$(cat "$parts/debian-src.sources")" = "$expected_sources" ] ||
    fail "deb822 entries: $(cat "$parts/debian-src.sources")"
  [ "$(ls "$parts" | tr '\n' ' ')" = "debian-src.list debian-src.sources " ] ||
    fail "other files in the private sources folder: $(ls "$parts")"
  [ ! -s "$work/cache/apt/sources.list" ] || fail "the private sources list is not empty"
  cmp -s "$work/etc/one.list" "$work/etc/one.list.before" || fail "one.list changed"
  cmp -s "$work/etc/two.sources" "$work/etc/two.sources.before" || fail "two.sources changed"
}
phase="lists fetched"
check
phase="no lists yet"
touch "$work/no-lists"
check
