#!/usr/bin/env bash
# Fails when a C++ file of the project differs from the layout in
# .clang-format. Fix one with `clang-format -i FILE` (or `git clang-format`
# for a change); every tracked source under src/, tests/ and bench/ is read.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is needed (scripts/deps.sh installs it)" >&2; exit 1; }
report="$(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' |
  xargs -0 -P"$(nproc)" -n 25 clang-format --dry-run --Werror 2>&1 || true)"
bad="$(grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u || true)"
if [[ -n "$bad" ]]; then
  echo "not formatted (clang-format -i FILE):" >&2
  sed 's/^/  /' <<<"$bad" >&2
  exit 1
fi
if [[ -n "$report" ]]; then
  echo "$report" >&2
  exit 1
fi
echo "format: every source file is formatted"
