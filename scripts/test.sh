#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# them all under a virtual X display, runs the player tests (label "player")
# again, with the pool and output tests (label "threads"), in a ThreadSanitizer
# build (build-tsan), then runs every fuzz target
# for a bounded time. FUZZ_SECONDS (default 10) sets each fuzzer's time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Line tables are all the sanitizers need of debug information; full
# information makes the links of the many test programs slow.
# LLVM's linker links the many sanitized test programs several times faster
# than the default one.
link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUNOQ_BENCH=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  "${link[@]}"
cmake --build build-test -j "$jobs"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 110); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600

# The players', pools' and output library's threads under ThreadSanitizer:
# only those tests and what they load are built, lightly optimised to keep
# the build short.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUNOQ_TSAN=ON -DLUNOQ_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" "${link[@]}"
cmake --build build-tsan -j "$jobs" --target playcore_player_tests playcore_real_play_tests playcore_channel_av_tests recplug_dat \
  playcore_lifetime_tests workpool_tests avrender_tests lunoq_ui_core_tests lunoq_playback_stress_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir build-tsan -L '^(player|threads)$' -E '^GridStress\.' --output-on-failure -j "$jobs" --timeout 600
# The video grid's callbacks against its stop links Qt, which is not built
# with the sanitizer: Qt's own event handoff is suppressed (see the file).
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$PWD/tests/LunoqPlayer/playback/qt-event-handoff.tsan" \
  ctest --test-dir build-tsan -R '^GridStress\.' --output-on-failure --timeout 600

bash scripts/fuzz.sh
