#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent; quiet when all is there.
# clang and its fuzzer runtime (libclang_rt.fuzzer, in libclang-rt-<version>-dev) build the fuzz preset.
# libexpat1-dev: the CoreFoundation stand-in's property-list reader.
# fonts-dejavu-core: the face of the Quartz stand-in's theme text (DejaVu Sans), and the serif and monospaced
# faces the carbon stand-in draws the Mac families in (Times, Courier, Monaco).
# libx11-dev, libxtst-dev, xvfb: the carbon stand-in's on-screen front end and its tests on an Xvfb of their own.
# trash-cli (trash-list) checks that the Finder stand-in's trash follows the freedesktop layout.
# unrtf checks the text view's RTF reader (only in its test).
# argyll (xicclu, an independent colour management module) and icc-profiles-free check the ICC transform.
# ccache: the compiler cache the build uses when present (CMakeLists.txt).
# pkgconf (pkg-config): the build finds some libraries through it, and a test builds a program against the
# installed tree with it.
# ffmpeg (ffprobe, ffmpeg): the outside reader of the movies the QuickTime stand-in writes.
# --bench adds the libraries the benchmarks compare against.
set -euo pipefail
pkgs=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev libpng-dev libtiff-dev
      libjpeg-dev libcairo2-dev libimage-exiftool-perl libplist-utils libeigen3-dev libtiff-tools libraw-bin
      libraw-dev dcraw libxml2-utils zlib1g-dev libexpat1-dev binutils clang libclang-rt-14-dev argyll icc-profiles-free
      fonts-dejavu-core python3 trash-cli unrtf libx11-dev libxtst-dev xvfb ccache pkgconf ffmpeg)
if [[ "${1:-}" == "--bench" ]]; then
  pkgs+=(libopencv-dev libhwy-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
