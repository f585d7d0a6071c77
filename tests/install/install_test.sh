#!/usr/bin/env bash
# The install as other projects and users meet it. Each step is one test:
#
#   install_test.sh install WORK LIBDIR BUILD   install BUILD into WORK/first,
#                                               then move it to WORK/moved
#   install_test.sh pkg-config WORK LIBDIR CC   build consumer.c through icv.pc
#   install_test.sh cmake WORK LIBDIR CC        ... through find_package(icv)
#   install_test.sh contents WORK LIBDIR        the library's SONAME and
#                                               exports, the man page, and
#                                               icvconv from the install
#
# LIBDIR is the library folder relative to the prefix.
#
# The moved prefix shows that the install works wherever it is put: nothing
# there may look for modules where the build tree or the first prefix was.
set -euo pipefail

step=$1 work=$2 libdir=$3
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
unset ICV_MODULE_PATH

fail() {
  echo "install_test.sh $step: $*" >&2
  exit 1
}

# The consumer must find its modules in the moved prefix.
check_consumer() {
  local program=$1 dir
  dir=$(LD_LIBRARY_PATH="$work/moved/$libdir" "$program") || fail "$program failed"
  [ "$dir" = "$(realpath "$work/moved/$libdir")/icv/modules" ] ||
    fail "$program looks for modules in $dir"
}

case "$step" in
install)
  build=$4
  rm -rf "$work"
  mkdir -p "$work"
  cmake --install "$build" --prefix "$work/first" >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
  mv "$work/first" "$work/moved"
  ;;
pkg-config)
  cc=$4
  flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$work/moved/$libdir/pkgconfig" \
    pkg-config --cflags --libs icv) || fail "pkg-config does not know icv"
  # shellcheck disable=SC2086
  "$cc" -Wall -Wextra -Werror -o "$work/consumer-pc" "$here/consumer.c" $flags ||
    fail "consumer.c does not build with: $flags"
  check_consumer "$work/consumer-pc"
  ;;
cmake)
  cc=$4
  rm -rf "$work/consumer-cmake"
  cmake -S "$here/consumer" -B "$work/consumer-cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$work/moved" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
    >"$work/consumer-cmake.log" 2>&1 &&
    cmake --build "$work/consumer-cmake" >>"$work/consumer-cmake.log" 2>&1 ||
    fail "the CMake consumer does not build: $(cat "$work/consumer-cmake.log")"
  check_consumer "$work/consumer-cmake/consumer"
  ;;
contents)
  prefix="$work/moved"
  library="$prefix/$libdir/libicv_framework.so"
  soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = libicv_framework.so.0 ] || fail "SONAME is '$soname'"
  [ -e "$prefix/$libdir/$soname" ] || fail "no $soname beside the library"
  declared=$(sed -n 's/^ICV_EXPORT .*[ *]\(icv_[a-z_]*\)(.*/\1/p' "$prefix/include/icv/icv.h" | sort)
  exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
  [ -n "$declared" ] || fail "no function found in include/icv/icv.h"
  [ "$declared" = "$exported" ] ||
    fail "exports differ from the header's functions: $(diff <(echo "$declared") <(echo "$exported") || true)"
  [ -f "$prefix/share/man/man1/icvconv.1" ] || fail "no man page"
  [ -f "$prefix/share/doc/icv/LICENSE" ] || fail "no LICENSE"
  version=$("$prefix/bin/icvconv" --version)
  [[ "$version" == *"Module directory: $(realpath "$prefix/$libdir")/icv/modules"* ]] ||
    fail "icvconv --version says: $version"
  converted=$(printf '\xA4\x40' | "$prefix/bin/icvconv" -f BIG5-HKSCS2004 -t UCS-4LE | od -An -tx1)
  [ "$(echo $converted)" = "00 4e 00 00" ] || fail "icvconv converted A440 into $converted"
  ;;
*)
  fail "unknown step"
  ;;
esac
