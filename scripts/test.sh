#!/usr/bin/env bash
# Setup, configure, build and run the tests.
#   scripts/test.sh        the CI run: every test once under the address and undefined-behaviour sanitizers
#                          (-O2, library assertions; preset ci; every fuzz seed and past finding replayed
#                          through its harness there too), then the threaded components under the thread
#                          sanitizer (preset ci-tsan)
#   scripts/test.sh --all  every developer preset: default, asan (each test a ctest test of its own), tsan
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
start=$(date +%s)

asan_presets=(ci)
tsan_preset=ci-tsan
if [[ "${1:-}" == "--all" ]]; then
  asan_presets=(default asan)
  tsan_preset=tsan
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for preset in "${asan_presets[@]}"; do
  echo "== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
  # ctest ran the pixel loops on the machine's widest instruction set; their tests again on the baseline.
  for t in dravolinex/dravolinex_interpolation_tests quillet/quillet_pipeline_tests; do
    ORV_CPU_TARGET=baseline "./build/$preset/$t" --gtest_brief=1 \
      --gtest_filter='*Target*:*Wide*:*D032*:*SinglePass*:*FastPath*:*HueRows*:PixelRows*:RawFactors*:ColourMatrix*'
  done
done

# The threaded components' tests under the thread sanitizer (a report fails the run).
tsan_tests=(Toolkit_Orvanta/toolkit_Common_tests platform/simbus/simbus_tests platform/corefoundation/corefoundation_tests
            platform/carbon/carbon_tests platform/carbon/carbon_x11_tests examples/nib_view_tests
            platform/quicktime/quicktime_x11_tests capture/capture_ImgLib_tests
            platform/iokit/iokit_tests vexilink/vexilink_tests platform/win32/win32_tests platform/vhpd/vhpd_tests
            vexilink/vexilink_windows_tests vexilink/vexilink_win_api_tests updater/updater_tests
            updater/updater_flash_tests updater/updater_camera_tests updater/updater_driver_tests
            updater/updater_gui_tests updater/updater_gui_x11_tests updater/updater_program_tests
            platform/mfc/mfc_tests platform/mfc/mfc_x11_tests
            quillet/quillet_api_tests quillet/quillet_pipeline_tests capture/capture_framework_tests
            capture/capture_framework_x11_tests capture/capture_framework_e2e_tests stelmar/stelmar_tests
            stelmar/stelmar_fake_tests capture/capture_windows_main_tests capture/capture_windows_app_tests
            capture/capture_windows_gallery_tests capture/capture_windows_gallery_x11_tests)
echo "== preset $tsan_preset (${tsan_tests[*]##*/})"
cmake --preset "$tsan_preset" >/dev/null
cmake --build --preset "$tsan_preset" -j"$jobs" --target "${tsan_tests[@]##*/}"
# Of the pipeline's tests only those of its band workers use threads.
declare -A tsan_filter=([quillet/quillet_pipeline_tests]="Band*:*Banded*")
# Side by side, up to one per core (at most four, for memory): most of them wait on simulated time more than
# they compute. Each one's output is kept and shown whole when it fails.
tsan_logs=build/$tsan_preset/tsan-logs
mkdir -p "$tsan_logs"
run_tsan() {
  local t=$1 log="$tsan_logs/${1//\//_}.log"
  if TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "./build/$tsan_preset/$t" --gtest_brief=1 \
      --gtest_filter="${tsan_filter[$t]:-*}" >"$log" 2>&1; then
    echo "$t: $(grep -E '^\[  PASSED  \]' "$log" | tail -1)"
  else
    cat "$log"
    echo "== $t failed under the thread sanitizer"
    return 1
  fi
}
tsan_jobs=$(( jobs < 4 ? jobs : 4 ))
running=0 tsan_failed=0
for t in "${tsan_tests[@]}"; do
  if (( running >= tsan_jobs )); then
    wait -n || tsan_failed=1
    running=$(( running - 1 ))
  fi
  run_tsan "$t" &
  running=$(( running + 1 ))
done
while (( running > 0 )); do
  wait -n || tsan_failed=1
  running=$(( running - 1 ))
done
(( tsan_failed == 0 ))

# Wall time, and the CPU time of every process the run waited for (the build's compilers included).
# The times builtin in a pipe or a command substitution would run in a subshell and see none of this.
times_file=$(mktemp)
times >"$times_file"
awk -v wall=$(( $(date +%s) - start )) '
  function secs(t,  m) { m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
  NR == 2 { u = secs($1); s = secs($2)
            printf "== all presets passed in %d s wall, %.1f CPU minutes (user %.1f, sys %.1f)\n", wall, (u + s) / 60, u / 60, s / 60 }' "$times_file"
rm -f "$times_file"
