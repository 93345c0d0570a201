#!/usr/bin/env bash
# Installs what is missing, builds the updater and runs it.
#
#   scripts/run.sh [doit]           a demonstration: a product installation one version
#                                   behind and a local update server (127.0.0.1) with the
#                                   next version; the updater updates it while you watch
#   scripts/run.sh FOLDER [doit]    installs the updater into the product folder FOLDER
#                                   as 检查更新.exe and runs it against the configured
#                                   update server (UPDATER_SERVER)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target update make_demo

# A file named "update" would stand where the staging folder update/ belongs, so the
# updater lives in the product folder under the name of the product family's updater.
install_into() {
  install -m 0755 build-release/update "$1/检查更新.exe"
}

if [ $# -gt 0 ] && [ -d "$1" ]; then
  folder="$(cd "$1" && pwd)"
  shift
  install_into "$folder"
  exec "$folder/检查更新.exe" "$@"
fi

demo="$root/build-release/demo"
product="$(build-release/demo/make_demo "$demo")"
install_into "$product"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 demo/serve.py "$demo/server" "$port" >"$demo/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

echo "Demonstration installation: $product"
echo "Local update server: http://127.0.0.1:$port/soft/zarado/ (log: $demo/server.log)"
status=0
UPDATER_SERVER="127.0.0.1:$port" "$product/检查更新.exe" "$@" || status=$?
echo "The updater ended with exit code $status. The installation now holds:"
ls -l "$product"
exit $status
