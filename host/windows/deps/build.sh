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

versions_of() { apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -Vru | tr '\n' ' '; }

# Fetches the newest source that the mirror serves: a security update may be listed but absent, and then
# the release's own version is taken.
fetch_source() {
  local package=$1 codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  apt-get source -qq --only-source --download-only "$package" >/dev/null 2>&1 && return 0
  [ -n "$codename" ] && apt-get source -qq --only-source --download-only "$package/$codename" >/dev/null 2>&1 && return 0
  echo "mingw-deps: no source of $package could be fetched" >&2
  return 1
}

# Unpacks the upstream tarball of PACKAGE into DIR and applies Debian's patches (security fixes among them).
unpack_source() {
  local package=$1 dir=$2 patch
  mkdir -p "$dir"
  tar -xf "$work/${package}"_*.orig.tar.* -C "$dir" --strip-components=1
  if ls "$work/${package}"_*.debian.tar.* >/dev/null 2>&1; then
    tar -xf "$work/${package}"_*.debian.tar.* -C "$dir"
    if [ -f "$dir/debian/patches/series" ]; then
      while read -r patch _; do
        case "$patch" in ''|'#'*) continue ;; esac
        patch -s -p1 -d "$dir" < "$dir/debian/patches/$patch"
      done < "$dir/debian/patches/series"
    fi
  fi
}

ensure_sources
sodium_versions=$(versions_of libsodium)
brotli_versions=$(versions_of brotli)
key=$( (cat "$0"; echo "$sodium_versions / $brotli_versions") | sha256sum | cut -c1-16)
cache="${SOLMAREK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/solmarek}/mingw-deps-$key"

if [ ! -f "$cache/.complete" ]; then
  echo "mingw-deps: building libsodium and Brotli for $host from Debian's sources"
  work=$(mktemp -d /tmp/solmarek-mingw-deps.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  stage="$work/prefix"
  mkdir -p "$stage/include" "$stage/lib"

  (cd "$work" && fetch_source libsodium && fetch_source brotli)

  # libsodium: its tarball is a git snapshot, so the build system is generated first.
  unpack_source libsodium "$work/sodium"
  (cd "$work/sodium" && ./autogen.sh -s >/dev/null 2>&1 &&
    ./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static \
      --disable-dependency-tracking >/dev/null &&
    make -s -j"$(nproc)" >/dev/null 2>&1 && make -s install >/dev/null)

  unpack_source brotli "$work/brotli"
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
