#!/usr/bin/env bash
# Runs the README's command blocks as a reader would, so that an example that no longer works
# fails the suite. A block fenced "```sh test" runs as it stands, each command a moment after
# the one before (as typed), with `velmorixhc2` and `velmorixhc2-probe-sim` the built ones, the
# serial port of the example replaced by a simulated probe's, a fixed metrics port by a free
# one, and /tmp by this test's own folder; the offscreen platform stands in for a display. Every
# other "```sh" block must be named below with the reason it cannot run here, so a new example
# either runs or says why not.
# A block must end with status 0 by itself within kFinishSeconds, or, when it measures until it
# is stopped (--headless), still run after kSettleSeconds and end with status 0 on SIGTERM. A
# session log (--log FILE) the block writes must hold polls afterwards, and a report (--out
# FILE) must exist.
# Usage: check_readme_examples.sh README.md PROGRAM_DIR SIMULATOR_DIR
set -uo pipefail
readme=$1
PATH="$(cd "$2" && pwd):$(cd "$3" && pwd):$PATH"
export PATH
kSettleSeconds=8
kFinishSeconds=60
kEndSeconds=30

# The blocks that cannot run in a test, by a text each holds, with the reason.
declare -A cannot_run=(
  ["scripts/demo"]="installs packages as root and builds the whole program: the test suite's own run does both"
  ["scripts/package"]="installs the build dependencies as root and builds the Debian package (scripts/check-package does that, with lintian)"
  ["systemctl enable"]="needs the installed package and a running systemd"
  ["mail -s"]="an alarm hook that mails and posts to a chat room: it needs a mail system and a network"
  ["--view-log /var/log"]="opens a window on the service's log, which only the installed service writes"
  ["cmake --install"]="a second whole build and an installation under /usr/local as root"
  ["--mqtt-password-file"]="needs an MQTT broker on the network and its password (tests/mqtt runs the program against a real broker)"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-examples-XXXXXX")
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# The blocks, one file each: NNN.test (to run) or NNN.sh (to be excused).
awk -v dir="$work" '
  /^ *```sh( test)? *$/ && !inside {
    inside = 1; n++; indent = match($0, /[^ ]/) - 1
    file = sprintf("%s/%03d.%s", dir, n, ($0 ~ /test/) ? "test" : "sh")
    printf "" > file
    next
  }
  /^ *``` *$/ && inside { inside = 0; close(file); next }
  inside { print substr($0, indent + 1) >> file }
' "$readme"
shopt -s nullglob
blocks=("$work"/*.test "$work"/*.sh)
[ ${#blocks[@]} -gt 0 ] || { echo "FAILED: no command block found in $readme"; exit 1; }

declare -A reason_used=()
for block in "$work"/*.sh; do
  matched=""
  for key in "${!cannot_run[@]}"; do
    if grep -qF -- "$key" "$block"; then
      matched=$key
      reason_used[$key]=1
    fi
  done
  if [ -n "$matched" ]; then
    echo "not run: $(head -n1 "$block") ... (${cannot_run[$matched]})"
  else
    fail "a command block of the README neither runs (\`\`\`sh test) nor says why not:"
    cat "$block"
  fi
done
for key in "${!cannot_run[@]}"; do
  [ -n "${reason_used[$key]:-}" ] || fail "no block holds \"$key\" any more: its reason is stale"
done

# The probe of the examples: the standalone simulator, kept on its standard input.
mkfifo "$work/sim-input"
velmorixhc2-probe-sim --link "$work/probe" <"$work/sim-input" >"$work/sim.out" 2>&1 &
sim_pid=$!
exec 3>"$work/sim-input"
for _ in $(seq 100); do [ -e "$work/probe" ] && break; sleep 0.1; done
[ -e "$work/probe" ] || { cat "$work/sim.out"; echo "FAILED: the simulator did not start"; exit 1; }

# A session log of the days the report example names, one poll every 10 minutes.
write_session_log() {  # file
  {
    echo "time,rh_percent,temperature_c,dewpoint_c"
    for day in 01 02 03; do
      for hour in $(seq -w 0 23); do
        for minute in 00 10 20 30 40 50; do
          echo "2026-11-${day}T${hour}:${minute}:00.000+00:00,45.5,20.25,8.5"
        done
      done
    done
  } >"$1"
}

for block in "$work"/*.test; do
  name=$(head -n1 "$block")
  echo "=== run: $name ..."
  run=$work/run-$(basename "$block" .test)
  mkdir "$run"
  # /tmp, the port and a fixed metrics port replaced (in that order: the folders hold /tmp);
  # a pause after each command.
  sed -E \
    -e "s#/tmp/#$run/#g" \
    -e "s#/dev/(serial/by-id/[^ ]+|ttyUSB[0-9]+)#$work/probe#g" \
    -e 's#--metrics [0-9]+#--metrics 127.0.0.1:0#g' \
    "$block" | awk '{ print } !/\\$/ && NF { print "sleep 1" }' >"$run/script.sh"
  if grep -qF 'session.log' "$run/script.sh"; then write_session_log "$run/session.log"; fi
  # A TERM handler in the block's shell lets a measuring command end by itself first.
  (cd "$run" && QT_QPA_PLATFORM=offscreen TZ=UTC exec setsid bash -c \
    "trap true TERM; set -e; source '$run/script.sh'" >"$run/out" 2>&1) &
  pid=$!
  measuring=0
  grep -qF -- '--headless' "$run/script.sh" && measuring=1
  limit=$kFinishSeconds
  [ "$measuring" -eq 1 ] && limit=$kSettleSeconds
  waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  status=""
  if kill -0 "$pid" 2>/dev/null; then
    if [ "$measuring" -eq 0 ]; then
      fail "did not end within ${kFinishSeconds} s: $name"
    fi
    kill -TERM -- "-$pid" 2>/dev/null
    for _ in $(seq $((kEndSeconds * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      fail "did not end within ${kEndSeconds} s of SIGTERM: $name"
      kill -KILL -- "-$pid" 2>/dev/null
    fi
  elif [ "$measuring" -eq 1 ]; then
    fail "ended before it was stopped: $name"
  fi
  wait "$pid"
  status=$?
  # What the block left running in the background (a simulator, a window) ends with it.
  kill -TERM -- "-$pid" 2>/dev/null
  for _ in $(seq $((kEndSeconds * 10))); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$pid" 2>/dev/null
  [ "$status" -eq 0 ] || fail "status $status: $name"
  for log in $(grep -oE -- '--log [^ ]+' "$run/script.sh" | cut -d' ' -f2); do
    log=${log/#\~/$HOME}
    [ "$log" = - ] && continue
    [ "$( { wc -l <"$log"; } 2>/dev/null || echo 0)" -ge 3 ] || fail "no polls in $log: $name"
  done
  for out in $(grep -oE -- '--out [^ ]+' "$run/script.sh" | cut -d' ' -f2); do
    [ -s "$run/$out" ] || fail "no $out: $name"
  done
  if [ "$failed" -ne 0 ]; then
    echo "--- the block as run:"
    cat "$run/script.sh"
    echo "--- its output:"
    cat "$run/out"
  fi
done
exit $failed
