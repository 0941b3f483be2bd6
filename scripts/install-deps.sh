#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and benchmark the player.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config make ccache
  # media libraries (libraries and headers only, no command-line tools)
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev
  libswresample-dev libswscale-dev libavdevice-dev
  # audio output
  libsdl2-dev libsdl2-mixer-dev
  # text subtitles
  libass-dev
  # LAN sharing: pairing (CPace), records and long-term keys
  libsodium-dev
  # LAN sharing: peer names compared as they look (ICU's normalisation and spoof checker)
  libicu-dev
  # UI toolkit (Widgets, D-Bus and the offscreen platform; CMake's Qt6Gui needs the OpenGL headers)
  qt6-base-dev libgl-dev
  # the tables: SQLite through Qt SQL
  libqt6sql6-sqlite
  # screen capture on X11, and a virtual display for its tests
  libx11-dev xvfb xauth
  # tests and benchmarks (the desktop tests run a private D-Bus daemon)
  libgtest-dev libgmock-dev libbenchmark-dev dbus-daemon
  # desktop-file-validate, for the installed desktop entry
  desktop-file-utils
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
