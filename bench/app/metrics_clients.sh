#!/usr/bin/env bash
# Scrapes beside clients that hold the metrics server's connections: one headless program
# (--simulate --log --metrics 127.0.0.1:0) is scraped with curl every 100 ms for PHASE seconds
# in each of these phases, one after the other (the clients stay until the phase's last scrape
# has its answer):
#   quiet           no other client
#   idle-200        200 clients connect at once and say nothing (a port scan, a burst of health
#                   checks that only connect); not reopened when the server closes them
#   slow-50         50 clients that send a request one byte every 500 ms, each reopened when
#                   the server closes it, so 50 are always sending
#   idle-200+slow-50  both at once
#   reconnecting-64 64 clients that connect, say nothing, and connect again as soon as the
#                   server closes them
# Then, with the last phase's clients still connected, SIGTERM: the time to the program's end
# and its exit status. For each phase: the scrapes' latency (median, largest), how many got an
# answer, and the session log's lines and largest gap between two of them (the simulated probe
# is polled every 500 ms: polling and logging should not notice the clients). Memory: VmRSS once
# settled before the clients and VmHWM at the end.
#
#   bench/app/metrics_clients.sh [PHASE] [OUT_DIR]   (defaults: 10 s, a new folder in /tmp)
#
# Needs velmorixhc2 in build-bench (or BUILD_DIR, or PROGRAM naming the binary), curl and perl
# (with Time::HiRes, part of Debian's perl, which dpkg-dev needs). All traffic stays on
# 127.0.0.1; every process started here has a time limit and is ended on the way out.
set -euo pipefail

phase=${1:-10}
out=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${PROGRAM:-${BUILD_DIR:-$root/build-bench}/app/velmorixhc2}

[[ -x $program ]] || {
  echo "metrics_clients: $program missing; build it first (see bench/README.md)" >&2
  exit 2
}
for tool in curl perl; do
  command -v "$tool" >/dev/null || {
    echo "metrics_clients: $tool missing (scripts/install-deps)" >&2
    exit 2
  }
done
[[ $phase =~ ^[0-9]+$ ]] && ((phase >= 2 && phase <= 600)) || {
  echo "metrics_clients: PHASE must be a whole number of seconds, 2 to 600" >&2
  exit 2
}
if [[ -z $out ]]; then out=$(mktemp -d /tmp/vx-metrics-clients.XXXXXX); fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The clients, all in one process: PORT IDLE SLOW RECONNECTING SECONDS. Non-blocking connects,
# so that a full accept queue holds up no other client. Prints what the server did to them.
cat >"$out/clients.pl" <<'PERL'
use strict;
use warnings;
use IO::Socket::INET;
use IO::Select;
use Errno qw(EAGAIN EINPROGRESS EWOULDBLOCK);
use Time::HiRes qw(time);

my ($port, $idle, $slow, $again, $seconds) = @ARGV;
my $request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n\r\n";
my $end = time + $seconds;
$SIG{TERM} = sub { $end = 0 };  # the phase is over: the figures, then the end
my $select = IO::Select->new;
my %client;  # by file number: kind, socket, bytes sent, when the next byte is due
my %count = (connected => 0, closed => 0, reset => 0, answered => 0, refused => 0);

sub connect_one {
  my ($kind) = @_;
  my $socket = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $port,
                                     Proto => 'tcp', Blocking => 0);
  if (!$socket) { $count{refused}++; return; }
  $count{connected}++;
  $client{fileno $socket} = {kind => $kind, socket => $socket, sent => 0, due => time + 0.5};
  $select->add($socket);
}

connect_one('idle') for 1 .. $idle;
connect_one('slow') for 1 .. $slow;
connect_one('again') for 1 .. $again;
while (time < $end) {
  for my $socket ($select->can_read(0.05)) {
    my $c = $client{fileno $socket};
    my $n = sysread($socket, my $buffer, 4096);
    next if !defined $n && ($! == EAGAIN || $! == EWOULDBLOCK || $! == EINPROGRESS);
    if ($n) { $count{answered}++ if !$c->{answered}++; next; }
    $count{defined $n ? 'closed' : 'reset'}++;
    $select->remove($socket);
    delete $client{fileno $socket};
    close $socket;
    connect_one($c->{kind}) if $c->{kind} ne 'idle';
  }
  my $now = time;
  for my $c (values %client) {
    next if $c->{kind} ne 'slow' || $now < $c->{due} || $c->{sent} >= length $request;
    my $n = syswrite($c->{socket}, $request, 1, $c->{sent});
    $c->{sent}++ if $n;
    $c->{due} = $now + 0.5;
  }
}
printf "connections %d, closed by the server %d, reset %d, answered %d, refused %d, open at the end %d\n",
  @count{qw(connected closed reset answered refused)}, scalar keys %client;
