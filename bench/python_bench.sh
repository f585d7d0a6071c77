#!/bin/sh
# make bench-python: writes the document-shaped texts with icv_bench, puts
# the package beside them with the extension of the Release tree, and runs
# bench/python_codec.py on them with the interpreter the extension was built
# for.
#
#   bench/python_bench.sh BENCH_DIR [python_codec.py options]
set -eu
bench_dir=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/icv-python-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bench_dir/bench/icv_bench" --write-corpora "$dir" --corpora doc-mixed,doc-chinese \
  --size-mib 32 --pairs big5-ucs4 2>/dev/null
mkdir "$dir/icv"
cp "$(dirname "$0")/../python/src/icv/"*.py "$(cat "$bench_dir/python/extension_path.txt")" "$dir/icv/"
PYTHONPATH="$dir" "$(cat "$bench_dir/python/interpreter.txt")" \
  "$(dirname "$0")/python_codec.py" --corpora "$dir" "$@"
