#!/usr/bin/env bash
# Runs a command with its output kept in a log file, and shows that output
# only when the command fails.
#
#   tools/quietly.sh LOG COMMAND [ARGUMENT...]
set -uo pipefail

log=${1:?"usage: $0 LOG COMMAND..."}
shift
mkdir -p "$(dirname "$log")"
"$@" >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  cat "$log"
  echo "failed (exit status $status): $* -- the output above is also in $log" >&2
fi
exit $status
