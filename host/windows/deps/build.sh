#!/usr/bin/env bash
# Static mingw-w64 builds of the host core's C libraries (libsodium, Brotli, zlib) in the prefix
# build/mingw-deps/{include,lib}. Debian ships zlib for mingw; libsodium and Brotli are built from Debian's
# source packages, so nothing comes from outside the distribution. The result is cached per script and
# package version outside the work tree (a clean clone reuses it); the prefix is a link to that cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
prefix_link="$root/build/mingw-deps"
host=x86_64-w64-mingw32
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# Source packages are fetched from the mirror the machine already uses; a file of our own adds the
# deb-src entries beside the binary ones (replacing the list would drop the binary package lists).
ensure_sources() {
  if apt-cache showsrc libsodium 2>/dev/null | grep -q '^Package: libsodium'; then return; fi
  local own=/etc/apt/sources.list.d/solmarek-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:/ s/^Types:.*/Types: deb-src/; p' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$own" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee "${own%.sources}.list" >/dev/null
  else
    echo "mingw-deps: no Debian source entry to copy" >&2
    return 1
  fi
  $SUDO apt-get update -qq
}

version_of() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'; }

ensure_sources
sodium_version=$(version_of libsodium)
brotli_version=$(version_of brotli)
key=$( (cat "$0"; echo "$sodium_version $brotli_version") | sha256sum | cut -c1-16)
cache="${SOLMAREK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/solmarek}/mingw-deps-$key"

if [ ! -f "$cache/.complete" ]; then
  echo "mingw-deps: building libsodium $sodium_version and Brotli $brotli_version for $host"
  work=$(mktemp -d /tmp/solmarek-mingw-deps.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  stage="$work/prefix"
  mkdir -p "$stage/include" "$stage/lib"

  (cd "$work" && apt-get source -qq --download-only libsodium brotli >/dev/null)

  # libsodium: its tarball is a git snapshot, so the build system is generated first.
  mkdir -p "$work/sodium"
  tar -xf "$work"/libsodium_*.orig.tar.* -C "$work/sodium" --strip-components=1
  (cd "$work/sodium" && ./autogen.sh -s >/dev/null 2>&1 &&
    ./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static \
      --disable-dependency-tracking >/dev/null &&
    make -s -j"$(nproc)" >/dev/null 2>&1 && make -s install >/dev/null)

  mkdir -p "$work/brotli"
  tar -xf "$work"/brotli_*.orig.tar.* -C "$work/brotli" --strip-components=1
  cmake -S "$work/brotli" -B "$work/brotli-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/host/windows/mingw-toolchain.cmake" -DBROTLI_DISABLE_TESTS=ON \
    -DCMAKE_INSTALL_PREFIX="$stage" >/dev/null
  cmake --build "$work/brotli-build" -j"$(nproc)" --target brotlicommon-static brotlidec-static brotlienc-static >/dev/null
  cp -r "$work/brotli/c/include/brotli" "$stage/include/"
  for part in common dec enc; do
    cp "$work/brotli-build/libbrotli$part-static.a" "$stage/lib/libbrotli$part.a"
  done

  # zlib comes built from Debian's libz-mingw-w64-dev.
  cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$stage/include/"
  cp /usr/$host/lib/libz.a "$stage/lib/"

  touch "$stage/.complete"
  mkdir -p "$(dirname "$cache")"
  rm -rf "$cache"
  mv "$stage" "$cache"
fi

mkdir -p "$(dirname "$prefix_link")"
ln -sfn "$cache" "$prefix_link"
