#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own: an include down the graph
# and one through a folder used in turn pass; an include up the graph, a
# sideways one, a log domain naming a folder above and a folder missing from
# layers.txt are each reported, and the check fails. So is a circle among the pages' imports.
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{low,mid,top,side,stray}
cat >"$tree/layers.txt" <<'LAYERS'
# a comment line
low:
mid: low
top: mid
side: low
LAYERS
printf '#include "low/a.h"\n' >"$tree/mid/b.h"
printf '#include "mid/b.h"\n#include "low/a.h"\n#include <vector>\n' >"$tree/top/c.cpp"
printf '#include "top/c.h"\n' >"$tree/low/a.h"
printf '  #  include "mid/b.h"\n' >"$tree/side/d.cpp"
printf '#include "low/a.h"\n' >"$tree/stray/e.cpp"
printf 'enum class Domain { low, top };\n' >"$tree/low/log.h"
printf 'inline constexpr LogDomain kMidLog{"mid"};\n' >"$tree/mid/log_domain.h"

status=0
said=$("$check" "$tree" 2>&1) || status=$?
expected="check-layers: low/a.h includes top/, which low does not use
check-layers: side/d.cpp includes mid/, which side does not use
check-layers: low/log.h names top/ in a log domain, which low does not use
check-layers: src/stray is not in src/layers.txt"
if [[ $status -ne 1 || "$(sort <<<"$said")" != "$(sort <<<"$expected")" ]]; then
  printf 'exit status %s, said:\n%s\nexpected:\n%s\n' "$status" "$said" "$expected" >&2
  exit 1
fi

# With the faults mended the same tree passes.
rm -r "$tree/stray"
printf '#include "low/a.h"\n' >"$tree/side/d.cpp"
: >"$tree/low/a.h"
printf 'struct LogDomain { const char* name; };\n' >"$tree/low/log.h"
"$check" "$tree"

# The pages: a circle of imports (a type-only one counts) is reported, a
# chain is not.
pages=$(mktemp -d)
trap 'rm -rf "$tree" "$pages"' EXIT
mkdir -p "$pages/lib" "$pages/components"
printf "import { b } from './b.svelte';\n" >"$pages/lib/a.svelte.ts"
printf "import type { C } from '../components/C.svelte';\nexport const b = 1;\n" >"$pages/lib/b.svelte.ts"
printf "<script lang=\"ts\">\n  import { a } from '../lib/a.svelte';\n</script>\n" >"$pages/components/C.svelte"
printf "import { b } from './lib/b.svelte';\n" >"$pages/main.ts"
status=0
said=$("$check" "$tree" "$pages" 2>&1) || status=$?
expected="check-layers: the pages import in a circle: components/C.svelte -> lib/a.svelte.ts -> lib/b.svelte.ts -> components/C.svelte"
if [[ $status -ne 1 || "$said" != "$expected" ]]; then
  printf 'pages: exit status %s, said:\n%s\nexpected:\n%s\n' "$status" "$said" "$expected" >&2
  exit 1
fi
printf "export const b = 1;\n" >"$pages/lib/b.svelte.ts"
"$check" "$tree" "$pages"
