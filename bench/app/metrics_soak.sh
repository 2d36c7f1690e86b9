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
# whole process's utime+stime (/proc/PID/stat, exited poll threads included) after 20 s of
# warm-up, as a percentage of one core. The scraped program is scraped in every other 30-s
# phase, so that its quiet phases are its own reference. Writes into OUT_DIR: each program's log
# and standard error, the last scrape (metrics.txt) and summary.txt, also printed at the end.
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
# Nanoseconds on the CPU of the HTTP server's thread ("MHD-single"), exact where the ticks above
# are sampled.
server_ns() {
  local sum=0 task
  for task in /proc/"$1"/task/*; do
    if grep -q '^MHD-' "$task/comm" 2>/dev/null; then
      sum=$((sum + $(cut -d' ' -f1 "$task/schedstat")))
    fi
  done
  echo "$sum"
}
# Prometheus asks for gzip; COMPRESSED=0 scrapes plain text.
curl_options=(-s -o /dev/null --max-time 5)
[[ ${COMPRESSED:-1} != 0 ]] && curl_options+=(--compressed)
sleep "$warmup"

# Phases of $phase seconds, scraped and quiet in turn: each program's own quiet phases are the
# reference for its scraped ones, which takes out what differs between the programs, and the
# never-scraped program's difference between the same phases takes out the machine's load.
phase=30
declare -A on off
for name in "${names[@]}"; do on[$name]=0; off[$name]=0; done
server_on=0
server_off=0
on_s=0
off_s=0
scrapes=0
failed=0
start=$(date +%s.%N)
end=$(($(date +%s) + duration))
scraping=1
while (($(date +%s) < end)); do
  declare -A t0
  for name in "${names[@]}"; do t0[$name]=$(cpu_ticks "${pid[$name]}"); done
  n0=$(server_ns "${pid[scraped]}")
  p0=$(date +%s.%N)
  next=$(date +%s)
  for _ in $(seq "$phase"); do
    if ((scraping)); then
      if curl "${curl_options[@]}" "${port[scraped]}"; then
        scrapes=$((scrapes + 1))
      else
        failed=$((failed + 1))
      fi
    fi
    next=$((next + 1))
    now=$(date +%s.%N)
    sleep "$(awk -v n="$next" -v t="$now" 'BEGIN { d = n - t; print (d > 0 ? d : 0) }')"
  done
  p1=$(date +%s.%N)
  n1=$(server_ns "${pid[scraped]}")
  if ((scraping)); then server_on=$((server_on + n1 - n0)); else server_off=$((server_off + n1 - n0)); fi
  span=$(awk -v a="$p0" -v b="$p1" 'BEGIN { print b - a }')
  for name in "${names[@]}"; do
    d=$(($(cpu_ticks "${pid[$name]}") - t0[$name]))
    if ((scraping)); then on[$name]=$((on[$name] + d)); else off[$name]=$((off[$name] + d)); fi
  done
  if ((scraping)); then
    on_s=$(awk -v a="$on_s" -v b="$span" 'BEGIN { print a + b }')
  else
    off_s=$(awk -v a="$off_s" -v b="$span" 'BEGIN { print a + b }')
  fi
  scraping=$((1 - scraping))
done
stop=$(date +%s.%N)
curl -s --max-time 5 "${port[scraped]}" >"$out/metrics.txt" || true

# One at a time, so that each one's time from SIGTERM to its end is its own.
status=0
declare -A ended stopped
for name in "${names[@]}"; do
  t0=$(date +%s%N)
  kill -TERM "${pid[$name]}"
  code=0
  wait "${wrapper[$name]}" || code=$?
  stopped[$name]=$((($(date +%s%N) - t0) / 1000000))
  ended[$name]=$code
  ((code == 0)) || status=1
done

hz=$(getconf CLK_TCK)
rate() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.3f", t / hz / s * 100 }'; }
{
  echo "program: $program"
  echo "measured: $(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.1f", b - a }') s after ${warmup} s of warm-up, in ${phase}-s phases: scraped every second for ${on_s%.*} s ($scrapes scrapes, $failed failed), quiet for ${off_s%.*} s"
  for name in "${names[@]}"; do
    all=$(awk -v a="${on[$name]}" -v b="${off[$name]}" -v x="$on_s" -v y="$off_s" -v hz="$hz" 'BEGIN { printf "%.3f", (a + b) / hz / (x + y) * 100 }')
    printf '%-11s CPU %s %% of one core: %s %% in the scraped phases, %s %% in the quiet ones\n' \
      "$name" "$all" "$(rate "${on[$name]}" "$on_s")" "$(rate "${off[$name]}" "$off_s")"
  done
  awk -v a="${on[scraped]}" -v b="${off[scraped]}" -v c="${on[unscraped]}" -v d="${off[unscraped]}" \
    -v x="$on_s" -v y="$off_s" -v hz="$hz" 'BEGIN {
      own = (a / x - b / y) / hz * 100; load = (c / x - d / y) / hz * 100
      printf "scraping costs %.3f points (the scraped program: %.3f between its phases, less the unscraped one'"'"'s %.3f)\n", own - load, own, load }'
  awk -v a="$server_on" -v b="$server_off" -v x="$on_s" -v y="$off_s" -v n="$scrapes" 'BEGIN {
      printf "the scraped program'"'"'s HTTP server thread: %.4f %% of one core while scraped, %.4f %% while quiet: %.3f points, %.3f ms a scrape\n", a / 1e9 / x * 100, b / 1e9 / y * 100, (a / 1e9 / x - b / 1e9 / y) * 100, (n ? (a - b * x / y) / 1e6 / n : 0) }'
  echo "exit statuses after SIGTERM: $(for name in "${names[@]}"; do printf '%s %s  ' "$name" "${ended[$name]}"; done)"
  echo "SIGTERM to exit: $(for name in "${names[@]}"; do printf '%s %s ms  ' "$name" "${stopped[$name]}"; done)"
  echo "ticks logged: $(for name in "${names[@]}"; do printf '%s %s  ' "$name" "$(($(wc -l <"$out/$name.csv") - 1))"; done)"
} | tee "$out/summary.txt"
exit $status
