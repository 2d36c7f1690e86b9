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
exit $failed
