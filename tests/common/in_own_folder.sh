#!/usr/bin/env bash
# Runs a command with HOME, the XDG folders and TMPDIR in a folder of its own, and removes that
# folder afterwards, whatever the command's end; exits with the command's status. The shell
# tests run through it as the test binaries' main keeps theirs.
# Usage: in_own_folder.sh COMMAND [ARGUMENT...]
set -uo pipefail
folder=$(mktemp -d "${TMPDIR:-/tmp}/vx-test-XXXXXX") || exit 1
trap 'rm -rf "$folder"' EXIT
for pair in HOME:home XDG_CACHE_HOME:cache XDG_CONFIG_HOME:config XDG_DATA_HOME:data \
  XDG_STATE_HOME:state XDG_RUNTIME_DIR:runtime TMPDIR:tmp; do
  mkdir -m 0700 "$folder/${pair#*:}" || exit 1
  export "${pair%%:*}=$folder/${pair#*:}"
done
# Not exec: the trap removes the folder once the command has ended. A termination signal is
# passed on to it.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
wait "$child"
status=$?
# wait returns early when a trapped signal arrives: wait again for the command's own end.
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
exit "$status"
