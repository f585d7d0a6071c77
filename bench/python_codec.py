#!/usr/bin/env python3
"""The Python codec beside Python's built-in big5hkscs, interleaved in one
run: bytes.decode and str.encode of the document-shaped corpora, whole and
in pieces of 64 KiB through the incremental codecs (as io.TextIOWrapper and
pandas read), and the cost of one call on a 16-byte string. Each round runs every measurement
once, in turn, so that the machine's drift falls on both codecs alike; the
ratio is the median of the per-round ratios, with their least and greatest:
of speeds, and for one call of times.

    python_codec.py --corpora DIR [--rounds N] [--corpus NAME ...]

DIR holds the texts that `icv_bench --write-corpora DIR` writes; the
package icv must be importable (make bench-python arranges both).
"""

import argparse
import codecs
import statistics
import sys
import time
from pathlib import Path

import icv

OURS = icv.CODEC_NAME
THEIRS = "big5hkscs"
PIECE_BYTES = 64 * 1024


def in_pieces(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def decode_pieces(name, pieces):
    decoder = codecs.getincrementaldecoder(name)()
    for piece in pieces:
        decoder.decode(piece)
    decoder.decode(b"", final=True)


def encode_pieces(name, pieces):
    encoder = codecs.getincrementalencoder(name)()
    for piece in pieces:
        encoder.encode(piece)
    encoder.encode("", final=True)


def best_time(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def per_call(function, calls):
    start = time.perf_counter()
    for _ in range(calls):
        function()
    return (time.perf_counter() - start) / calls


def measurements(corpora):
    """(name, unit, work, ours, theirs): work is the bytes a run converts."""
    rows = []
    for name, data in corpora.items():
        text = data.decode(THEIRS)
        if data.decode(OURS) != text or text.encode(OURS) != data:
            sys.exit(f"{name}: the two codecs disagree on this text")
        rows.append((f"{name} decode", "MB/s", len(data),
                     lambda d=data: d.decode(OURS), lambda d=data: d.decode(THEIRS)))
        rows.append((f"{name} encode", "MB/s", len(data),
                     lambda t=text: t.encode(OURS), lambda t=text: t.encode(THEIRS)))
        pieces = in_pieces(data, PIECE_BYTES)
        rows.append((f"{name} decode, 64 KiB pieces", "MB/s", len(data),
                     lambda p=pieces: decode_pieces(OURS, p),
                     lambda p=pieces: decode_pieces(THEIRS, p)))
        text_pieces = in_pieces(text, PIECE_BYTES * len(text) // len(data))
        rows.append((f"{name} encode, pieces of as many characters", "MB/s", len(data),
                     lambda p=text_pieces: encode_pieces(OURS, p),
                     lambda p=text_pieces: encode_pieces(THEIRS, p)))
    short = "佢哋喺深水埗 HK$3".encode(THEIRS)[:16]
    short_text = short.decode(THEIRS)
    rows.append(("16-byte decode, time a call", "ns", 0, lambda: short.decode(OURS),
                 lambda: short.decode(THEIRS)))
    rows.append(("16-byte encode, time a call", "ns", 0, lambda: short_text.encode(OURS),
                 lambda: short_text.encode(THEIRS)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpora", type=Path, required=True)
    parser.add_argument("--corpus", action="append", default=None)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    names = args.corpus or ["doc-mixed", "doc-chinese"]
    corpora = {name: (args.corpora / f"{name}.big5hkscs").read_bytes() for name in names}
    rows = measurements(corpora)
    figures = {row[0]: ([], [], []) for row in rows}
    for _ in range(args.rounds):
        for name, unit, work, ours, theirs in rows:
            if unit == "ns":
                a, b = per_call(ours, 200000) * 1e9, per_call(theirs, 200000) * 1e9
                ratio = a / b
            else:
                a, b = work / best_time(ours, 2) / 1e6, work / best_time(theirs, 2) / 1e6
                ratio = a / b
            figures[name][0].append(a)
            figures[name][1].append(b)
            figures[name][2].append(ratio)
    sizes = ", ".join(f"{name} {len(data) / 2**20:.0f} MiB" for name, data in corpora.items())
    print(f"{args.rounds} rounds; {sizes} of BIG5-HKSCS; Python {sys.version.split()[0]}")
    print("| measurement | icv | big5hkscs | icv / big5hkscs (median, least-greatest) |")
    print("|---|---:|---:|---:|")
    for name, unit, *_ in rows:
        ours, theirs, ratios = figures[name]
        print(f"| {name}, {unit} | {statistics.median(ours):.0f} | {statistics.median(theirs):.0f}"
              f" | {statistics.median(ratios):.2f}× ({min(ratios):.2f}–{max(ratios):.2f}) |")


if __name__ == "__main__":
    main()
