#!/usr/bin/env bash
# The install as other projects and users meet it. Each step is one test:
#
#   install_test.sh install WORK LIBDIR BUILD   install BUILD into WORK/first,
#                                               then move it to WORK/moved
#   install_test.sh pkg-config WORK LIBDIR CC   build consumer.c through icv.pc
#   install_test.sh cmake WORK LIBDIR CC        ... through find_package(icv),
#                                               and install it
#   install_test.sh contents WORK LIBDIR        the library's SONAME and
#                                               exports, the man page, and
#                                               icvconv from the install
#   install_test.sh system WORK LIBDIR BUILD CC install BUILD into /usr/local
#                                               as make install does, in a
#                                               private mount namespace, and
#                                               build consumer.c against it
#                                               through icv.pc and plainly
#
# LIBDIR is the library folder relative to the prefix.
#
# The moved prefix shows that the install works wherever it is put: nothing
# there may look for modules where the build tree or the first prefix was.
# Every consumer runs without LD_LIBRARY_PATH: from another prefix it finds
# the library through the run path that icv.pc and the CMake package give,
# from /usr/local through the loader's cache as well.
set -euo pipefail

step=$1 work=$2 libdir=$3
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
unset ICV_MODULE_PATH

fail() {
  echo "install_test.sh $step: $*" >&2
  exit 1
}

# The consumer must find the library, and its modules beside it, in the
# library folder PREFIX/LIBDIR (by default in the moved prefix).
check_consumer() {
  local program=$1 library_folder=${2:-$work/moved/$libdir} dir
  unset LD_LIBRARY_PATH
  dir=$("$program") || fail "$program failed"
  [ "$dir" = "$(realpath "$library_folder")/icv/modules" ] ||
    fail "$program looks for modules in $dir"
}

skip() {
  echo "install_test.sh $step: skipped: $*"
  exit 77
}

# The machine's /usr/local, loader cache and ldconfig's own cache stay as
# they are: in this mount namespace the first two are an empty tmpfs and a
# copy of /etc on a tmpfs, the last a tmpfs.
private_system_folders() {
  local scratch=$1
  mkdir -p "$scratch"
  mount -t tmpfs tmpfs "$scratch"
  cp -a /etc "$scratch/etc"
  mount --bind "$scratch/etc" /etc
  mount -t tmpfs tmpfs /usr/local
  if [ -d /var/cache/ldconfig ]; then
    mount -t tmpfs tmpfs /var/cache/ldconfig
  fi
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
  # Installed, the program keeps only the run paths of what it links.
  cmake --install "$work/consumer-cmake" --prefix "$work/consumer-installed" \
    >>"$work/consumer-cmake.log" || fail "the CMake consumer does not install"
  check_consumer "$work/consumer-installed/bin/consumer"
  ;;
system)
  build=$4 cc=$5
  [ "$(id -u)" -eq 0 ] || skip "an install into /usr/local in a private mount namespace needs root"
  why=$(unshare --mount --propagation private mount -t tmpfs tmpfs /usr/local 2>&1) ||
    skip "no private mount namespace with a tmpfs over /usr/local can be made here: $why"
  unshare --mount --propagation private "$0" system-inside "$work" "$libdir" "$build" "$cc"
  ;;
system-inside)
  build=$4 cc=$5
  private_system_folders "$work/system"
  installed=$("$root/tools/install.sh" "$build" /usr/local) || fail "tools/install.sh failed"
  [[ "$installed" == *"ran ldconfig"* ]] || fail "tools/install.sh said: $installed"
  flags=$(env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR pkg-config --cflags --libs icv) ||
    fail "pkg-config does not know icv in /usr/local"
  # shellcheck disable=SC2086
  "$cc" -Wall -Wextra -Werror -o "$work/system/consumer-pc" "$here/consumer.c" $flags ||
    fail "consumer.c does not build with: $flags"
  check_consumer "$work/system/consumer-pc" "/usr/local/$libdir"
  # Without a run path the loader's cache alone finds the library.
  "$cc" -Wall -Wextra -Werror -o "$work/system/consumer-plain" "$here/consumer.c" \
    -I/usr/local/include -L"/usr/local/$libdir" -licv_framework ||
    fail "consumer.c does not build with -licv_framework"
  check_consumer "$work/system/consumer-plain" "/usr/local/$libdir"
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
