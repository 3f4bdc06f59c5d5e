#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n qt6-charts-dev libqt6opengl6-dev
  libgl-dev libxlsxwriter-dev zlib1g-dev libsqlite3-dev unzip
  fonts-wqy-microhei xvfb xauth x11-utils unrtf
  libmosquitto-dev mosquitto mosquitto-clients postgresql libqt6sql6-psql openssl
)
"$(dirname "$0")/install-packages.sh" "${PKGS[@]}"
