#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (idempotent).
set -euo pipefail
PKGS=(
  cmake ninja-build g++ pkg-config git
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libyaml-cpp-dev libre2-dev
  libssl-dev zlib1g-dev libminizip-dev libqrencode-dev libstb-dev libsecret-1-dev uuid-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev
  libgtest-dev libgmock-dev
  ffmpeg tmux dbus gnome-keyring libsecret-tools unzip ccache clang-format
  valgrind
  zsh fish
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
