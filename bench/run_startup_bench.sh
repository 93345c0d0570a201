#!/usr/bin/env bash
# Start-up: milliseconds from the start of the process to the map of its window, for
# the updater (interactive, in a demonstration installation) and for a Qt hello
# window, on a virtual display without a window manager and then with openbox. The
# two programs take turns, after one unmeasured run each. Prints every configuration's
# median, fastest and slowest run.
# Usage: [ROUNDS=n] bench/run_startup_bench.sh [build folder, default build-startup]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-startup}"
rounds=${ROUNDS:-20}
# The demonstration installation is laid out by the tests' database writer.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_TESTS=ON >/dev/null
cmake --build "$build" --target update make_demo hello_window map_timer >/dev/null

work="$(mktemp -d /tmp/startup_bench.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

product="$("$build/demo/make_demo" "$work/demo")"
install -m 0755 "$build/update" "$product/检查更新.exe"
# Nothing is asked of a server before the window shows; a closed port all the same.
export UPDATER_SERVER=127.0.0.1:1
unset QT_QPA_PLATFORM

n=$((200 + $$ % 500))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs both programs $rounds times; prints a line for each.
measure() {
  : >"$work/updater.ms"
  : >"$work/hello.ms"
  "$build/bench/map_timer" "$product/检查更新.exe" >/dev/null
  "$build/bench/map_timer" "$build/bench/hello_window" >/dev/null
  for _ in $(seq "$rounds"); do
    "$build/bench/map_timer" "$product/检查更新.exe" >>"$work/updater.ms"
    "$build/bench/map_timer" "$build/bench/hello_window" >>"$work/hello.ms"
  done
  for program in updater hello; do
    printf '%-16s %-8s %9s %9s %9s\n' "$1" "$program" "$(median <"$work/$program.ms")" \
      "$(sort -g "$work/$program.ms" | head -1)" "$(sort -g "$work/$program.ms" | tail -1)"
  done
}

echo "exec to map, ms, $rounds runs each"
printf '%-16s %-8s %9s %9s %9s\n' desktop program median fastest slowest
measure "no WM"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
measure "openbox"
