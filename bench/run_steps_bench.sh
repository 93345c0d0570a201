#!/usr/bin/env bash
# Step 1 (the update list and one size probe per row) and step 2 (the download of the
# changed files) run on the update window against a local feed, beside one curl
# process making the same requests to the same server in the same round. Both are
# timed as whole processes, start and exit included; every ratio is ours / peer in
# time, above 1 = ours slower. Also prints peak memory for two file sizes and the
# longest gap between event-loop turns. The updater flushes every downloaded file to
# disk before it takes its name; curl does not, so step 2 also compares with curl with
# its files flushed after it (curl+sync). Many small files are measured against a plain
# client that flushes and renames each file as the updater must (plain), since there
# the flushes are most of the time. The scratch folder lies in TMPDIR: point it at a
# journaled file system for a user's disk (tmpfs shows the processor's share alone).
# Usage: [ROUNDS=n] bench/run_steps_bench.sh [build folder, default build-release]
set -euo pipefail

source "$(dirname "$0")/bench_common.sh" "${1:-}" steps_bench

rows=2000
probe_bytes=1048576
files=20
small_files=2000
small_bytes=10240
rounds=${ROUNDS:-5}
declare -A out

now_ns() { date +%s%N; }
file_name() { printf 'f%04d.bin' "$1"; }

# A fresh feed of $1 files of $2 bytes for every round; sets $host and $feed.
start_feed() {
  start_server serve "$1" "$2"
  host="127.0.0.1:$port"
  feed="http://$host/soft/zarado/"
}

