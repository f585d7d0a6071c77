#!/usr/bin/env bash
# Builds a configured Ninja tree with its output kept in BUILD/build.log,
# shown only when the build fails, after one line that says how many steps
# the build takes.
#
#   tools/build_quietly.sh WHAT BUILD JOBS   (WHAT begins the line: "make test")
set -uo pipefail

what=${1:?"usage: $0 WHAT BUILD JOBS"}
build=${2:?"usage: $0 WHAT BUILD JOBS"}
jobs=${3:?"usage: $0 WHAT BUILD JOBS"}
here="$(cd "$(dirname "$0")" && pwd)"

steps=$(ninja -C "$build" -n 2>/dev/null | grep -c '^\[')
if [ "$steps" -gt 0 ]; then
  echo "$what: building, $steps steps (output in $build/build.log)"
else
  echo "$what: $build is up to date"
fi
exec "$here/quietly.sh" "$build/build.log" cmake --build "$build" -j "$jobs"
