#!/usr/bin/env bash
# Memory and CPU of a run without a window: `velmorixhc2 --headless --simulate --log FILE`,
# alone and with --metrics, each for SECONDS. Peak resident set from /usr/bin/time -v (the
# whole process, its start included) and VmHWM at the end; the CPU share is the whole process's
# utime+stime (/proc/PID/stat) over SECONDS after 10 s of warm-up, as a percentage of one core.
#
#   bench/app/headless_footprint.sh [SECONDS]      (default 60)
#
# Needs velmorixhc2 in build (or BUILD_DIR, or PROGRAM naming the binary).
set -euo pipefail

duration=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-${BUILD_DIR:-$root/build}/app/velmorixhc2}
warmup=10
[[ -x $program ]] || {
  echo "headless_footprint: $program missing; build it first" >&2
  exit 2
}
command -v /usr/bin/time >/dev/null || {
  echo "headless_footprint: /usr/bin/time missing (apt-get install time)" >&2
  exit 2
}
out=$(mktemp -d /tmp/vx-footprint.XXXXXX)
trap 'rm -rf "$out"' EXIT
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run() {
  local name=$1
  shift
  /usr/bin/time -v "$program" --headless --simulate --log "$out/$name.csv" "$@" 2>"$out/$name.err" &
  local wrapper=$! child=
  for _ in $(seq 100); do
    child=$(pgrep -P "$wrapper" || true)
    [[ -n $child ]] && break
    sleep 0.05
  done
  sleep "$warmup"
  local before
  before=$(cpu_ticks "$child")
  sleep "$duration"
  local after hwm
  after=$(cpu_ticks "$child")
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$child/status")
  kill -TERM "$child"
  wait "$wrapper" || {
    echo "headless_footprint: $name did not end with status 0" >&2
    cat "$out/$name.err" >&2
    exit 1
  }
  local peak
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/$name.err")
  awk -v n="$name" -v p="$peak" -v h="$hwm" -v t=$((after - before)) -v hz="$ticks" -v s="$duration" \
    'BEGIN { printf "%-10s peak %.1f MB (VmHWM %.1f MB), CPU %.3f %% of a core\n", n, p / 1024, h / 1024, 100 * t / hz / s }'
}

run log
run metrics --metrics 127.0.0.1:0
