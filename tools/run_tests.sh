#!/usr/bin/env bash
# Runs the tests of a build tree and ends with one line that says what ran.
# On the way it says how many tests each area has and when each area is
# done; only the output of failing tests is shown, all of it is in
# BUILD/test.log.
#
#   tools/run_tests.sh BUILD JOBS
set -uo pipefail

build=${1:?"usage: $0 BUILD JOBS"}
jobs=${2:?"usage: $0 BUILD JOBS"}
here="$(cd "$(dirname "$0")" && pwd)"
log="$build/test.log"

ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 |
  python3 "$here/test_progress.py" "$build" "$log"
status=${PIPESTATUS[0]}

total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$log")
skipped=$(grep -c '(Skipped)$' "$log")
seconds=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log")

if [ -z "$total" ]; then
  cat "$log"
  echo "make test: ctest did not run the tests of $build (exit status $status)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # The failing tests' output, without the lines of those that passed.
  grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* (Passed|Skipped) ' "$log"
  echo "make test: $failed of $total tests failed ($skipped skipped) in $build, ${seconds} s; all output in $log" >&2
  exit 1
fi
echo "make test: all $((total - skipped)) tests passed ($skipped skipped) in $build, ${seconds} s"
