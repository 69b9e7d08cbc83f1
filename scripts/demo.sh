#!/usr/bin/env bash
# The main job: takes one image from the default simulated camera with the grab example and writes it as a
# 16-bit PGM file. Extra arguments go to the example (a camera GUID, or -o another file).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target vexil_grab
mkdir -p build/demo
out="$PWD/build/demo/vexil_grab.pgm"
rm -f "$out"
build/bench/examples/vexil_grab -o "$out" "$@"
echo "demo: the image is in $out"
