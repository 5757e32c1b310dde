#!/usr/bin/env bash
# Fails when a C++ source of the tree deviates from .clang-format, as
# clang-format 14 (Debian's clang-format-14, installed by tools/bootstrap.sh)
# reads it. `tools/check_format.sh --fix` formats the deviating files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || { echo "check_format: $format is missing: run tools/bootstrap.sh" >&2; exit 2; }
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${sources[@]}"
else
  "$format" --dry-run --Werror "${sources[@]}"
fi
