#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian 12 machine: Debian packages first, then each
# package folder's locked npm dependencies. Safe to run again: it only does what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

apt_packages=(
  build-essential cmake pkg-config clang-format
  libgtest-dev googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsodium-dev libcurl4-openssl-dev libbrotli-dev
  nlohmann-json3-dev brotli
  chromium xvfb xauth dbus-x11 gnome-keyring libsecret-tools
  minisign python3-cryptography
  g++-mingw-w64-x86-64 wine64 libz-mingw-w64-dev autoconf automake libtool
  clang libclang-rt-14-dev libxtst-dev zlib1g-dev x11-utils iproute2
  nodejs npm
  fonts-noto-color-emoji fonts-noto-core
)

missing=()
for p in "${apt_packages[@]}"; do
  # nodejs/npm may come from elsewhere (a newer Node on PATH); only ask apt when the command is absent.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install: Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

# Each npm folder is installed from its lock file; a stamp beside node_modules records the lock it came from.
# The folders install side by side: the time goes to the network, not the processor.
npm_ci() {
  local d=$1 sum=$2
  (cd "$d" && npm ci --no-audit --no-fund --loglevel=error) && echo "$sum" > "$d/node_modules/.lock-stamp"
}
pids=()
for dir in client service e2e; do
  d="$root/$dir"
  [ -f "$d/package-lock.json" ] || continue
  stamp="$d/node_modules/.lock-stamp"
  sum=$(sha256sum "$d/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    echo "install: npm ci in $dir"
    npm_ci "$d" "$sum" &
    pids+=($!)
  fi
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
if [ "$failed" != 0 ]; then
  echo "install: npm ci failed" >&2
  exit 1
fi
