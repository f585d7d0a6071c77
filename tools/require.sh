#!/usr/bin/env bash
# Makes sure that the tools `make demo` or `make test` need are installed.
# As root it installs the missing ones with apt-get; as anyone else it
# prints the one apt-get line that would, and fails.
#
#   tools/require.sh demo    cmake, ninja, C and C++ compilers, python3
#   tools/require.sh test    the same, GoogleTest and pkg-config, and for
#                            the Python package venv, pip, setuptools, wheel,
#                            Python's headers, pytest, hypothesis and pandas
set -uo pipefail

what=${1:?"usage: $0 demo|test"}
missing=()

# need PACKAGE CHECK...: PACKAGE is missing unless CHECK succeeds.
need() {
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}

has_any() {
  local command
  for command in "$@"; do
    command -v "$command" && return 0
  done
  return 1
}

has_compilers() {
  has_any cc gcc clang && has_any c++ g++ clang++
}

has_googletest() {
  local dir
  for dir in /usr/include /usr/local/include; do
    [ -f "$dir/gtest/gtest.h" ] && return 0
  done
  return 1
}

# The system's interpreter, whose packages the Python tests use.
system_python() {
  if [ -x /usr/bin/python3 ]; then /usr/bin/python3 "$@"; else python3 "$@"; fi
}

has_python_headers() {
  [ -f "$(system_python -c 'import sysconfig; print(sysconfig.get_path("include"))')/Python.h" ]
}

need cmake has_any cmake
need ninja-build has_any ninja
need g++ has_compilers
need python3 has_any python3
if [ "$what" = test ]; then
  need libgtest-dev has_googletest
  need pkg-config has_any pkg-config
  need python3-venv system_python -c 'import ensurepip'
  need python3-pip system_python -m pip --version
  need python3-setuptools system_python -c 'import setuptools'
  need python3-wheel system_python -c 'import wheel'
  need python3-dev has_python_headers
  need python3-pytest system_python -c 'import pytest'
  need python3-hypothesis system_python -c 'import hypothesis'
  need python3-pandas system_python -c 'import pandas'
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "make $what: installing ${missing[*]}"
  log=$(mktemp)
  export DEBIAN_FRONTEND=noninteractive
  if apt-get update >"$log" 2>&1 &&
    apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    rm -f "$log"
    exit 0
  fi
  cat "$log"
  rm -f "$log"
  echo "make $what: could not install ${missing[*]}" >&2
  exit 1
fi

echo "make $what needs ${missing[*]}; install them with:" >&2
echo "  sudo apt-get install ${missing[*]}" >&2
exit 1
