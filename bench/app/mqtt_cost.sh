#!/usr/bin/env bash
# What --mqtt costs: three runs of `velmorixhc2 --headless --simulate --log FILE` side by side
# in the same minutes: without MQTT, publishing every poll (--mqtt-interval 500ms) to a real
# mosquitto on a free loopback port, and with the broker away (a port nobody listens on). CPU is
# each process's utime+stime over SECONDS after 10 s of warm-up, as a percentage of one core;
# memory is the resident set sampled every 10 s (it must stay flat while the broker is away).
#
#   bench/app/mqtt_cost.sh [SECONDS]      (default 300; an hour: 3600)
#
# Needs velmorixhc2 in build (or BUILD_DIR, or PROGRAM naming the binary) and mosquitto.
set -euo pipefail

duration=${1:-300}
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-${BUILD_DIR:-$root/build}/app/velmorixhc2}
[[ -x $program ]] || { echo "mqtt_cost: $program missing; build it first" >&2; exit 2; }
command -v mosquitto >/dev/null || { echo "mqtt_cost: mosquitto missing" >&2; exit 2; }
out=$(mktemp -d /tmp/vx-mqtt-cost.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
ticks=$(getconf CLK_TCK)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

port=$(free_port)
away=$(free_port)
{
  echo "listener $port 127.0.0.1"
  echo "allow_anonymous true"
  echo "persistence false"
  [[ $(id -u) -eq 0 ]] && echo "user root"
} >"$out/mosquitto.conf"
mosquitto -c "$out/mosquitto.conf" >"$out/broker.log" 2>&1 &
pids+=($!)
sleep 0.5

export HOME=$out XDG_CACHE_HOME=$out XDG_RUNTIME_DIR=$out
started=
start() {  # name, extra options...; the process in $started
  local name=$1
  shift
  "$program" --headless --simulate --log "$out/$name.csv" "$@" >/dev/null 2>"$out/$name.err" &
  started=$!
  pids+=("$started")
}
start base
base=$started
start live --mqtt "mqtt://127.0.0.1:$port" --mqtt-interval 500ms
live=$started
start down --mqtt "mqtt://127.0.0.1:$away" --mqtt-interval 500ms
down=$started

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
sleep 10
declare -A before
for p in $base $live $down; do before[$p]=$(cpu_ticks "$p"); done
rss=()
for ((t = 0; t < duration; t += 10)); do
  rss+=("$(rss_kb "$down")")
  sleep 10
done
rss+=("$(rss_kb "$down")")
for p in $base $live $down; do
  after=$(cpu_ticks "$p")
  case $p in $base) n=without ;; $live) n="every poll" ;; *) n="broker away" ;; esac
  awk -v n="$n" -v t=$((after - ${before[$p]})) -v hz="$ticks" -v s="$duration" \
    'BEGIN { printf "%-12s CPU %.3f %% of a core\n", n, 100 * t / hz / s }'
done
printf '%s\n' "${rss[@]}" | awk '{ if (NR == 1 || $1 > max) max = $1; if (NR == 1) first = $1; last = $1 }
  END { printf "broker away: resident %.1f MB at the start, %.1f MB at the end, %.1f MB at most\n", first / 1024, last / 1024, max / 1024 }'
polls=$(($(wc -l <"$out/live.csv") - 1))
echo "every poll: $polls polls logged while publishing"
