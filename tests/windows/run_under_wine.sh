#!/bin/sh
# Runs every Windows test executable of a cross build under wine, in a fresh
# 32-bit prefix, and requires both exit status 0 and GoogleTest's own "all
# passed" line: a 32-bit program on a wine without 32-bit support prints
# nothing and exits 0, which must not count as a pass.
set -eu
build=${1:?usage: run_under_wine.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all DISPLAY=
wineboot -i >/dev/null 2>&1
# A crashing program prints its backtrace and ends instead of waiting.
wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
# The DLL and the tests' own DLLs must be found next to the programs.
export WINEPATH="$(cd "$build/src" && pwd -P)"

failed=0; passed=0
# GoogleTest programs and the DLL checks; other programs (tools) are not tests.
for exe in $(find "$build" \( -name '*_tests.exe' -o -name '*_test.exe' \) -path '*tests*' | sort); do
  # A crash must fail the run, not wait in the debugger: each program has a
  # time limit.
  out=$(timeout -k 10 600 wine "$exe" 2>&1 | tr -d '\r') && rc=0 || rc=$?
  summary=$(printf '%s\n' "$out" | grep -E '^\[  PASSED  \] [0-9]+ tests?\.|^ok [0-9]+ passed, 0 failed' | tail -n1 || true)
  if [ "$rc" -eq 0 ] && [ -n "$summary" ] && ! printf '%s\n' "$out" | grep -q '^\[  FAILED  \]'; then
    passed=$((passed + 1)); echo "PASS $(basename "$exe"): $summary"
  else
    failed=$((failed + 1)); echo "FAIL $(basename "$exe") (exit $rc)"; printf '%s\n' "$out" | tail -n 40
  fi
done
echo "windows: $passed passed, $failed failed"
# The call set's checksum lists, for the comparison with the other targets.
if [ -e "$build/tests/zel_checksums.exe" ]; then
  for level in scalar sse2 all; do
    ZEL_SIMD=$level wine "$build/tests/zel_checksums.exe" 2>/dev/null | tr -d '\r' >"$build/checksums-$level.txt"
  done
  echo "windows: checksum lists in $build/checksums-*.txt"
fi
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
