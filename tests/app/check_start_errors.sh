#!/usr/bin/env bash
# Options that cannot be used stop the program before any window opens: a message on standard
# error that names the culprit, and exit status 2.
set -uo pipefail
app=$1
scratch=$(mktemp -d)
mkdir "$scratch/locked"
chmod 555 "$scratch/locked"
# Modes do not hold root back; the immutable flag does, where the file system has it.
[ "$(id -u)" -eq 0 ] && chattr +i "$scratch/locked" 2>/dev/null
trap 'chattr -i "$scratch/locked" 2>/dev/null; rm -rf "$scratch"' EXIT
touch "$scratch/file"
failed=0
expect_refusal() {  # words the message must hold, then the arguments
  local words=$1
  shift
  local err status
  err=$(timeout 20 "$app" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 2 ] || ! grep -qF -- "$words" <<<"$err"; then
    echo "FAILED: velmorixhc2 $* -> status $status, stderr: $err"
    failed=1
  fi
}
expect_refusal "$scratch/missing/session.csv" --log "$scratch/missing/session.csv"
expect_refusal "$scratch" --log "$scratch"
expect_refusal "$scratch/missing" --port "$scratch/missing"
expect_refusal "$scratch/file" --port "$scratch/file"
expect_refusal "$scratch/missing" --output-dir "$scratch/missing"
expect_refusal "$scratch/file" --output-dir "$scratch/file"
if touch "$scratch/locked/probe" 2>/dev/null; then
  echo "SKIPPED: an unwritable --output-dir (no way to make a folder unwritable here)"
else
  expect_refusal "$scratch/locked\": cannot be written" --output-dir "$scratch/locked"
fi
# The option is named once, before the path.
err=$(timeout 20 "$app" --output-dir "$scratch/missing" 2>&1 >/dev/null)
if [ "$(grep -o -- "--output-dir" <<<"$err" | wc -l)" -ne 1 ] ||
  ! grep -qF -- "--output-dir \"$scratch/missing\": no such folder" <<<"$err"; then
  echo "FAILED: the option named other than once: $err"
  failed=1
fi
expect_refusal "nonsense" --nonsense

# Without a display (over SSH, in a service) the command line still answers, before the toolkit
# starts: nothing on standard error but our own lines, no toolkit warning.
bare() { timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR "$app" "$@"; }
expect_bare() {  # status, the stream that must hold the words ("out" or "err"), words, arguments
  local want=$1 stream=$2 words=$3
  shift 3
  local out err status
  out=$(bare "$@" 2>"$scratch/err")
  status=$?
  err=$(cat "$scratch/err")
  local said=$out
  [ "$stream" = err ] && said=$err
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$words" <<<"$said"; then
    echo "FAILED: without a display, velmorixhc2 $* -> status $status, stdout: $out, stderr: $err"
    failed=1
  fi
  # Our own diagnostics only: each line ours, or the hint that follows a refusal.
  if grep -qvE '^(velmorixhc2: |Try --help for the options\.$)' <<<"$err" && [ -n "$err" ]; then
    echo "FAILED: without a display, velmorixhc2 $* wrote what is not ours: $err"
    failed=1
  fi
}
expect_bare 0 out "--headless" --help
expect_bare 0 out "VelmorixHC2 " --version
expect_bare 2 err "bogus" --bogus
expect_bare 2 err "no display: set DISPLAY, or run with --headless"
expect_bare 2 err "no display: set DISPLAY, or run with --headless" --simulate
expect_bare 2 err "$scratch/missing/session.csv" --headless --simulate --log "$scratch/missing/session.csv"
expect_bare 2 err "$scratch\"" --headless --simulate --log "$scratch"

# Without a runtime folder (a cron job, su, a bare container) the runs without a window are as
# quiet: the toolkit finds a runtime folder to look at, and nothing is left in the temporary
# folder afterwards.
mkdir "$scratch/tmp"
expect_quiet() {  # a name for the run, then the arguments; the run is ended by SIGTERM at 4 s
  local what=$1
  shift
  local err
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
    TMPDIR="$scratch/tmp" timeout -s TERM 4 "$app" "$@" 2>&1 >/dev/null)
  if grep -qvE '^velmorixhc2: ' <<<"$err" && [ -n "$err" ]; then
    echo "FAILED: without a runtime folder, $what wrote what is not ours: $err"
    failed=1
  fi
  if [ -n "$(ls -A "$scratch/tmp")" ]; then
    echo "FAILED: without a runtime folder, $what left $(ls -A "$scratch/tmp") in TMPDIR"
    failed=1
  fi
}
expect_quiet "a headless run" --headless --simulate --log "$scratch/session.csv"
expect_quiet "a report" --report "$scratch/session.csv" --out "$scratch/report.pdf"
[ -s "$scratch/report.pdf" ] || { echo "FAILED: no report of the headless run's log"; failed=1; }
exit $failed
