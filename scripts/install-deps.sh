#!/usr/bin/env bash
# Installs, from Debian's packages, everything the updater needs to build, run and be tested.
# Both README commands call it; it only asks apt-get for what is missing. Packages
# given as arguments are installed too (the fuzzer's build needs a few more).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev
  mdbtools-dev libglib2.0-dev
  libx11-dev libxcb1-dev
  xvfb xdotool openbox x11-utils imagemagick fonts-noto-cjk
  xdg-utils curl hyperfine time python3
  locales
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
