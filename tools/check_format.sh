#!/bin/sh
# Checks that the C and C++ sources follow .clang-format; with --fix,
# rewrites them in place. Usage: tools/check_format.sh [--fix] [files...]
# (default: every tracked *.c, *.h, *.cpp and *.hpp file).
set -eu
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
fmt=$(command -v clang-format || command -v clang-format-14 || true)
[ -n "$fmt" ] || { echo "clang-format not found (Debian package clang-format)"; exit 1; }
if [ "$#" -eq 0 ]; then
  # The public C header keeps its hand-aligned tables of constants.
  set -- $(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | grep -v '^include/zel\.h$')
fi
if [ "$fix" -eq 1 ]; then
  "$fmt" -i --style=file "$@"
  exit 0
fi
bad=0
for f in "$@"; do
  if ! "$fmt" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
[ "$bad" -eq 0 ] || { echo "run tools/check_format.sh --fix"; exit 1; }
echo "format: every file follows .clang-format"
