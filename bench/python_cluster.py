"""icv.cluster's scaling: the same text converted from BIG5-HKSCS:2004 into
UTF-8 as many files and as one file, on LocalClusters of a growing number
of worker processes, each run's outputs checked against the first.

    python3 bench/python_cluster.py [--mib 1024] [--files 100]
        [--workers 1,2,4,8] [--piece-mib 64] [--dir DIR]

Run it with the interpreter of an environment that has the package
installed (README, "Python"). Times are from the submission of the files
to the last report, with the cluster already started; MB/s are of
BIG5-HKSCS input.
"""

import argparse
import os
import random
import shutil
import sys
import tempfile
import time
from pathlib import Path

import distributed

import icv  # noqa: F401  (the codec, to write the text)
from icv.cluster import convert_files


def block_of_text(seed, mib):
    """mib MiB of BIG5-HKSCS text: Chinese between ASCII words and lines."""
    rng = random.Random(seed)
    chinese = [chr(c) for c in range(0x4E00, 0x9FA5)]
    pieces, size = [], 0
    while size < mib * 1024 * 1024:
        line = "".join(rng.choice(chinese) if rng.random() < 0.7 else rng.choice("abcde fgh ")
                       for _ in range(rng.randrange(20, 60)))
        encoded = line.encode("big5-hkscs:2004", "replace") + b"\n"
        pieces.append(encoded)
        size += len(encoded)
    return b"".join(pieces)


def write_inputs(root, total_mib, files):
    block = block_of_text(16, 1)
    many = root / "many"
    many.mkdir(parents=True)
    # Whole copies of a block of whole lines, so that no file ends in a
    # character cut off.
    copies = max(1, round(total_mib / files))
    for index in range(files):
        with open(many / f"part{index:03}.big5", "wb") as out:
            for _ in range(copies):
                out.write(block)
    one = root / "one"
    one.mkdir()
    with open(one / "whole.big5", "wb") as out:
        for path in sorted(many.iterdir()):
            with open(path, "rb") as part:
                shutil.copyfileobj(part, out, 1 << 20)
    return sorted(many.iterdir()), [one / "whole.big5"]


def run(paths, out, workers, piece_size):
    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    with distributed.Client(cluster) as client:
        started = time.monotonic()
        reports = convert_files(paths, out, "BIG5-HKSCS:2004", "UTF-8", client=client,
                                force=True, piece_size=piece_size)
        seconds = time.monotonic() - started
    cluster.close()
    assert all(r.status == "converted" for r in reports), reports
    return seconds, sum(r.bytes_in for r in reports)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--piece-mib", type=int, default=64)
    parser.add_argument("--dir", default=os.environ.get("TMPDIR", "/tmp"))
    arguments = parser.parse_args()
    counts = [int(n) for n in arguments.workers.split(",")]
    work = Path(tempfile.mkdtemp(prefix="icv-cluster-bench.", dir=arguments.dir))
    try:
        many, one = write_inputs(work / "in", arguments.mib, arguments.files)
        print(f"| layout | {' | '.join(f'{n} workers' for n in counts)} | {counts[-1]} / {counts[0]} |")
        print(f"|---|{'---:|' * (len(counts) + 1)}")
        for name, paths in ((f"{arguments.files} files", many), ("one file", one)):
            rates, first = [], None
            for n in counts:
                out = work / f"out-{n}"
                seconds, size = run(paths, out, n, arguments.piece_mib * 1024 * 1024)
                rates.append(size / seconds / 1e6)
                outputs = sorted(p for p in out.rglob("*") if p.is_file())
                if first is None:
                    first = out
                else:
                    for path in outputs:
                        assert path.read_bytes() == (first / path.relative_to(out)).read_bytes()
                    shutil.rmtree(out)
            shutil.rmtree(first)
            print(f"| {name} | {' | '.join(f'{r:.0f} MB/s' for r in rates)} | "
                  f"{rates[-1] / rates[0]:.2f}× |", flush=True)
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
