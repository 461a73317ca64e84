#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 10) from its seed corpus. Fails when a target finds a crash,
# a leak or a hang (a case slower than FUZZ_CASE_TIMEOUT seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
case_timeout=${FUZZ_CASE_TIMEOUT:-10}
if ! ls tests/*/fuzz/CMakeLists.txt >/dev/null 2>&1; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
# The clang build of the fuzz targets (preset "fuzz" in CMakePresets.json).
# A failed step fails the script, but the targets that were built still run.
failed=0
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)" -- -k 0 || failed=1
# Each target runs in its own process; as many run at once as there are cores.
run_one() {
  local target=$1 name work seeds=()
  name=$(basename "$target")
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  if [ -f "$target.corpus" ]; then
    read -r -a seeds < "$target.corpus"
  fi
  # A seed maker beside the target writes seeds from our own writers.
  if [ -x "build-fuzz/fuzzers/seed_${name#fuzz_}" ]; then
    if ! "build-fuzz/fuzzers/seed_${name#fuzz_}" "$work" > /dev/null; then
      echo "fuzz: $name FAILED: its seed maker failed"
      return 1
    fi
  fi
  if ! "$target" -max_total_time="$seconds" -timeout="$case_timeout" -rss_limit_mb=2048 \
       -print_final_stats=1 "$work" "${seeds[@]}" > "build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 60 "build-fuzz/$name.log"
    return 1
  fi
  echo "fuzz: $name ran ${seconds}s: $(grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" | awk '{print $2}') cases"
}

ran=0
running=0
parallel=$(nproc)
for target in build-fuzz/fuzzers/fuzz_*; do
  [ -x "$target" ] && [ "${target%.corpus}" = "$target" ] || continue
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
  ran=$((ran + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
echo "fuzz: $ran targets run"
exit $failed