PERL

cleanup() {
  [[ -n ${clients:-} ]] && kill "$clients" 2>/dev/null || true
  [[ -n ${pid:-} ]] && kill -TERM "$pid" 2>/dev/null || true
}
trap cleanup EXIT

log=$out/session.csv
timeout $((phase * 6 + 600)) "$program" --headless --simulate --log "$log" \
  --metrics 127.0.0.1:0 2>"$out/program.err" &
wrapper=$!
for _ in $(seq 100); do
  pid=$(pgrep -P "$wrapper" || true)
  [[ -n $pid ]] && break
  sleep 0.1
done
[[ -n $pid ]] || {
  echo "metrics_clients: the program did not start" >&2
  exit 1
}
url=
for _ in $(seq 300); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/metrics' "$out/program.err" | head -n1 || true)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || {
  echo "metrics_clients: the program announced no metrics address" >&2
  exit 1
}
port=${url#http://127.0.0.1:}
port=${port%/metrics}
sleep 5
rss_settled=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")

# The log's lines so far, and the session log's time of day of a line in seconds.
lines() { wc -l <"$log"; }

# PHASE seconds of scrapes every 100 ms; one line of figures, also kept in OUT_DIR.
measure() {  # name
  local name=$1 first last times=$out/$1.times
  : >"$times"
  first=$(lines)
  local end=$(($(date +%s) + phase))
  while (($(date +%s) < end)); do
    curl -s -o /dev/null --max-time 60 -w '%{http_code} %{time_total}\n' "$url" >>"$times" ||
      echo "000 60" >>"$times"
    sleep 0.1
  done
  last=$(lines)
  # The largest gap between two consecutive log lines of the phase (their time of day; a day
  # that ends inside the phase adds its 86400 s).
  local gap
  gap=$(sed -n "$((first + 1)),${last}p" "$log" | awk -F'[T,+]' '{
      split($2, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]
      if (NR > 1) { d = s - p; if (d < 0) d += 86400; if (d > g) g = d }
      p = s } END { printf "%.3f", g }')
  sort -k2 -g "$times" | awk -v name="$name" -v lines=$((last - first)) -v gap="$gap" '
      { t[NR] = $2 * 1000; if ($1 == 200) ok++ }
      END { printf "%-17s scrapes %3d (%3d answered 200)  median %8.1f ms  largest %8.1f ms  log lines %3d, largest gap %s s\n",
              name, NR, ok, t[int((NR + 1) / 2)], t[NR], lines, gap }' | tee -a "$out/summary.txt"
}

phase_with() {  # name idle slow reconnecting
  perl "$out/clients.pl" "$port" "$2" "$3" "$4" $((phase + 120)) >"$out/$1.clients" &
  clients=$!
  sleep 0.5  # the clients connect first
  measure "$1"
  kill -TERM "$clients"
  wait "$clients" || true
  clients=
  echo "                  clients: $(cat "$out/$1.clients")" | tee -a "$out/summary.txt"
}

{
  echo "program: $program"
  echo "phases of $phase s, a scrape every 100 ms"
} | tee "$out/summary.txt"
measure quiet
phase_with idle-200 200 0 0
phase_with slow-50 0 50 0
phase_with idle-200+slow-50 200 50 0
phase_with reconnecting-64 0 0 64

# SIGTERM beside 200 idle, 50 slow and 64 reconnecting clients, all connected by then.
perl "$out/clients.pl" "$port" 200 50 64 10 >"$out/sigterm.clients" &
clients=$!
sleep 2
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
t0=$(date +%s%N)
kill -TERM "$pid"
code=0
wait "$wrapper" || code=$?
took=$((($(date +%s%N) - t0) / 1000000))
pid=
kill "$clients" 2>/dev/null || true
wait "$clients" 2>/dev/null || true
clients=
{
  echo "SIGTERM beside 200 idle, 50 slow and 64 reconnecting clients: exit status $code after $took ms"
  echo "memory: VmRSS ${rss_settled} kB settled before the clients, VmHWM ${hwm} kB before SIGTERM"
} | tee -a "$out/summary.txt"
((code == 0))
