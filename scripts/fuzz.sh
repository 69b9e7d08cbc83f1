#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset fuzz) and runs them.
#   scripts/fuzz.sh [SECONDS]   every harness for SECONDS (default 600) from its seed corpus
#   scripts/fuzz.sh --runs N    every harness for N inputs from its seed corpus, then every input under
#                               fuzz/regressions/<harness>/ once
# (The test run replays every seed and past finding without libFuzzer: the fuzz_replay_* tests of the ci preset.)
# New corpus entries go to build/fuzz/corpus/<harness>/ (build/fuzz/ci-corpus/ for --runs) and findings to build/fuzz/findings/<harness>/, never
# into the tree. One line per harness: runs, coverage, findings. Fails when anything was found.
# FUZZ_JOBS sets the build's parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time="${1:-600}")
replay=0
kept=corpus
if [[ "${1:-}" == "--runs" ]]; then
  limit=(-runs="${2:?--runs needs a count}")
  replay=1
  kept=ci-corpus # starts from the seeds alone every time
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${FUZZ_JOBS:-$(nproc)}"

bin=build/fuzz/fuzz
scratch=build/fuzz
# Time-outs above 1 s per input and memory above 512 MB are findings too.
opts=(-rss_limit_mb=512 -malloc_limit_mb=512 -print_final_stats=1)
# Harnesses whose single inputs may run longer by design: the colour calibration's weighted fit inverts its
# normal matrix by a fixed number of iterations, 1.5-1.8 s for the largest models under the sanitizers.
declare -A input_seconds=([colour_management_fuzz]=5)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One harness: its summary line into findings/<harness>.line, with FAILED before it when it failed.
run_one() {
  local name=$1 corpus=fuzz/corpus/${1%_fuzz} rc=0 seeds=() inputs=() runs cov ft found line
  rm -rf "$scratch/findings/$name" "$scratch/ci-corpus/$name"
  mkdir -p "$scratch/$kept/$name" "$scratch/findings/$name"
  local log=$scratch/findings/$name.log
  [[ -d $corpus ]] && seeds=("$corpus")
  "$bin/$name" "${opts[@]}" -timeout="${input_seconds[$name]:-1}" "${limit[@]}" \
      -artifact_prefix="$scratch/findings/$name/" \
      "$scratch/$kept/$name" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  found=$(find "$scratch/findings/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
                -o -name 'oom-*' \) | wc -l)
  line="$name: runs ${runs:-?}, coverage ${cov:-?} edges (${ft:-?} features), findings $found"
  local failed=0
  if ((rc != 0)); then
    line+=" (exit $rc; log $log)"
    failed=1
  fi
  if ((replay)) && [[ -d fuzz/regressions/${name%_fuzz} ]]; then
    inputs=(fuzz/regressions/"${name%_fuzz}"/*)
    if "$bin/$name" "${opts[@]}" -timeout="${input_seconds[$name]:-1}" "${inputs[@]}" >"$log.replay" 2>&1; then
      line+=", ${#inputs[@]} regressions replayed"
    else
      line+=", a regression failed (log $log.replay)"
      failed=1
    fi
  fi
  ((failed)) && line="FAILED $line"
  echo "$line" >"$scratch/findings/$name.line"
}

# As many harnesses at once as the build's parallelism; the lines come out in name order.
names=()
for src in fuzz/*_fuzz.cpp; do
  names+=("$(basename "$src" .cpp)")
done
parallel=${FUZZ_JOBS:-$(nproc)}
for name in "${names[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do
    wait -n || true
  done
  run_one "$name" &
done
wait
failed=0
for name in "${names[@]}"; do
  line=$(cat "$scratch/findings/$name.line" 2>/dev/null || echo "FAILED $name: no result")
  [[ $line == FAILED* ]] && failed=1
  echo "${line#FAILED }"
done
exit $failed
