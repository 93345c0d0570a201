#!/usr/bin/env bash
# GET of a large generated body from a local server into a file: the program's HTTP
# client against curl on the same server in the same run, both timed over the transfer
# alone. Prints throughput, peak memory for two body sizes, the time ours takes over
# curl's (above 1 = slower), and the longest gap between event-loop turns. Then the
# client's limits, and hostile answers to the list GET, each case a process of its
# own: whether its requests failed, time, the longest event-loop gap, the most body
# held, the size of the Cookie header the next request carries and peak memory.
# Usage: bench/run_http_bench.sh [build folder, default build-release]
set -euo pipefail

source "$(dirname "$0")/bench_common.sh" "${1:-}" http_get_bench

printf '%-6s %-7s %10s %12s %16s\n' size client MiB/s peak_RSS_KiB longest_gap_ms
for mib in 256 1024; do
  bytes=$((mib * 1024 * 1024))
  start_server serve "$bytes"
  address="http://127.0.0.1:$port/big.bin"

  for round in 1 2 3; do
    ours="$(/usr/bin/time -v -o "$work/ours.time" "$bench" get "$address" "$work/body" 2>"$work/ours.err")" ||
      { cat "$work/ours.err" >&2; exit 1; }
    [ "$(stat -c %s "$work/body")" -eq "$bytes" ] || { echo "short body from our client" >&2; exit 1; }
    rm -f "$work/body"
    theirs="$(/usr/bin/time -v -o "$work/curl.time" curl -s -o "$work/body" -w '%{speed_download}' "$address")"
    [ "$(stat -c %s "$work/body")" -eq "$bytes" ] || { echo "short body from curl" >&2; exit 1; }
    rm -f "$work/body"

    ours_rate="$(echo "$ours" | awk '{print $6}')"
    gap="$(echo "$ours" | awk '{print $8}')"
    curl_rate="$(awk -v b="$theirs" 'BEGIN { printf "%.1f", b / 1048576 }')"
    printf '%-6s %-7s %10s %12s %16s\n' "${mib}M" ours "$ours_rate" "$(peak_kib "$work/ours.time")" "$gap"
    printf '%-6s %-7s %10s %12s %16s\n' "${mib}M" curl "$curl_rate" "$(peak_kib "$work/curl.time")" "-"
    # In time, as every ratio here: above 1, ours is slower.
    awk -v o="$ours_rate" -v c="$curl_rate" -v r="$round" 'BEGIN { printf "       round %d: ours/curl %.2f\n", r, c / o }'
  done

  stop_server
done

echo
echo "limits: $("$bench" caps)"
printf '%-30s %7s %8s %15s %11s %14s %13s\n' case failed seconds longest_gap_ms held_bytes cookie_header peak_RSS_KiB
start_server serve-hostile
"$bench" cases | while read -r name; do
  result="$(/usr/bin/time -v -o "$work/hostile.time" "$bench" hostile "$port" "$name" 2>"$work/hostile.err")" ||
    { cat "$work/hostile.err" >&2; exit 1; }
  # failed 1/1 seconds 0.123 longest_gap_ms 21.0 held_body 0 next_cookie_header 150
  echo "$result" | awk -v n="$name" -v rss="$(peak_kib "$work/hostile.time")" \
    '{ printf "%-30s %7s %8s %15s %11s %14s %13s\n", n, $2, $4, $6, $8, $10, rss }'
done
stop_server
