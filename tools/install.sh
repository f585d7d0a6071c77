#!/usr/bin/env bash
# Installs a build tree into PREFIX, as `make install` does, then sees to
# it that programs find the framework library at run time. Where the
# dynamic loader searches the install's library folder (/usr/local/lib, for
# one), its cache must learn of the new library: as root this runs
# ldconfig, as anyone else it says to. Anywhere else it says what finds the
# library there. A staged install (DESTDIR) leaves the loader alone.
#
#   tools/install.sh BUILD PREFIX
set -uo pipefail

build=${1:?"usage: $0 BUILD PREFIX"}
prefix=${2:?"usage: $0 BUILD PREFIX"}
here="$(cd "$(dirname "$0")" && pwd)"
library=libicv_framework.so.0
# ldconfig lives in /sbin, which the PATH of other users than root lacks.
export PATH="$PATH:/usr/sbin:/sbin"

"$here/quietly.sh" "$build/install.log" cmake --install "$build" --prefix "$prefix" || exit 1
echo "installed into ${DESTDIR:-}$prefix; icvconv is $prefix/bin/icvconv"
[ -z "${DESTDIR:-}" ] || exit 0

libdir_name=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=$(cd "$prefix/${libdir_name:-lib}" && pwd -P) || exit 1

# The folders whose libraries the loader's cache holds, as ldconfig reads
# them from /etc/ld.so.conf and its own defaults.
loader_folders() {
  ldconfig -v -N -X 2>/dev/null | sed -n 's|^\(/[^:]*\):.*|\1|p' | while read -r folder; do
    realpath -q "$folder" || true
  done
}

if loader_folders | grep -qxF "$libdir"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "run ldconfig as root, so that programs find $library in $libdir"
  elif ldconfig; then
    echo "ran ldconfig: programs find $library in $libdir"
  else
    echo "ldconfig failed: programs may not find $library in $libdir" >&2
    exit 1
  fi
else
  echo "the loader does not search $libdir: programs built with pkg-config (icv) or the"
  echo "CMake package (icv::icv) find $library there through the run path those link in;"
  echo "link others with -Wl,-rpath,$libdir, or run them with LD_LIBRARY_PATH=$libdir"
fi
