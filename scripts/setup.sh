#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages and npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgnutls28-dev nettle-dev libgmp-dev libsodium-dev libngtcp2-dev libngtcp2-crypto-gnutls-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev librsvg2-common libxdamage-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  chromium xvfb xauth iproute2 util-linux webkit2gtk-driver x11-utils xdotool
  desktop-file-utils appstream lintian dpkg-dev file devscripts dbus-daemon
)

# Node.js may already come from another source whose package conflicts with Debian's npm.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

npm ci --ignore-scripts --no-audit --no-fund
if [ -f scripts/copy-fonts.mjs ]; then node scripts/copy-fonts.mjs; fi
