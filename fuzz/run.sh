#!/usr/bin/env bash
# Fuzzes the Jet reader for a given time: fuzz/run.sh [seconds] (default 600).
# Builds libmdb with the sanitizers when it is not there yet (build-libmdb.sh), the
# fuzzer in build-fuzz/ with clang, and the seeds with the test Jet writer (plus
# ../shared/fixtures/jet and jet-crafted where they exist). Two workers; the corpus
# grows in fuzz/out/corpus, findings land in fuzz/out/findings, the log in fuzz/out/run.log.
# Not part of the test suite or CI: it needs clang and minutes of machine time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
out="$PWD/fuzz/out"

[ -f "$out/libmdb/lib/libmdb.a" ] || bash fuzz/build-libmdb.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-3}" --target jet_reader_fuzz jet_fuzz_seeds

seeds="$out/seeds"
rm -rf "$seeds"
build-fuzz/fuzz/jet_fuzz_seeds "$seeds"
for shared in ../shared/fixtures/jet ../shared/fixtures/jet-crafted; do
  if [ -d "$shared" ]; then
    cp "$shared"/*.mdb "$seeds"/ 2>/dev/null || true
  else
    echo "no $shared: seeding with the writer's files only"
  fi
done
mkdir -p "$out/corpus" "$out/findings"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# libmdb's warnings on damaged files go to stderr, once per input: the log keeps
# libFuzzer's own lines and any report.
build-fuzz/fuzz/jet_reader_fuzz "$out/corpus" "$seeds" \
  -fork=2 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 2>&1 |
  grep --line-buffered -v -E '^(warning|Warning|mdb_read_table|Unhandled memo|error: reading page)' | tee "$out/run.log"
status=${PIPESTATUS[0]}
echo "corpus: $(ls "$out/corpus" | wc -l) files; findings: $(ls "$out/findings" | wc -l)"
exit "$status"
