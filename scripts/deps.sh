#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and runs with.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libsdl2-dev libsdl2-ttf-dev
  libsqlite3-dev sqlite3
  libjpeg62-turbo-dev
  libxvidcore-dev libxvidcore4
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  poppler-utils
  libssl-dev openssl
  libx11-dev libxtst-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0 mesa-utils
  libfontconfig-dev fontconfig fonts-wqy-microhei fonts-dejavu-core
  xvfb xauth
  libwebkit2gtk-4.1-dev libjs-leaflet xdotool
  python3 python3-openpyxl
  python3-pyatspi python3-xlib at-spi2-core dbus-daemon dbus-bin
  libxlsxwriter-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
