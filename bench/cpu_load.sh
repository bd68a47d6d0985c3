#!/bin/sh
# Runs a command while N busy loops (nice 0) hold N cores, to see how the
# band pool behaves on a loaded machine; the loops end with the command.
#
#   bench/cpu_load.sh N command [args...]
set -eu
n=$1
shift
pids=""
stop() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
}
trap stop EXIT INT TERM
i=0
while [ "$i" -lt "$n" ]; do
  sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
"$@"
