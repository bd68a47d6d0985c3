#!/bin/sh
# Runs every fuzz target of a build for a bounded time, two at a time, from
# its committed seed corpus (new units go to a scratch folder, not the repo).
# Usage: fuzz/run.sh <build-dir> [seconds-per-target] [parallel-runs]
# Exits non-zero when any target reports a finding; the reproducer is left in
# <build-dir>/fuzz-findings/<target>/.
set -u
build=$1
seconds=${2:-45}
parallel=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
# Requests past 256 MB come back null (the library must report them) instead
# of ending the run; the RSS limit still catches real growth.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1}
out=$build/fuzz-findings
rm -rf "$out"
mkdir -p "$out"

run_one() {
  target=$1
  name=${target#zel_fuzz_}
  mkdir -p "$out/$name/new"
  seeds=$here/corpus/$name
  [ -d "$seeds" ] || seeds=
  # The file readers work under a 64 MB budget: a file that makes them take
  # hundreds of megabytes (a declared size decoded before it is checked, a
  # whole image allocated for a file cut short) is a finding. A smaller
  # quarantine keeps AddressSanitizer's own share of the resident set low.
  rss=2048; malloc=1000000; asan=$ASAN_OPTIONS
  [ "$name" = files ] && rss=512 && malloc=200 && asan=$ASAN_OPTIONS:quarantine_size_mb=64
  ASAN_OPTIONS=$asan "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=$rss -malloc_limit_mb=$malloc \
    -print_final_stats=1 -artifact_prefix="$out/$name/" "$out/$name/new" $seeds \
    >"$out/$name/log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name/log")
  if [ $rc -eq 0 ]; then
    echo "fuzz $name: ${seconds}s, ${runs:-?} executions, no finding"
    rm -rf "$out/$name/new"
  else
    echo "fuzz $name: FINDING (exit $rc)"
    grep -E 'ERROR|runtime error|finding|SUMMARY' "$out/$name/log" | head -5
    ls "$out/$name" | grep -E '^(crash|leak|timeout|oom)-' | sed "s|^|  $out/$name/|"
    touch "$out/failed"
  fi
}

targets=$(cd "$build/fuzz" && ls zel_fuzz_* 2>/dev/null | grep -v '\.' )
[ -n "$targets" ] || { echo "no fuzz targets in $build/fuzz"; exit 1; }
n=0
for t in $targets; do
  run_one "$t" &
  n=$((n + 1))
  if [ $n -ge "$parallel" ]; then
    wait
    n=0
  fi
done
wait
[ ! -e "$out/failed" ]
