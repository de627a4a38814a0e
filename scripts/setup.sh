#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and run Kelvaro; with
# --tests also what its tests, benchmarks and fuzzing need.
#
#   bash scripts/setup.sh [--tests]
set -euo pipefail

build_and_run=(
  build-essential cmake pkg-config git file
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools  # the translations: Qt6LinguistTools, lrelease and lupdate
  libjpeg62-turbo-dev liblcms2-dev
  fonts-liberation2 fonts-noto-cjk
)

tests=(
  libjpeg-turbo-progs
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcap-dev  # tests of refused rights take root's capabilities away
  clang libclang-rt-14-dev
  nasm dpkg-dev  # the fuzzing step builds libjpeg-turbo from its Debian source package
  xvfb xauth
  desktop-file-utils appstream lintian
  slurm-wlm munge
  bash-completion zsh fish libimage-exiftool-perl
  python3-pil acl attr dosfstools  # other tools' JPEG files, ACLs and attributes, a file system without them
  fusefat  # the same vfat image through FUSE, where the kernel has no vfat
  libglib2.0-bin  # gio: GLib's own trash, which the trash tests compare with
  imagemagick libvips-tools  # the references of the filtered thumbnails
  libswscale-dev  # the resampler the filtered draw was measured against (bench_resample)
  liblcms2-utils icc-profiles-free libgs-common  # the colour profile tests
)

packages=("${build_and_run[@]}")
[ "${1:-}" != --tests ] || packages+=("${tests[@]}")
bash "$(dirname "$0")/install-missing.sh" "${packages[@]}"
