#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kelvaro.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git file
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libgl-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  nasm dpkg-dev  # the fuzzing step builds libjpeg-turbo from its Debian source package
  fonts-liberation2 fonts-noto-cjk
  xvfb xauth
  desktop-file-utils appstream lintian
  slurm-wlm munge
)

bash "$(dirname "$0")/install-missing.sh" "${packages[@]}"
