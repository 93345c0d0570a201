#!/usr/bin/env bash
# Rebuilds libmdb from Debian's mdbtools source package with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, into fuzz/out/libmdb (a static library and its header).
# The reader links the shared library Debian ships; only the fuzzer links this one.
#
# Debian's mirror no longer carries the sources of bookworm's mdbtools (1.0.0+dfsg-1.1,
# the version the updater links): the script asks for that version first and takes
# the current Debian release's package (1.0.1) when it cannot be had. apt checks both
# tarballs against the source index's hashes; no system apt setting is changed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/out"
work="$out/mdbtools-src"
prefix="$out/libmdb"

# The sources come from Debian's mirror; these build them.
bash "$here/../scripts/install-deps.sh" clang autoconf automake libtool bison flex gawk

# A private apt state with only Debian's source index, so that apt-get source works
# without a deb-src line in the system's lists.
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
fetch() {  # suite [version]
  echo "deb-src http://deb.debian.org/debian $1 main" >"$work/apt/sources.list"
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o APT::Sandbox::User=root)
  "${apt[@]}" update
  rm -f "$work"/mdbtools_*
  # The .dsc may be missing from the mirror while both tarballs are there; apt has
  # checked each tarball it fetched against the index, so they are enough.
  (cd "$work" && "${apt[@]}" --download-only source "mdbtools${2:+=$2}") || true
  ls "$work"/mdbtools_*.orig.tar.* >/dev/null 2>&1 && ls "$work"/mdbtools_*.debian.tar.* >/dev/null 2>&1
}
installed="$(dpkg-query -W -f='${Version}' libmdb3 2>/dev/null || true)"
if ! fetch bookworm "$installed"; then
  echo "Debian's mirror has no sources of mdbtools $installed; taking the current release's" >&2
  fetch trixie
fi

src="$work/build"
mkdir -p "$src"
tar -xf "$work"/mdbtools_*.orig.tar.* -C "$src" --strip-components=1
tar -xf "$work"/mdbtools_*.debian.tar.* -C "$src"
if [ -f "$src/debian/patches/series" ]; then
  while read -r patch; do
    [ -n "$patch" ] && [ "${patch:0:1}" != "#" ] && patch -d "$src" -p1 -s <"$src/debian/patches/$patch"
  done <"$src/debian/patches/series"
fi

cd "$src"
[ -x configure ] || autoreconf -fi >/dev/null
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CFLAGS="-g -O1 $sanitize" LDFLAGS="$sanitize" \
  ./configure --quiet --prefix="$prefix" --disable-shared --enable-static --disable-man >/dev/null
make -s -j"${JOBS:-3}" -C src/libmdb
make -s -C src/libmdb install
make -s -C include install
echo "libmdb with sanitizers: $prefix ($(basename "$work"/mdbtools_*.orig.tar.*))"
