#!/usr/bin/env bash
# What a power cut leaves of the session log: the log is written on a small ext4 image mounted
# through a loop device, and the image file is copied while the program writes. Each copy is
# the disk as a power cut at that instant would leave it. Each copy's journal is replayed
# (e2fsck -fy; status 1 is normal after a crash) and the log read out of it with debugfs. The
# check: once a trailing run of NUL bytes is removed (ext4 may commit a file's new size before
# its data), every line is whole, and the newest line is at most LIMIT seconds older than the
# copy.
#
#   bench/export/power_cut.sh [PROGRAM] [SECONDS] [COPIES] [WRITER]
#
# PROGRAM: the program (build/app/velmorixhc2); SECONDS: how long copies are taken (75);
# COPIES: how many (20). WRITER "program" (the default) runs PROGRAM --headless --simulate
# --log; "nosync" is a shell loop that appends a line of the same form every 0.5 s and never
# syncs, to show what the file system keeps without a sync.
# Needs root, a free loop device, mkfs.ext4, e2fsck and debugfs (e2fsprogs). Exits 77 with the
# reason when they are not there, 1 when a copy fails the check.
set -euo pipefail

program=${1:-build/app/velmorixhc2}
seconds=${2:-75}
copies=${3:-20}
writer=${4:-program}
limit=11  # seconds: the 10 s the program promises and 1 s for the tick in flight

skip() {
  echo "power_cut: skipped: $*" >&2
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root to mount a loop device"
for t in mkfs.ext4 e2fsck debugfs losetup mount timeout; do
  command -v "$t" >/dev/null || skip "$t is not installed"
done
losetup -f >/dev/null 2>&1 || skip "no free loop device (losetup -f failed)"
[ "$writer" = nosync ] || [ -x "$program" ] || skip "$program is not built"

work=$(mktemp -d)
loop=
writerPid=
cleanup() {
  local status=$?
  set +e  # everything is undone, whatever fails; the script's own status stays
  [ -n "$writerPid" ] && kill "$writerPid" 2>/dev/null && wait "$writerPid" 2>/dev/null
  mountpoint -q "$work/mnt" && umount "$work/mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
loop=$(losetup -f --show "$work/disk.img") || skip "the loop device could not be attached"
mkdir "$work/mnt"
mount "$loop" "$work/mnt" || skip "the image could not be mounted"
log="$work/mnt/session.csv"

if [ "$writer" = nosync ]; then
  timeout $((seconds + 60)) bash -c '
    echo "time,rh_percent,temperature_c,dewpoint_c" >> "$0"
    while sleep 0.5; do echo "$(date +%FT%T.%3N%:z),45.25,22.47,10.12" >> "$0"; done' "$log" &
else
  QT_QPA_PLATFORM=offscreen timeout $((seconds + 60)) \
    "$program" --headless --simulate --log "$log" 2>"$work/stderr" &
fi
writerPid=$!
sleep 3  # the first lines

pause=$(echo "scale=3; $seconds / $copies" | bc)
maxLag=0
failed=0
printf '%5s %8s %6s %9s %s\n' copy at_s lines lag_s check
start=$(date +%s.%N)
for ((i = 1; i <= copies; i++)); do
  sleep "$pause"
  taken=$(date +%s.%N)
  cp --sparse=always "$work/disk.img" "$work/copy.img"
  status=0
  e2fsck -fy "$work/copy.img" >/dev/null 2>&1 || status=$?
  if [ "$status" -gt 1 ]; then
    echo "copy $i: e2fsck status $status" >&2
    failed=1
    continue
  fi
  debugfs -R "cat /session.csv" "$work/copy.img" 2>/dev/null >"$work/read.bin"
  # Strip the trailing NUL run; a NUL anywhere else is a fault.
  perl -0777 -pe 's/\0+\z//' "$work/read.bin" >"$work/read.csv"
  check=ok
  pattern='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2},[0-9.-]*,[0-9.-]*,[0-9.-]*$'
  bad=$(tail -n +2 "$work/read.csv" | grep -acvE "$pattern" || true)
  if [ -s "$work/read.csv" ] && [ -n "$(tail -c 1 "$work/read.csv")" ]; then
    check="last line cut: $(tail -n 1 "$work/read.csv")"
  elif ! perl -ne 'exit 1 if /\0/' "$work/read.csv"; then
    check="NUL inside"
  elif [ "$bad" -ne 0 ]; then
    check="$bad lines do not parse"
  fi
  lines=$(($(wc -l <"$work/read.csv")))
  if [ "$lines" -ge 2 ]; then
    newest=$(date -d "$(tail -n 1 "$work/read.csv" | cut -d, -f1)" +%s.%N)
    lag=$(echo "$taken - $newest" | bc)
  else
    lag=$(echo "$taken - $start + 3" | bc)  # nothing yet: as old as the run
  fi
  (($(echo "$lag > $maxLag" | bc))) && maxLag=$lag
  if (($(echo "$lag > $limit" | bc))) && [ "$check" = ok ]; then check="lag over ${limit} s"; fi
  [ "$check" = ok ] || failed=1
  printf '%5d %8.1f %6d %9.2f %s\n' "$i" "$(echo "$taken - $start" | bc)" "$lines" "$lag" "$check"
done
span=$(echo "$(date +%s.%N) - $start" | bc)
printf 'power_cut: writer %s, %d copies over %.0f s, max lag %.2f s (limit %d s): %s\n' \
  "$writer" "$copies" "$span" "$maxLag" "$limit" "$([ $failed -eq 0 ] && echo pass || echo FAIL)"
exit $failed
