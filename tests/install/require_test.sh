#!/usr/bin/env bash
# tools/require.sh as `make demo` meets it for someone who cannot install:
# with every tool there it says nothing; with cmake, ninja, the compilers
# and python3 out of reach it names them in one apt-get line and fails. As
# root it runs as the user nobody, since root would install them. Exit
# status 77: it cannot run here.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  nobody=$(id -u nobody 2>/dev/null) || { echo "no user nobody"; exit 77; }
  command -v setpriv >/dev/null || { echo "no setpriv"; exit 77; }
  as_user=(setpriv --reuid="$nobody" --regid="$(id -g nobody)" --clear-groups)
fi

# The user nobody may not be able to enter the checkout (a root user's home
# is mode 0700), so it runs a copy of the script, beside a folder of the
# only commands it finds in the second run.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$root/tools/require.sh" "$work/require.sh"
bin="$work/bin"
mkdir -m 755 "$bin"
ln -s "$(command -v bash)" "$bin/bash"
ln -s "$(command -v id)" "$bin/id"

require() {
  "${as_user[@]}" /usr/bin/env PATH="$1" bash "$work/require.sh" demo 2>&1
}

all_there=$(require "$PATH") || { echo "with every tool there: $all_there"; exit 1; }
[ -z "$all_there" ] || { echo "with every tool there it said: $all_there"; exit 1; }

said=$(require "$bin")
status=$?
expected="make demo needs cmake ninja-build g++ python3; install them with:
  sudo apt-get install cmake ninja-build g++ python3"
[ $status -eq 1 ] || { echo "exit status $status"; exit 1; }
[ "$said" = "$expected" ] || { printf 'it said:\n%s\n' "$said"; exit 1; }
