#!/usr/bin/env bash
# Checks that every C++ source keeps the house style of .clang-format;
# with --fix, rewrites the files that don't.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run --Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -n 64 -P "$(nproc)" clang-format "${mode[@]}"
