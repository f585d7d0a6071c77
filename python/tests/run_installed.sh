#!/bin/sh
# Installs the package into a fresh virtual environment, offline, and runs
# pytest against that installed copy, from outside the source tree.
#
#   run_installed.sh PYTHON SOURCE_DIR BUILD_DIR [PRELOAD]
#
# PYTHON makes the environment (with the system's site packages, for
# pytest, hypothesis and pandas); the package is built in BUILD_DIR, a
# configured CMake tree; PRELOAD is a sanitizer runtime that the
# interpreter, which is not instrumented, must load first.
set -eu
python=$1
source_dir=$2
build_dir=$3
preload=${4:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/icv-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A copy, so that the build writes nothing into the checkout.
mkdir "$work/python"
cp -R "$source_dir/python/pyproject.toml" "$source_dir/python/setup.py" \
  "$source_dir/python/README.md" "$source_dir/python/src" "$source_dir/python/tests" \
  "$work/python/"

"$python" -m venv --system-site-packages "$work/venv"
ICV_SOURCE_DIR=$source_dir ICV_CMAKE_BUILD_DIR=$build_dir PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir \
  --quiet "$work/python"

cd "$work"
export ICV_SOURCE_DIR="$source_dir"
if [ -n "$preload" ]; then
  # The interpreter's own allocations are not the extension's to answer for.
  export LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0
fi
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$work/python/tests"
