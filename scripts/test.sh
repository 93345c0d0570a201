#!/usr/bin/env bash
# Installs what is missing, builds the updater with its tests and runs them all;
# then builds the tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test that needs no desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

# The tests of what may be written, replaced and deleted, once more as an ordinary user:
# root passes permission bits by, an ordinary user is bound by them.
if [ "$(id -u)" -eq 0 ]; then
  user=65534
  if setpriv --reuid=$user --regid=$user --clear-groups test -x build/tests/unit_tests; then
    runtime=$(mktemp -d)
    chown $user:$user "$runtime"
    as_user() {
      setpriv --reuid=$user --regid=$user --clear-groups \
        env HOME="$runtime" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen "$@"
    }
    as_user build/tests/unit_tests --gtest_brief=1 --gtest_filter='FileWrites.*:CopyFileNoReplace.*:FileOps.*'
    as_user build/tests/window_tests --gtest_brief=1 \
      --gtest_filter='Step3.*:Kinds/Step3Target.*:ShowHandling.Rovozovovi*:ShowHandling.Leftovers*:ShowHandling.MissingMainExecutable*:UpdateStamp.*'
    as_user build/tests/http_tests --gtest_brief=1 --gtest_filter='Step2.*:LetterCase.*'
    rm -rf "$runtime"
  else
    echo "not run as an ordinary user: the build folder is closed to other users"
  fi
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPDATER_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 -LE e2e)
