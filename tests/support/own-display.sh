#!/usr/bin/env bash
# Runs a test program on an X server of its own: a fresh Xvfb that no other
# test shares, so that a test grabbing the pointer or reading the screen is
# not disturbed by, and does not disturb, another window test running beside
# it. CTest starts every program labelled "x11" through this script
# (lunoq_add_test ... X11). The server picks a free display number itself
# (-displayfd), so that any number of these run at once; it ends with the
# program.
#   own-display.sh PROGRAM [ARGS...]
# Without Xvfb the program runs on the display of the environment, if any.
set -uo pipefail

# Listing a program's tests needs no display.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
command -v Xvfb >/dev/null || exec "$@"

log=$(mktemp "${TMPDIR:-/tmp}/own-display.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -f "$log"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server writes its display number to the pipe once it accepts clients.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>"$log")
xvfb_pid=$!
number=""
# A loaded machine starts a server slowly; a minute is far beyond that.
if ! read -r -t 60 number <&3 || [ -z "$number" ]; then
  echo "own-display.sh: Xvfb did not start:" >&2
  cat "$log" >&2
  exit 1
fi
exec 3<&-
export DISPLAY=":$number"
unset WAYLAND_DISPLAY XAUTHORITY
"$@" &
test_pid=$!
trap 'kill -TERM "$test_pid" 2>/dev/null; wait "$test_pid"; exit 143' TERM
trap 'kill -INT "$test_pid" 2>/dev/null; wait "$test_pid"; exit 130' INT
wait "$test_pid"
