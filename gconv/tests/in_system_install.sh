#!/usr/bin/env bash
# Runs a command on the system-wide install as a machine gets it, without
# changing the machine: in a private mount namespace, a copy of the C
# library's gconv folder on a tmpfs is mounted over that folder,
# install-system.sh puts the adapter there and rebuilds the module cache,
# and the command runs without GCONV_PATH, so that the C library reads the
# steps from its cache. The mounts end with the namespace.
#
# Usage: in_system_install.sh SOURCE_DIR BUILT_GCONV_DIR WORK_DIR COMMAND [ARG...]
# Exits 77 (skipped), saying why, where the namespace cannot be made.
set -euo pipefail
source_dir=$1 built=$2 work=$3
shift 3
SKIP=77

skip() {
  echo "skipped: $*"
  exit $SKIP
}

if [ "${ICV_IN_PRIVATE_NAMESPACE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || skip "a private mount namespace needs root"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "unshare cannot make a private mount namespace here"
  rm -rf "$work" && mkdir -p "$work"
  ICV_IN_PRIVATE_NAMESPACE=1 exec unshare --mount --propagation private \
    "$0" "$source_dir" "$built" "$work" "$@"
fi

gconv_dir=$("$source_dir/gconv/install-system.sh" --gconv-dir)
copy="$work/gconv-copy"
mkdir -p "$copy"
mount -t tmpfs tmpfs "$copy" 2>/dev/null || skip "no tmpfs can be mounted in the namespace"
cp -a "$gconv_dir/." "$copy/"
mount --bind "$copy" "$gconv_dir"
"$source_dir/gconv/install-system.sh" "$built" >/dev/null
strings "$gconv_dir/gconv-modules.cache" | grep -qxF BIG5-HKSCS2004.so || {
  echo "FAIL: the module cache does not name the adapter" >&2
  exit 1
}
unset GCONV_PATH
exec "$@"
