#!/usr/bin/env bash
# Soak: the real program under Xvfb, measuring against the standalone simulated probe for a
# given time, its resident memory and CPU time sampled every 10 s.
#
#   bench/app/soak.sh [SECONDS] [OUT_DIR] [-- SIMULATOR_OPTIONS...]
#                                   (defaults: 3600 s, a new folder under /tmp, a paced probe)
#
# Needs the Release build in build-bench (or BUILD_DIR): the targets velmorixhc2,
# velmorixhc2-probe-sim and vx_window_tool. Writes into OUT_DIR:
#   samples.csv   elapsed_s (since the start click), vmrss_kb, vmhwm_kb, threads, cpu_ticks
#                 (utime+stime of the whole process, exited poll threads included),
#                 ui_cpu_ticks (the same of the main thread, the user-interface thread), load1
#   session.csv   the program's --log: one line per tick
#   probe.log     the simulator's --log: every command received and every reply sent
#   summary.txt   the figures, also printed at the end
#
# Every child runs under `timeout`, so nothing outlives SECONDS by more than a few minutes even
# when this script is killed outright. The window is closed as a close box would close it
# (WM_DELETE_WINDOW through vx_window_tool): there is no window manager under Xvfb, so alt+F4
# goes nowhere, `xdotool windowclose` destroys the window under the program and SIGTERM would
# end it without its shutdown. The measurement is stopped with a click first, as a user would.
set -euo pipefail

