#!/usr/bin/env bash
# tools/run_tests.sh as `make test` meets it, on a project of three tests in
# two areas, tests/a (one passes, one fails) and gconv/tests (one skipped):
# it says how many tests each area has and which areas are done, shows the
# failing test's output, keeps all of it in the log, and ends with the line
# that says what ran.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  printf 'run_tests.sh %s\n--- it said:\n%s\n' "$1" "$said"
  exit 1
}

mkdir -p "$work/src/tests/a" "$work/src/gconv/tests"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(areas NONE)
enable_testing()
add_subdirectory(tests/a)
add_subdirectory(gconv/tests)
CMAKE
cat >"$work/src/tests/a/CMakeLists.txt" <<'CMAKE'
add_test(NAME a_passes COMMAND true)
add_test(NAME a_fails COMMAND sh -c "echo what a_fails said; exit 1")
CMAKE
cat >"$work/src/gconv/tests/CMakeLists.txt" <<'CMAKE'
add_test(NAME gconv_skips COMMAND sh -c "exit 77")
set_tests_properties(gconv_skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
said=$(cmake -S "$work/src" -B "$work/build" -G Ninja 2>&1) || fail "could not run: the project does not configure"

said=$("$root/tools/run_tests.sh" "$work/build" 2 2>&1)
status=$?
[ $status -eq 1 ] || fail "ended with exit status $status, not 1"
grep -qx 'make test: running 3 tests: a 2, gconv 1' <<<"$said" || fail "did not count the areas"
done_lines=$(grep '^make test:   done after [0-9]* s: ' <<<"$said")
grep -q 'a (1 failed)' <<<"$done_lines" || fail "did not say that a is done with one failure"
grep -q 'gconv$\|gconv,' <<<"$done_lines" || fail "did not say that gconv is done"
grep -q '^what a_fails said$' <<<"$said" || fail "did not show the failing test's output"
grep -q 'a_passes' "$work/build/test.log" || fail "left a_passes out of the log"
last=$(tail -n 1 <<<"$said")
[[ "$last" == "make test: 1 of 3 tests failed (1 skipped) in $work/build, "*" s; all output in $work/build/test.log" ]] ||
  fail "did not end with the line that says what ran"
