#!/usr/bin/env bash
# Setup, configure, build and run every test: the default preset, the address sanitizer preset, then the
# thread sanitizer preset for the threaded components.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
start=$(date +%s)
for preset in default asan; do
  echo "== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j"$jobs"
done
# The threaded components' tests under the thread sanitizer (a report fails the run).
tsan_tests=(Toolkit_Orvanta/toolkit_Common_tests platform/simbus/simbus_tests platform/corefoundation/corefoundation_tests
            platform/iokit/iokit_tests vexilink/vexilink_tests)
echo "== preset tsan (${tsan_tests[*]##*/})"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target "${tsan_tests[@]##*/}"
for t in "${tsan_tests[@]}"; do
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "./build/tsan/$t" --gtest_brief=1
done
echo "== all presets passed in $(( $(date +%s) - start )) s"
