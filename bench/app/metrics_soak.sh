#!/usr/bin/env bash
# CPU cost of being scraped: three headless programs measure side by side for SECONDS, each
# against its own simulated probe (--simulate): one serves --metrics and is scraped every
# second over HTTP (curl, as Prometheus would), one serves --metrics and is never scraped, one
# runs without --metrics. Running them at the same time lets a load that comes and goes weigh
# on all three alike.
#
#   bench/app/metrics_soak.sh [SECONDS] [OUT_DIR]      (defaults: 900 s, a new folder in /tmp)
#
# Needs velmorixhc2 in build-bench (or BUILD_DIR, or PROGRAM naming the binary). Figures are the
# whole process's utime+stime (/proc/PID/stat, exited poll threads included) over the measured
# span, after 20 s of warm-up, as a percentage of one core. Writes into OUT_DIR: each program's
# log and standard error, the last scrape (metrics.txt) and summary.txt, also printed at the end.
set -euo pipefail

duration=${1:-900}
out=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-${BUILD_DIR:-$root/build-bench}/app/velmorixhc2}
warmup=20

[[ -x $program ]] || {
  echo "metrics_soak: $program missing; build it first (see bench/README.md)" >&2
  exit 2
}
command -v curl >/dev/null || {
  echo "metrics_soak: curl missing (scripts/install-deps)" >&2
  exit 2
}
[[ $duration =~ ^[0-9]+$ ]] && ((duration >= 60)) || {
  echo "metrics_soak: SECONDS must be a whole number, at least 60" >&2
  exit 2
}
if [[ -z $out ]]; then out=$(mktemp -d /tmp/vx-metrics-soak.XXXXXX); fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

names=(scraped unscraped no-metrics)
declare -A wrapper pid port
cleanup() {
  for name in "${names[@]}"; do
    if [[ -n ${pid[$name]:-} ]] && kill -0 "${pid[$name]}" 2>/dev/null; then
      kill -TERM "${pid[$name]}" 2>/dev/null || true
    fi
  done
}
trap cleanup EXIT

backstop=$((duration + warmup + 300))
for name in "${names[@]}"; do
  options=(--headless --simulate --log "$out/$name.csv")
  [[ $name != no-metrics ]] && options+=(--metrics 127.0.0.1:0)
  timeout "$backstop" "$program" "${options[@]}" 2>"$out/$name.err" &
  wrapper[$name]=$!
done
# The program itself, not the timeout wrapper.
for name in "${names[@]}"; do
  for _ in $(seq 100); do
    child=$(pgrep -P "${wrapper[$name]}" || true)
    [[ -n $child ]] && break
    sleep 0.1
  done
  [[ -n $child ]] || {
    echo "metrics_soak: $name did not start" >&2
    exit 1
  }
  pid[$name]=$child
done
for name in scraped unscraped; do
  for _ in $(seq 300); do
    port[$name]=$(grep -o 'http://127\.0\.0\.1:[0-9]*/metrics' "$out/$name.err" | head -n1 || true)
    [[ -n ${port[$name]} ]] && break
    sleep 0.1
  done
  [[ -n ${port[$name]} ]] || {
    echo "metrics_soak: $name announced no metrics address" >&2
    exit 1
  }
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
sleep "$warmup"
declare -A before after
for name in "${names[@]}"; do before[$name]=$(cpu_ticks "${pid[$name]}"); done
start=$(date +%s.%N)

scrapes=0
failed=0
next=$(date +%s)
end=$((next + duration))
while (($(date +%s) < end)); do
  if curl -s -o /dev/null --max-time 5 "${port[scraped]}"; then
    scrapes=$((scrapes + 1))
  else
    failed=$((failed + 1))
  fi
  next=$((next + 1))
  now=$(date +%s.%N)
  sleep "$(awk -v n="$next" -v t="$now" 'BEGIN { d = n - t; print (d > 0 ? d : 0) }')"
done

for name in "${names[@]}"; do after[$name]=$(cpu_ticks "${pid[$name]}"); done
stop=$(date +%s.%N)
curl -s --max-time 5 "${port[scraped]}" >"$out/metrics.txt" || true

status=0
for name in "${names[@]}"; do
  kill -TERM "${pid[$name]}"
done
declare -A ended
for name in "${names[@]}"; do
  code=0
  wait "${wrapper[$name]}" || code=$?
  ended[$name]=$code
  ((code == 0)) || status=1
done

hz=$(getconf CLK_TCK)
{
  echo "program: $program"
  echo "measured span: $(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.1f", b - a }') s after ${warmup} s of warm-up; scrapes: $scrapes, failed: $failed"
  for name in "${names[@]}"; do
    awk -v n="$name" -v a="${before[$name]}" -v b="${after[$name]}" -v hz="$hz" \
      -v s="$start" -v e="$stop" \
      'BEGIN { printf "%-11s CPU %.3f %% of one core (%d ticks)\n", n, (b - a) / hz / (e - s) * 100, b - a }'
  done
  awk -v a1="${before[scraped]}" -v b1="${after[scraped]}" -v a2="${before[unscraped]}" \
    -v b2="${after[unscraped]}" -v hz="$hz" -v s="$start" -v e="$stop" \
    'BEGIN { printf "scraping costs %.3f points (scraped minus unscraped)\n", ((b1 - a1) - (b2 - a2)) / hz / (e - s) * 100 }'
  echo "exit statuses after SIGTERM: $(for name in "${names[@]}"; do printf '%s %s  ' "$name" "${ended[$name]}"; done)"
  echo "ticks logged: $(for name in "${names[@]}"; do printf '%s %s  ' "$name" "$(($(wc -l <"$out/$name.csv") - 1))"; done)"
} | tee "$out/summary.txt"
exit $status
