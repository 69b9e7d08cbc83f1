#!/usr/bin/env bash
# The main job: one finished colour image from the default simulated colour camera through the camera control
# library's C API, written as a 16-bit sRGB TIFF with its ICC profile (qlet_snap), after the stand-in FPGA files
# it loads; then the bus library alone takes a raw image as a 16-bit PGM (vexil_grab). Extra arguments go to
# qlet_snap (a camera GUID, -o another file, or --linear for linear samples).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target qlet_snap mkfpga vexil_grab
mkdir -p build/demo/fpga
build/bench/tools/mkfpga build/demo/fpga >/dev/null
out="$PWD/build/demo/qlet_snap.tiff"
rm -f "$out"
build/bench/examples/qlet_snap -f build/demo/fpga -o "$out" "$@"
raw="$PWD/build/demo/vexil_grab.pgm"
rm -f "$raw"
build/bench/examples/vexil_grab -o "$raw"
echo "demo: the image is in $out (the raw frame of the bus library alone in $raw)"
