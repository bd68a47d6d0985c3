#!/bin/sh
# Runs the library's clang-tidy checks (.clang-tidy) over src/ and fails on
# any finding. Usage: tools/run_clang_tidy.sh [build-dir] (default
# build-tidy, configured here with a compile database, with clang when
# installed).
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build-tidy}
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
[ -n "$tidy" ] || { echo "run-clang-tidy not found (Debian package clang-tidy)"; exit 1; }
compilers=""
command -v clang++ >/dev/null 2>&1 && compilers="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release $compilers \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_TOOLS=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
"$tidy" -p "$dir" -j "$jobs" -quiet "$PWD/src/" >"$dir/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$dir/clang-tidy.log" | grep -v "warnings generated" || true
  echo "clang-tidy found problems (full log: $dir/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no findings in src/"
