# What the benchmark scripts share: the Release build of a benchmark program, a
# scratch folder in TMPDIR (/tmp without it), and the program's server mode run as a
# process of its own; the folder and the server are gone when the script exits.
# Source it with the build folder (empty: build-release) and the program's target;
# it sets $bench, the built program, and $work, the scratch folder.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_TESTS=OFF >/dev/null
cmake --build "$build" --target "$2" >/dev/null
bench="$build/bench/$2"

work="$(mktemp -d -t "$2.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# "$bench" with these arguments (a serve mode); sets $port once the server listens.
start_server() {
  "$bench" "$@" >"$work/port" &
  server_pid=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  port="$(cat "$work/port")"
  rm -f "$work/port"
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
