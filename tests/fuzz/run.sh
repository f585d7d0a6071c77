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
# FUZZ_PARALLEL  targets run at once (default: the number of processors)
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

# The targets run side by side, as many at once as there are processors
# (FUZZ_PARALLEL), each into a log of its own, shown whole when it ends.
parallel="${FUZZ_PARALLEL:-$(nproc)}"
logs="$build/fuzz-logs"
mkdir -p "$logs"

fuzz_one() {
  local target="$1"
  local corpus="$build/fuzz-corpus/$target"
  local artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  local options=(-max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    options+=(-fork="$jobs")
  fi
  # New inputs go into the first corpus folder; the seeds stay as they are.
  local seeds="$root/tests/fuzz/corpus/${target%%_*}"
  "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" "$seeds"
}

declare -A running=()
failed=()
finish_one() {
  local pid target
  wait -n -p pid "${!running[@]}" && status=0 || status=$?
  target="${running[$pid]}"
  unset "running[$pid]"
  echo "== fuzz_$target: $seconds s, $jobs process(es)"
  cat "$logs/$target.log"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
  fi
}

for target in "${targets[@]}"; do
  if [ "${#running[@]}" -ge "$parallel" ]; then
    finish_one
  fi
  fuzz_one "$target" >"$logs/$target.log" 2>&1 &
  running[$!]="$target"
done
while [ "${#running[@]}" -gt 0 ]; do
  finish_one
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found broken rules in: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
  exit 1
fi
