#!/usr/bin/env bash
# Builds the modules of another revision of this repository for
# icv_bench --baseline-module-dir: the revision's files are taken out of
# git into a temporary folder, built in Release in BUILD without the tests
# (the modules then in BUILD/modules, the revision's commit in
# BUILD/revision), and the folder is removed. BUILD is made anew each time.
#
#   bench/baseline_modules.sh REVISION BUILD JOBS
set -euo pipefail

usage="usage: $0 REVISION BUILD JOBS"
revision=${1:?$usage}
build=${2:?$usage}
jobs=${3:?$usage}
repo="$(cd "$(dirname "$0")/.." && pwd)"

if ! commit=$(git -C "$repo" rev-parse --verify --quiet "$revision^{commit}"); then
  echo "$0: $revision names no commit of $repo" >&2
  exit 2
fi
source=$(mktemp -d "${TMPDIR:-/tmp}/icv-baseline.XXXXXX")
trap 'rm -rf "$source"' EXIT
git -C "$repo" archive "$commit" | tar -x -C "$source"

echo "baseline: building $revision ($commit) in $build"
rm -rf "$build"
mkdir -p "$build"
"$repo/tools/quietly.sh" "$build/configure.log" \
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BUILD_TESTS=OFF
"$repo/tools/quietly.sh" "$build/build.log" cmake --build "$build" -j "$jobs"
echo "$commit" >"$build/revision"
