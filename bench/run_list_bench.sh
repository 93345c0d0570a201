#!/usr/bin/env bash
# Step 1 on lists of many lines: a real-sized list of 20,000 files, lists at and past
# the bound on rows, the 33-million-line list (the main line and 33,554,000 line feeds,
# 33,554,021 bytes), the same 32 MiB in "a=b" lines, lists whose rows hold long texts
# (a "=" line with a target of 16 MiB, or of 8,000 bytes, lent to every empty line after
# it; lines of 500 bytes) that meet the bound on bytes. Prints per list the rows made,
# the seconds until the first row and in all, the longest gap between event-loop turns
# and the peak resident memory of the updater (the server runs apart).
# Every row is probed, one connection each, so a run lasts about a second per two
# thousand rows. BENCH_SECONDS=n stops each run after n seconds with the figures so far.
# Usage: bench/run_list_bench.sh [build folder, default build-release] [shape:lines ...]
set -euo pipefail

source "$(dirname "$0")/bench_common.sh" "${1:-}" steps_bench
shift || true

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(files:20000 files:60000 lf:33554000 ab:8388600 long:60000 long/8000:60000 wide:60000)

for c in "${cases[@]}"; do
  shape="${c%%:*}"
  lines="${c#*:}"
  start_server serve-list "$shape" "$lines"
  UPDATER_SERVER="127.0.0.1:$port" "$bench" list "$shape" "$lines" 2>"$work/list.err" ||
    { cat "$work/list.err" >&2; exit 1; }
  stop_server
done
