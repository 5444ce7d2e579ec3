#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what clang-format (Debian 12's, version 14) makes of it
# with .clang-format; `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.c')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning)' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/format check: differs from clang-format: /' >&2
  echo "format check: run scripts/check-format.sh --fix" >&2
  exit 1
fi
