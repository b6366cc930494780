#!/usr/bin/env bash
# Installs what building and running need (Debian packages with apt-get, npm packages
# with npm); `setup.sh package` adds what making the Debian package needs, and
# `setup.sh tests` adds what the tests need besides (the test frameworks, the page's
# browser, the sanitizer and fuzzing compiler, the X server, the validators, lintian).
set -euo pipefail
cd "$(dirname "$0")/.."
set_name=${1:-run}

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgnutls28-dev nettle-dev libgmp-dev libsodium-dev libngtcp2-dev libngtcp2-crypto-gnutls-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev librsvg2-common libxdamage-dev
)
package_tools=(dpkg-dev file)
test_tools=(
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  chromium xvfb xauth iproute2 util-linux webkit2gtk-driver x11-utils xdotool dbus-daemon
  desktop-file-utils appstream lintian devscripts man-db
)
case "$set_name" in
  run) ;;
  package) packages+=("${package_tools[@]}") ;;
  tests) packages+=("${package_tools[@]}" "${test_tools[@]}") ;;
  *) echo "usage: setup.sh [run|package|tests]" >&2; exit 2 ;;
esac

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

# The build takes the ML-DSA sources and the page's fonts from npm; only the tests use
# the development packages (the crypto cross-check's libraries, the page's browser
# driver). What is installed already at the locked versions is kept as it is.
npm_omit=(--omit=dev)
[ "$set_name" = tests ] && npm_omit=()
if ! npm ls --depth=0 "${npm_omit[@]}" >/dev/null 2>&1; then
  npm ci --ignore-scripts --no-audit --no-fund "${npm_omit[@]}"
fi
node scripts/copy-fonts.mjs
