#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test.
# Under CI (CI=true) warnings are errors and the sanitizer build runs too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
if [ "${CI:-}" = "true" ]; then
  presets=(ci ci-asan)
else
  presets=(default asan)
fi
if [ -n "${VEX_TEST_PRESETS:-}" ]; then
  # shellcheck disable=SC2206
  presets=(${VEX_TEST_PRESETS})
fi
for p in "${presets[@]}"; do
  echo "== $p ==" >&2
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  # The valgrind label repeats the module's tests under valgrind: once, below.
  ctest --preset "$p" -j "$jobs" -LE valgrind
done
if [ "${CI:-}" = "true" ] && [ -z "${VEX_TEST_PRESETS:-}" ]; then
  echo "== ci, under valgrind ==" >&2
  ctest --preset ci -j "$jobs" -L valgrind
fi
