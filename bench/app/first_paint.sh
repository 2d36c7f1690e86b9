#!/usr/bin/env bash
# Start to first painted window: starts the program RUNS times under a fresh Xvfb and takes,
# from outside, the time from just before the fork to the moment its window's first picture is
# on the screen (see vx_window_tool first-paint), and to the moment the window became viewable.
# Each run closes the window as a close box would and checks that the program exits with 0.
#
#   bench/app/first_paint.sh [RUNS] [-- PROGRAM ARGS...]   (defaults: 20, no arguments)
#
# Needs build-bench (or BUILD_DIR) with velmorixhc2 and vx_window_tool. The first run is
# reported apart: it may pay for cold file and font caches.
set -euo pipefail

runs=${1:-20}
shift || true
[[ ${1:-} == -- ]] && shift
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
program=$build/app/velmorixhc2
tool=$build/bench/app/vx_window_tool
[[ -x $program && -x $tool ]] || {
  echo "first_paint: build velmorixhc2 and vx_window_tool first (see bench/README.md)" >&2
  exit 2
}
[[ $runs =~ ^[0-9]+$ ]] && ((runs >= 2)) || {
  echo "first_paint: RUNS must be a whole number, at least 2" >&2
  exit 2
}

work=$(mktemp -d /tmp/vx-first-paint.XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill -TERM "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

timeout -k 5 $((runs * 30 + 60)) Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp \
  9>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || {
  echo "first_paint: Xvfb did not start" >&2
  exit 1
}
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

echo "run mapped_ms painted_ms exit_status"
for ((i = 1; i <= runs; ++i)); do
  line=$("$tool" first-paint "$program" "$@" 2>>"$work/program.err")
  echo "$i $line" | tee -a "$work/runs.txt"
  sleep 0.5
done

awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) {
      t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
    }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  $4 != 0 { bad++ }
  NR == 1 { printf "first run: mapped %.1f ms, painted %.1f ms\n", $2, $3; next }
  {
    n++; m[n] = $2; p[n] = $3
    if ($2 > mmax) mmax = $2
    if ($3 > pmax) pmax = $3
  }
  END {
    printf "runs 2-%d: painted median %.1f ms, max %.1f ms; viewable median %.1f ms, max %.1f ms\n",
      n + 1, median(p, n), pmax, median(m, n), mmax
    if (bad) printf "%d runs did not exit with status 0\n", bad
  }' "$work/runs.txt"
