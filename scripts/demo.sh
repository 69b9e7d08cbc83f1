#!/usr/bin/env bash
# The main job. Until the example programs exist this runs the foundation benchmark briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
if [[ -x build/bench/examples/orvanta_snapshot ]]; then
  exec build/bench/examples/orvanta_snapshot "$@"
fi
echo "demo: no example program yet; running the foundation benchmark briefly"
exec build/bench/bench/bench_foundation --benchmark_min_time=0.05
