#!/bin/sh
# Runs display_bench painting through a private Xvfb server, so the figures include the CPU the
# X server spends putting the pictures on its screen.
#   display_bench_x11.sh DISPLAY_BENCH [display_bench options and MEDIA]
set -eu
bench=$1
shift
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
DISPLAY=$display "$bench" --xserver-pid="$server" "$@"
