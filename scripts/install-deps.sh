#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: scripts/install-deps.sh [build|test]   (default: test, which includes build)
set -euo pipefail
what=${1:-test}

build_pkgs=(
  cmake g++ pkg-config make
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsecret-1-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev
)
test_pkgs=(
  xvfb openbox x11-utils x11-apps xdotool wmctrl curl
  gnome-keyring libsecret-tools dbus dbus-x11
  clang-16 libclang-rt-16-dev binutils-mingw-w64-x86-64
  fonts-noto-core fonts-noto-color-emoji openssl iproute2 util-linux python3 procps psmisc
  imagemagick clang-format
)

pkgs=("${build_pkgs[@]}")
[ "$what" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
