#!/usr/bin/env bash
# The test command. Its stages, each run whether or not one before it failed:
#   1. the AddressSanitizer and UndefinedBehaviorSanitizer build (preset
#      "test") and all its tests; every test program that opens windows runs
#      on an X server of its own (label "x11", tests/support/own-display.sh);
#      the include rules of the main program are its tests of label "lint"
#      (scripts/check-includes.py);
#   2. the ThreadSanitizer build (preset "tsan") of the tests labelled
#      "player" and "threads" (target tsan_tests) and those tests;
#   3. every fuzz target for a bounded time (scripts/fuzz.sh, preset "fuzz";
#      FUZZ_SECONDS, default 10, sets each fuzzer's time).
# The builds treat warnings as errors. It ends with one summary of the
# stages (result and time) and fails when any stage failed. A compiler
# launcher such as ccache comes from the environment, if wanted:
#   CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache bash scripts/test.sh
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build-logs
mkdir -p "$logs"

summary=()
failed=0
began=$(date +%s)
# stage NAME COMMAND...: runs the command, its output to the terminal and to
# build-logs/NAME.log, and notes its result and time.
stage() {
  local name=$1 start result rc
  shift
  echo "=== $name"
  start=$(date +%s)
  "$@" 2>&1 | tee "$logs/$name.log"
  rc=${PIPESTATUS[0]}
  result=passed
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc)"
    failed=1
  fi
  local took=$(($(date +%s) - start))
  # ctest's closing line says how many tests passed.
  local closing
  closing=$(grep -E '^[0-9]+% tests passed' "$logs/$name.log" | paste -s -d ';' -)
  summary+=("$(printf '%-24s %-18s %3dm%02ds  %s' "$name" "$result" $((took / 60)) $((took % 60)) "$closing")")
}

# The window tests start their own X servers: no test shares the display of
# the environment, if there is one.
if command -v Xvfb >/dev/null; then
  unset DISPLAY WAYLAND_DISPLAY
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tsan_options=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# A build keeps going past a failed step (-k 0), so that the tests of
# everything else still run; the stage fails all the same.
sanitizer_build() { cmake --preset test && cmake --build --preset test -j "$jobs" -- -k 0; }
sanitizer_tests() { ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600; }
# The players', pools' and output library's threads under ThreadSanitizer:
# only those tests and what they load are built.
tsan_build() { cmake --preset tsan && cmake --build --preset tsan -j "$jobs" -- -k 0; }
tsan_tests() {
  local rc=0
  # The labels of the stage, as the build wrote them.
  local labels
  labels=$(cat build-tsan/tsan-labels.txt) || return 1
  # FFmpeg's codec threads are not built with the sanitizer (see the file).
  TSAN_OPTIONS="$tsan_options:suppressions=$PWD/tests/support/ffmpeg-threads.tsan" \
    ctest --test-dir build-tsan -L "$labels" -E '^GridStress\.' --output-on-failure -j "$jobs" --timeout 600 || rc=1
  # The video grid's callbacks against its stop links Qt, which is not built
  # with the sanitizer either: Qt's own event handoff is suppressed too.
  cat tests/support/ffmpeg-threads.tsan tests/LunoqPlayer/playback/qt-event-handoff.tsan > build-tsan/grid-stress.tsan
  TSAN_OPTIONS="$tsan_options:suppressions=$PWD/build-tsan/grid-stress.tsan" \
    ctest --test-dir build-tsan -R '^GridStress\.' --output-on-failure --timeout 600 || rc=1
  return $rc
}

stage sanitizer-build sanitizer_build
stage sanitizer-tests sanitizer_tests
stage tsan-build tsan_build
stage tsan-tests tsan_tests
stage fuzz bash scripts/fuzz.sh

echo
echo "=== Summary (logs in $logs/)"
for line in "${summary[@]}"; do echo "$line"; done
total=$(($(date +%s) - began))
printf '%-24s %-18s %3dm%02ds\n' "all stages" "" $((total / 60)) $((total % 60))
if [ "$failed" -ne 0 ]; then
  echo "test.sh: FAILED"
  exit 1
fi
echo "test.sh: all stages passed"
