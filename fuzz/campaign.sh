#!/usr/bin/env bash
# Runs fuzz targets of a libFuzzer build (the `fuzz` preset) side by side,
# one process each, for the given time, and prints what each found.
#
#   fuzz/campaign.sh <build-dir> <work-dir> <seconds> [target...]
#   fuzz/campaign.sh build/fuzz /tmp/fuzzwork 900 profile dib
#
# Each target gets <work-dir>/<target>/corpus (seeded from fuzz/corpus/<target>,
# grown by the run), artifacts/ (crashes, leaks, timeouts, out-of-memory
# inputs) and log. The shared sample files are read as extra seeds where
# they are of the target's kind. Afterwards, keep what a finding needs:
# minimise it (-minimize_crash=1) and add it to fuzz/corpus/<target>/ once
# fixed, or to fuzz/pending/<target>/ while its owner fixes it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1" work="$2" seconds="$3"
shift 3
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(profile paperfile dib emf callseq)
shared="${VEX_CORPUS_DIR:-$here/../../shared/corpus}"

# The profile and paper targets write a file at every run, twice synced:
# on a memory file system they run many times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

pids=()
for t in "${targets[@]}"; do
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n "$here/corpus/$t/"* "$dir/corpus/" 2>/dev/null || true
  extra=()
  max_len=8192
  mask=1
  [ "$t" = paperfile ] && mask=3
  case "$t" in
    emf) max_len=65536; [ -d "$shared/emf" ] && extra=("$shared/emf" "$shared/emf-corrupted") ;;
    profile|paperfile) [ -d "$shared/emf" ] && extra=("$shared/emf-corrupted") ;;
  esac
  # stderr of the target itself (the paper reader's notes) is closed; the
  # fuzzer's own report still reaches the log.
  # One forked worker: a crash is saved and the run goes on to the end.
  "$build/bin/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len="$max_len" \
    -print_final_stats=1 -close_fd_mask="$mask" -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "${extra[@]}" >"$dir/log" 2>&1 &
  pids+=($!)
  echo "fuzz_$t: pid $! for ${seconds}s, log $dir/log" >&2
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  t="${targets[$i]}"
  # Fork mode prints no final statistics; its last status line counts the runs.
  echo "== fuzz_$t: $(grep -a -E '^#[0-9]+:' "$work/$t/log" | tail -1 | cut -d' ' -f1-9)" \
       "corpus $(ls "$work/$t/corpus" | wc -l), findings $(ls "$work/$t/artifacts" | wc -l)"
done
exit $status
