#!/usr/bin/env bash
# Builds the libjpeg-turbo that the system has installed, from Debian's own
# source package of that version, as a static jpeg62 library with the fuzzer's
# coverage and ASan and UBSan (SIMD on, as Debian ships it), so that the fuzz
# targets see where their inputs go inside the library.
#
#   bash fuzz/build-libjpeg.sh <folder>
#
# Leaves <folder>/prefix/include (jpeglib.h and its companions) and
# <folder>/prefix/lib/libjpeg.a. Fetches the source with apt-get source; when
# no source index is configured, adds a deb-src entry for the Debian suites
# the system's own entries name, and says so.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${KELVARO_JOBS:-$(nproc)}

fail() {
  echo "build-libjpeg: $*" >&2
  exit 1
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

read -r package version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libjpeg62-turbo-dev 2>/dev/null) ||
  fail "libjpeg62-turbo-dev is not installed"
command -v dpkg-source >/dev/null || fail "dpkg-source is missing (install dpkg-dev)"
command -v nasm >/dev/null || fail "nasm is missing: the library's SIMD code needs it"
command -v clang >/dev/null || fail "clang is missing"

# The Debian suites of the system's own entries (both formats), as deb-src.
source_entries() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v code="$codename" '
      function flush() {
        if (isdeb && ours) { print "Types: deb-src"; printf "%s", rest; print "" }
        isdeb = 0; ours = 0; rest = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) isdeb = 1; next }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == code || index($i, code "-") == 1) ours = 1 }
      { rest = rest $0 "\n" }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v code="$codename" '
      $1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) while ($i !~ /\]$/) i++
        if ($i ~ /^\[/ || $i ~ /\]$/) i++
        suite = $(i + 1)
        if (suite == code || index(suite, code "-") == 1) { sub(/^deb/, "deb-src"); print }
      }' "$f"
  done
}

src="$dir/source"
stamp="$src/.version"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$package $version" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  if ! (cd "$src" && apt-get source --print-uris "$package=$version" >/dev/null 2>&1); then
    added=/etc/apt/sources.list.d/kelvaro-deb-src.sources
    if [ -e "$added" ]; then
      "${sudo_cmd[@]}" apt-get update -q >/dev/null || true
    else
      entries=$(source_entries)
      [ -n "$entries" ] || fail "no source index for $package and no Debian suite in the apt sources to add one for"
      echo "build-libjpeg: no source index for $package; adding deb-src entries for the system's Debian suites to $added:"
      echo "$entries" | sed '/^$/d; s/^/    /'
      echo "$entries" | "${sudo_cmd[@]}" tee "$added" >/dev/null
      "${sudo_cmd[@]}" apt-get update -q >/dev/null || fail "apt-get update failed"
    fi
  fi
  (cd "$src" && apt-get source -q "$package=$version") >"$dir/apt-source.log" 2>&1 || {
    tail -n 20 "$dir/apt-source.log" >&2
    fail "apt-get source $package=$version failed"
  }
  echo "$package $version" >"$stamp"
fi
tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
[ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || fail "no unpacked source tree in $src"

# Instrumented like the fuzz targets; only the static library is built.
# Without UBSan's pointer-overflow check, which makes clang 14 take over a
# minute on jchuff.c alone: AddressSanitizer still sees any access out of bounds.
flags="-g -O2 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=pointer-overflow"
flags+=" -fno-sanitize-recover=all"
cmake -S "$tree" -B "$dir/build" -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$flags" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON >"$dir/configure.log" 2>&1 || {
  tail -n 20 "$dir/configure.log" >&2
  fail "configuring libjpeg-turbo failed"
}
cmake --build "$dir/build" -j"$jobs" --target jpeg-static >"$dir/build.log" 2>&1 || {
  tail -n 20 "$dir/build.log" >&2
  fail "building libjpeg-turbo failed"
}
mkdir -p "$dir/prefix/include" "$dir/prefix/lib"
cp "$tree/jpeglib.h" "$tree/jmorecfg.h" "$tree/jerror.h" "$dir/build/jconfig.h" "$dir/prefix/include/"
cp "$dir/build/libjpeg.a" "$dir/prefix/lib/"
echo "build-libjpeg: $package $version, static, instrumented, in $dir/prefix"