duration=${1:-3600}
out=${2:-}
shift $(($# < 2 ? $# : 2))
[[ ${1:-} == -- ]] && shift
sim_options=("$@")
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
program=$build/app/velmorixhc2
simulator=$build/probe/sim/velmorixhc2-probe-sim
tool=$build/bench/app/vx_window_tool
interval=10
backstop=$((duration + 300))

for f in "$program" "$simulator" "$tool"; do
  [[ -x $f ]] || {
    echo "soak: $f missing; build it first (see bench/README.md)" >&2
    exit 2
  }
done
for t in Xvfb xdotool timeout; do
  command -v "$t" >/dev/null || {
    echo "soak: $t missing" >&2
    exit 2
  }
done
[[ $duration =~ ^[0-9]+$ ]] && ((duration >= 30)) || {
  echo "soak: SECONDS must be a whole number, at least 30" >&2
  exit 2
}
if [[ -z $out ]]; then out=$(mktemp -d /tmp/vx-soak.XXXXXX); fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/{samples.csv,session.csv,probe.log,summary.txt,display}

xvfb_pid=
sim_pid=
prog_pid=
cleanup() {
  local p
  for p in $prog_pid $sim_pid $xvfb_pid; do
    kill -TERM "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The process that `timeout` started.
child_of() {
  local parent=$1 kid=
  for _ in $(seq 100); do
    kid=$(cat "/proc/$parent/task/$parent/children" 2>/dev/null || true)
    kid=${kid%% *}
    [[ -n $kid ]] && break
    sleep 0.05
  done
  echo "$kid"
}

now() { echo "$EPOCHREALTIME"; }
elapsed_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Display: a fresh Xvfb on a free number.
timeout -k 5 "$backstop" Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp \
  9>"$out/display" 2>"$out/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $out/display ]] && break
  sleep 0.1
done
[[ -s $out/display ]] || {
  echo "soak: Xvfb did not start" >&2
  exit 1
}
export DISPLAY=":$(head -n1 "$out/display")"
export QT_QPA_PLATFORM=xcb

# Simulator: its first output line is the pty path; a "quit" line on its standard input ends it.
coproc SIM {
  timeout -k 5 "$backstop" "$simulator" --log "$out/probe.log" "${sim_options[@]}" \
    2>"$out/sim.err"
}
sim_timeout_pid=$SIM_PID
read -r -t 10 port <&"${SIM[0]}"
sim_pid=$(child_of "$sim_timeout_pid")
[[ -n $port ]] || {
  echo "soak: the simulator gave no port" >&2
  exit 1
}

timeout -k 5 "$backstop" "$program" --port "$port" --log "$out/session.csv" \
  --output-dir "$out" >"$out/program.out" 2>"$out/program.err" &
prog_timeout_pid=$!
prog_pid=$(child_of "$prog_timeout_pid")
window=$("$tool" find "$prog_pid")

click_start_button() {
  # The button's centre, in client coordinates (it sits at 8,8 and is 75 x 52).
  xdotool mousemove --window "$window" 45 34 click 1
}

sample() {
  local t=$1 rss hwm threads stat fields ui
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$prog_pid/status")
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$prog_pid/status")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$prog_pid/status")
  stat=$(<"/proc/$prog_pid/stat")
  # Fields after the command name, which is in parentheses: utime is the 12th, stime the 13th.
  read -r -a fields <<<"${stat##*) }"
  ui=$(<"/proc/$prog_pid/task/$prog_pid/stat")
  read -r -a ui <<<"${ui##*) }"
  echo "$t,$rss,$hwm,$threads,$((fields[11] + fields[12])),$((ui[11] + ui[12]))," \
    "$(cut -d' ' -f1 /proc/loadavg)" | tr -d ' ' >>"$out/samples.csv"
}

echo "elapsed_s,vmrss_kb,vmhwm_kb,threads,cpu_ticks,ui_cpu_ticks,load1" >"$out/samples.csv"
sleep 1
started=$(now)
click_start_button
sample 0
# The first tick comes 500 ms after the click and is logged when the next one leaves it.
for _ in $(seq 50); do
  [[ -s $out/probe.log ]] && break
  sleep 0.1
done
[[ -s $out/probe.log ]] || {
  echo "soak: no poll reached the simulator after the start click" >&2
  exit 1
}

for ((k = 1; k * interval <= duration; ++k)); do
  wait_s=$(awk -v s="$started" -v t=$((k * interval)) -v n="$(now)" \
    'BEGIN { w = s + t - n; printf "%.3f", (w > 0 ? w : 0) }')
  sleep "$wait_s"
  kill -0 "$prog_pid" 2>/dev/null || {
    echo "soak: the program ended on its own after $(elapsed_since "$started") s" >&2
    exit 1
  }
  sample $((k * interval))
done

# Stop measuring as a user would, between two polls (just after a reply has gone out, well
# before the next tick), so that no reply is cut off; then close the window.
replies_before=$(grep -c '^reply ' "$out/probe.log" || true)
for _ in $(seq 60); do
  (($(grep -c '^reply ' "$out/probe.log" || true) > replies_before)) && break
  sleep 0.05
done
sleep 0.1
click_start_button
stopped=$(elapsed_since "$started")
sleep 2
sample "$(elapsed_since "$started")"
closed_at=$(now)
"$tool" close "$prog_pid"
status=0
wait "$prog_timeout_pid" || status=$?
close_s=$(elapsed_since "$closed_at")
prog_pid=
echo quit >&"${SIM[1]}"
wait "$sim_timeout_pid" || true
sim_pid=
kill -TERM "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

# ---- Figures ----------------------------------------------------------------------------------
ticks_per_s=$(getconf CLK_TCK)
polls=$(grep -c '^command ' "$out/probe.log" || true)
replies=$(grep -c '^reply ' "$out/probe.log" || true)
ticks=$(($(wc -l <"$out/session.csv") - 1))
decoded=$(awk -F, 'NR > 1 && $2 != "" { n++ } END { print n + 0 }' "$out/session.csv")
empty=$((ticks - decoded))

{
  echo "soak of ${duration} s, $(date -u +%Y-%m-%dT%H:%M:%SZ)," \
    "simulator options: ${sim_options[*]:-none}"
  echo "machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
    "kernel $(uname -r)"
  # The serial library creates, syncs and removes a lock file there on every poll: on a disk
  # that costs the poll thread far more than on the tmpfs of a standard install.
  echo "serial lock folder /run/lock: $(stat -f -c %T /run/lock 2>/dev/null || echo missing)"
  echo "stop click at ${stopped} s; window closed ${close_s} s after WM_DELETE_WINDOW," \
    "exit status ${status}"
  echo "ticks (log lines): ${ticks}"
  echo "polls (commands the simulator received): ${polls}"
  echo "skipped ticks (ticks - polls): $((ticks - polls))"
  echo "replies sent: ${replies}"
  echo "replies decoded (log lines with values): ${decoded}"
  echo "log lines without values: ${empty}"
  echo "replies sent - replies decoded: $((replies - decoded))"
  awk -F, -v tps="$ticks_per_s" -v dur="$duration" '
    NR == 1 { next }
    {
      t[NR] = $1; rss[NR] = $2; hwm[NR] = $3; thr[NR] = $4; cpu[NR] = $5; ui[NR] = $6
      last = NR
      if ($2 > peak) peak = $2
      if ($3 > hwmax) hwmax = $3
      if ($1 + 0 >= 60) {
        if (rss60 == "") rss60 = $2
        if ($2 > max60 || max60 == "") max60 = $2
        if ($2 < min60 || min60 == "") min60 = $2
        n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2
      }
      if ($1 + 0 == 600) { cpu600 = $5; ui600 = $6 }
      if ($1 + 0 <= dur) { cpuend = $5; uiend = $6; tend = $1 }
      loadsum += $7; loads++
      if ($7 > loadmax) loadmax = $7
    }
    END {
      printf "resident memory: first sample %.1f MB, final %.1f MB\n", rss[2] / 1024,
        rss[last] / 1024
      if (rss60 != "")
        printf "resident memory from 60 s on: at 60 s %.1f MB, min %.1f MB, max %.1f MB" \
          " (spread %d kB)\n", rss60 / 1024, min60 / 1024, max60 / 1024, max60 - min60
      if (n >= 10) {
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        printf "resident memory trend after 60 s: %+.1f kB per hour (least squares)\n",
          slope * 3600
      }
      printf "peak resident memory (VmHWM): %.1f MB\n", hwmax / 1024
      printf "threads: first %d, final %d\n", thr[2], thr[last]
      printf "CPU time before the start click (start-up): %.2f s\n", cpu[2] / tps
      printf "CPU time while measuring, %d s: %.2f s = %.3f %% of one core" \
        " (user-interface thread %.3f %%, the rest %.3f %%)\n",
        tend, (cpuend - cpu[2]) / tps, 100 * (cpuend - cpu[2]) / tps / tend,
        100 * (uiend - ui[2]) / tps / tend, 100 * ((cpuend - cpu[2]) - (uiend - ui[2])) / tps / tend
      if (cpu600 != "")
        printf "CPU time while measuring, first 600 s: %.2f s = %.3f %% of one core" \
          " (user-interface thread %.3f %%, the rest %.3f %%)\n",
          (cpu600 - cpu[2]) / tps, 100 * (cpu600 - cpu[2]) / tps / 600,
          100 * (ui600 - ui[2]) / tps / 600, 100 * ((cpu600 - cpu[2]) - (ui600 - ui[2])) / tps / 600
      printf "CPU time of the whole process to the last sample: %.2f s\n", cpu[last] / tps
      printf "load average (1 min) during the run: mean %.2f, max %.2f\n", loadsum / loads, loadmax
    }' "$out/samples.csv"
} | tee "$out/summary.txt"
echo "files in $out"
