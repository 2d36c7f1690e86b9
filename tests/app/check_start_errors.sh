#!/usr/bin/env bash
# Options that cannot be used stop the program before any window opens: a message on standard
# error that names the culprit, and exit status 2.
set -uo pipefail
app=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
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
expect_refusal "nonsense" --nonsense
exit $failed
