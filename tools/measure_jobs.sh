#!/bin/sh
# Measures how icvconv -j scales on one large file: BIG5-HKSCS text of
# mixed ASCII and two-byte characters in lines, converted to UCS-4LE, to
# /dev/null and to a file, with -j 1, 2, 4, 8 and the number of processors.
# Prints the wall time of each and its speed-up over -j 1. Not run by tests.
#
#   tools/measure_jobs.sh [ICVCONV] [MIB]
#
# ICVCONV defaults to build-rel/tools/icvconv (a Release build), MIB to 1024.
# The input and output are made in $TMPDIR (or /tmp) and removed afterwards.
set -eu
icvconv=${1:-build-rel/tools/icvconv}
mib=${2:-1024}
dir=$(mktemp -d "${TMPDIR:-/tmp}/icvconv-jobs.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM

# 16 MiB of deterministic text, repeated up to the size asked for.
python3 - "$dir/block" <<'PY'
import random, sys
random.seed(16)
trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
out = bytearray()
while len(out) < 16 << 20:
    for _ in range(random.randint(30, 70)):
        if random.random() < 0.5:
            out.append(random.choice(b"abcdefghij klmnopqrstuvwxyz0123456789,.-"))
        else:
            out += bytes((random.randint(0xA4, 0xC5), random.choice(trails)))
    out.append(0x0A)
open(sys.argv[1], "wb").write(out[: (16 << 20) - 1] + b"\n")
PY
: >"$dir/input"
blocks=$((mib / 16))
while [ "$blocks" -gt 0 ]; do
    cat "$dir/block" >>"$dir/input"
    blocks=$((blocks - 1))
done
rm "$dir/block"

# Wall seconds and processor seconds (user and system) of one run.
run_times() {
    /usr/bin/time -f '%e %U %S' -o "$dir/time" \
        "$icvconv" -f BIG5-HKSCS2004 -t UCS-4LE "$@" "$dir/input"
    awk '{printf "%.3f %.2f", $1, $2 + $3}' "$dir/time"
}

ratio() {
    echo "$1 $2" | awk '{printf "%.2fx", $1 / $2}'
}

processors=$(nproc)
echo "$(du -m "$dir/input" | cut -f1) MiB BIG5-HKSCS mixed -> UCS-4LE, $processors processors," \
    "load average $(cut -d' ' -f1 /proc/loadavg)"
echo "(wall s, speed-up over -j 1, processor s)"
printf '%4s  %26s  %26s\n' -j "to /dev/null" "to a file"
base_null=
base_file=
for jobs in 1 2 4 8 "$processors"; do
    set -- $(run_times -j "$jobs" -o /dev/null)
    null=$1 null_cpu=$2
    set -- $(run_times -j "$jobs" -o "$dir/output")
    file=$1 file_cpu=$2
    rm -f "$dir/output"
    base_null=${base_null:-$null}
    base_file=${base_file:-$file}
    printf '%4s  %8s %8s %8s  %8s %8s %8s\n' "$jobs" "$null" "$(ratio "$base_null" "$null")" \
        "$null_cpu" "$file" "$(ratio "$base_file" "$file")" "$file_cpu"
done
