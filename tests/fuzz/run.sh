#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   tests/fuzz/run.sh                                  # each target 60 s
#   FUZZ_SECONDS=14400 FUZZ_JOBS=8 tests/fuzz/run.sh   # 4 hours, 8 processes each
#
# BUILD_DIR      build directory (default: build-fuzz at the top of the tree)
# FUZZ_SECONDS   run time of each target (default 60)
# FUZZ_JOBS      fuzzing processes per target (default 1)
# FUZZ_TARGETS   which targets (default: every one; conversion_<module
#                target> for each pair the build lists in pairs.txt, such as
#                conversion_big5hkscs2004_ucs4le, "lifecycle" for the handles
#                of the first pair's module, "iconv" the adapter through the C
#                library's iconv(3))
#
# Each target's corpus grows in $BUILD_DIR/fuzz-corpus/<target>, starting
# from the seeds in tests/fuzz/corpus/<target> (the conversion targets share
# tests/fuzz/corpus/conversion); an input that breaks a rule
# is saved in $BUILD_DIR/fuzz-artifacts/<target>/ and the script fails.
# Replay one with: $BUILD_DIR/tests/fuzz/fuzz_<target> <file>
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DICV_SANITIZE=address,undefined -DICV_FUZZ=ON
# Every pair of the build: its module target is the third field of its line.
default_targets="$(awk '{ printf "conversion_%s ", $3 }' "$build/pairs.txt")lifecycle iconv"
read -r -a targets <<<"${FUZZ_TARGETS:-$default_targets}"
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    options+=(-fork="$jobs")
  fi
  echo "== fuzz_$target: $seconds s, $jobs process(es)"
  # New inputs go into the first corpus folder; the seeds stay as they are.
  seeds="$root/tests/fuzz/corpus/${target%%_*}"
  if ! "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" "$seeds"; then
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found broken rules in: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
  exit 1
fi
