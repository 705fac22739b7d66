#!/usr/bin/env bash
# Installs the Debian bookworm packages the till needs to build, run and test.
# Works as root or through sudo; does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev libmicrohttpd-dev
  qt6-pdf-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
  qcoro-qt6-dev nlohmann-json3-dev libssl-dev libqrencode-dev libsqlite3-dev sqlite3 zlib1g-dev unzip
  qt6-translations-l10n fonts-noto-core fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
