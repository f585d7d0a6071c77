#!/usr/bin/env bash
# Installs the adapter for every program of the machine, setuid ones
# included (they never see GCONV_PATH): the module into the C library's
# gconv folder, its names into gconv-modules.d/big5hkscs2004.conf there,
# then a fresh module cache from iconvconfig. Needs root for the real root.
#
# Usage: install-system.sh BUILT_GCONV_DIR [ROOT]
#   ROOT installs under that folder instead of /, as the tests do.
#        install-system.sh --gconv-dir
#   prints the C library's gconv folder.
set -euo pipefail

# The folder of the system's own modules, where iconvconfig looks.
system_gconv_dir() {
  local arch
  arch=$(gcc -print-multiarch 2>/dev/null || true)
  for dir in ${arch:+/usr/lib/$arch/gconv} /usr/lib64/gconv /usr/lib/gconv; do
    if [ -f "$dir/gconv-modules" ] || [ -d "$dir/gconv-modules.d" ]; then
      echo "$dir"
      return
    fi
  done
  echo "install-system.sh: cannot find the C library's gconv folder" >&2
  exit 2
}

if [ "${1:-}" = --gconv-dir ]; then
  system_gconv_dir
  exit 0
fi
built=$1
root=${2:-}
dir=$(system_gconv_dir)
target="$root$dir"
install -d "$target/gconv-modules.d"
install -m 644 "$built/BIG5-HKSCS2004.so" "$target/BIG5-HKSCS2004.so"
# The module is named relative to the gconv folder, which is where the C
# library and iconvconfig look for the modules of gconv-modules.d files.
install -m 644 "$built/gconv-modules" "$target/gconv-modules.d/big5hkscs2004.conf"
if [ -n "$root" ]; then
  iconvconfig --prefix="$root"
else
  iconvconfig
fi
echo "installed BIG5-HKSCS2004 into $target"
