#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Works as root, or as a normal user through sudo; skips what is installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5svg5-dev
  qttools5-dev qttools5-dev-tools qttranslations5-l10n
  libpugixml-dev zlib1g-dev libsodium-dev libunicorn-dev libelf-dev
  gcc-arm-none-eabi libnewlib-arm-none-eabi gcc-riscv64-unknown-elf
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  fonts-noto-cjk xvfb xdotool x11-apps imagemagick
  gettext
  srecord python3 python3-intelhex python3-pyelftools binutils gdb
  libmodbus-dev socat
  minisign nginx-light
  libqt5sql5-sqlite libqt5sql5-psql postgresql
  dpkg-dev lintian desktop-file-utils appstream groff-base bash-completion
  iproute2 util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