# Runs curl on config $1; prints its seconds. Every transfer must have made a
# connection of its own, as the program's requests do: $2 transfers, $2 connections.
run_curl() {
  local start end made
  start="$(now_ns)"
  /usr/bin/time -v -o "$work/curl.time" curl -s -K "$1" >"$work/curl.out"
  end="$(now_ns)"
  made="$(grep -c '^connects 1$' "$work/curl.out" || true)"
  [ "$made" -eq "$2" ] || { echo "curl made $made of $2 transfers on new connections" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}

# Runs our process with arguments "$@", its output kept in $work/ours.out; prints its seconds.
run_ours() {
  local start end
  start="$(now_ns)"
  UPDATER_SERVER="$host" /usr/bin/time -v -o "$work/ours.time" "$bench" "$@" >"$work/ours.out" 2>"$work/ours.err" ||
    { cat "$work/ours.err" >&2; exit 1; }
  end="$(now_ns)"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}

ratio() { awk -v o="$1" -v c="$2" 'BEGIN { printf "%.2f", o / c }'; }
# MiB/s of $2 bytes in $1 seconds.
rate() { awk -v s="$1" -v b="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

field() { echo "$1" | awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }

echo "Step 1: list GET and $rows HEADs, one connection each"
printf '%-6s %9s %9s %10s %12s %12s %16s\n' round ours_s curl_s ours/curl step1_s peak_RSS_KiB longest_gap_ms
ratios=()
for round in $(seq "$rounds"); do
  start_feed "$rows" "$probe_bytes"
  {
    echo "url = \"${feed}update_list_ok.txt\""
    echo 'write-out = "connects %{num_connects}\n"'
    echo next
    echo head
    echo 'write-out = "connects %{num_connects}\n"'
    for i in $(seq "$rows"); do echo "url = \"$feed$(file_name "$i")\""; done
  } >"$work/step1.curl"
  theirs="$(run_curl "$work/step1.curl" $((rows + 1)))"
  ours_s="$(run_ours step1 "$rows" "$probe_bytes")"
  ours="$(cat "$work/ours.out")"
  stop_server
  ratios+=("$(ratio "$ours_s" "$theirs")")
  printf '%-6s %9s %9s %10s %12s %12s %16s\n' "$round" "$ours_s" "$theirs" "${ratios[-1]}" "$(field "$ours" seconds)" \
    "$(peak_kib "$work/ours.time")" "$(field "$ours" longest_gap_ms)"
done
echo "median ours/curl $(median "${ratios[@]}")"

echo
echo "Step 2: $files files downloaded one after another, one connection each, after the"
echo "list GET and the HEADs of step 1 in the same process (ours runs step 3 too)"
printf '%-6s %-6s %-9s %9s %10s %12s %16s\n' size round client seconds MiB/s peak_RSS_KiB longest_gap_ms
mkdir "$work/curl"
for mib in 10 50; do
  bytes=$((mib * 1024 * 1024))
  ratios=()
  flushed_ratios=()
  for round in $(seq "$rounds"); do
    start_feed "$files" "$bytes"
    {
      echo "url = \"${feed}update_list_ok.txt\""
      echo 'write-out = "connects %{num_connects}\n"'
      echo next
      echo head
      echo 'write-out = "connects %{num_connects}\n"'
      for i in $(seq "$files"); do echo "url = \"$feed$(file_name "$i")\""; done
      echo next
      echo 'write-out = "connects %{num_connects}\n"'
      for i in $(seq "$files"); do
        echo "url = \"$feed$(file_name "$i")\""
        echo "output = \"$work/curl/$(file_name "$i")\""
      done
    } >"$work/step2.curl"
    theirs="$(run_curl "$work/step2.curl" $((2 * files + 1)))"
    for i in $(seq "$files"); do
      [ "$(stat -c %s "$work/curl/$(file_name "$i")")" -eq "$bytes" ] || { echo "short file from curl" >&2; exit 1; }
    done
    sync_start="$(now_ns)"
    sync "$work/curl/"*
    flushed="$(awk -v c="$theirs" -v s="$sync_start" -v e="$(now_ns)" 'BEGIN { printf "%.3f", c + (e - s) / 1e9 }')"
    rm -f "$work/curl/"*
    ours_s="$(run_ours step2 "$files" "$bytes")"
    ours="$(cat "$work/ours.out")"
    stop_server

    printf '%-6s %-6s %-9s %9s %10s %12s %16s\n' "${mib}M" "$round" ours "$ours_s" "$(rate "$ours_s" $((files * bytes)))" \
      "$(peak_kib "$work/ours.time")" "$(field "$ours" longest_gap_ms)"
    printf '%-6s %-6s %-9s %9s %10s %12s %16s\n' "${mib}M" "$round" curl "$theirs" "$(rate "$theirs" $((files * bytes)))" \
      "$(peak_kib "$work/curl.time")" "-"
    printf '%-6s %-6s %-9s %9s %10s %12s %16s\n' "${mib}M" "$round" curl+sync "$flushed" "$(rate "$flushed" $((files * bytes)))" - "-"
    ratios+=("$(ratio "$ours_s" "$theirs")")
    flushed_ratios+=("$(ratio "$ours_s" "$flushed")")
  done
  echo "${mib}M    ours/curl by round: ${ratios[*]}; median $(median "${ratios[@]}")"
  echo "${mib}M    ours/(curl+sync) by round: ${flushed_ratios[*]}; median $(median "${flushed_ratios[@]}")"
done

echo
echo "Step 2: $small_files files of $small_bytes bytes, one connection each, against a plain client that flushes and renames each"
echo "(plain-safe: the plain client writing through the updater's own write primitive, for what the file rules cost)"
printf '%-6s %-10s %9s %10s\n' round client seconds MiB/s
ratios=()
safe_ratios=()
for round in $(seq "$rounds"); do
  start_feed "$small_files" "$small_bytes"
  # Our process runs step 1 and step 3 around the downloads, so every client is timed
  # from inside, over the downloads alone.
  for client in step2 plain plain-safe; do
    run_ours "$client" "$small_files" "$small_bytes" >/dev/null
    out["$client"]="$(cat "$work/ours.out")"
  done
  stop_server
  printf '%-6s %-10s %9s %10s\n' "$round" ours "$(field "${out[step2]}" seconds)" "$(field "${out[step2]}" MiB/s)"
  for client in plain plain-safe; do
    printf '%-6s %-10s %9s %10s\n' "$round" "$client" "$(field "${out[$client]}" seconds)" "$(field "${out[$client]}" MiB/s)"
  done
  ratios+=("$(ratio "$(field "${out[step2]}" seconds)" "$(field "${out[plain]}" seconds)")")
  safe_ratios+=("$(ratio "$(field "${out[plain-safe]}" seconds)" "$(field "${out[plain]}" seconds)")")
done
echo "small  ours/plain time by round: ${ratios[*]}; median $(median "${ratios[@]}")"
echo "small  plain-safe/plain time by round: ${safe_ratios[*]}; median $(median "${safe_ratios[@]}")"
