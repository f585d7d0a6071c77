"""python3 -m icv.cluster: converts files on Dask's distributed scheduler.

    python3 -m icv.cluster -f FROM -t TO (--scheduler ADDR | --local N) -o DIR
        [--errors strict|ignore|replace|hex] [--restore-hex[=illegal|nonid|both]]
        [--force] [--piece-size N] FILE...

Exits 0 when every file was converted or skipped, 1 when any failed, 2 on
a usage error, 130 when interrupted (SIGINT).
"""

import argparse
import os
import signal
import sys
import time

import icv
from icv.cluster import PIECE_SIZE, POLICIES, convert_files


def _bare_restore_hex_as_both(argv):
    """As in icvconv, a KIND is given only after "=": a bare --restore-hex
    means both and leaves the argument after it alone, which may be a file."""
    argv = sys.argv[1:] if argv is None else [str(a) for a in argv]
    return ["--restore-hex=both" if a == "--restore-hex" else a for a in argv]


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m icv.cluster",
        description="Convert files between BIG5-HKSCS:2004 and Unicode as a job on "
        "Dask's distributed scheduler, one task per file.")
    parser.add_argument("-f", "--from-code", required=True, help="source codeset")
    parser.add_argument("-t", "--to-code", required=True,
                        help="target codeset (may end in //IGNORE)")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDR", help="the scheduler to run on (tcp://host:8786)")
    where.add_argument("--local", metavar="N", type=int,
                       help="a LocalCluster of N worker processes on this machine")
    parser.add_argument("-o", "--output-dir", required=True, metavar="DIR",
                        help="where the outputs go, in the inputs' relative layout")
    parser.add_argument("--errors", choices=list(POLICIES), default="strict",
                        help="illegal input: strict fails the file (the default), ignore "
                        "drops it, replace writes the replacement character, hex writes IL--XX")
    parser.add_argument("--restore-hex", choices=["illegal", "nonid", "both"], metavar="KIND", help="turn IL--XX (illegal), NI--XX (nonid) or both (the "
                        "default KIND) back into the bytes they spell; such files are not cut")
    parser.add_argument("--force", action="store_true",
                        help="convert again files whose output is complete and newer")
    parser.add_argument("--piece-size", metavar="N", type=int, default=PIECE_SIZE,
                        help="cut a file larger than N bytes into pieces of about N, converted "
                        f"by tasks of their own (default {PIECE_SIZE})")
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary")
    parser.add_argument("files", nargs="+", metavar="FILE", help="local paths or fsspec URLs")
    arguments = parser.parse_args(_bare_restore_hex_as_both(argv))
    if arguments.local is not None and arguments.local < 1:
        parser.error("--local needs at least 1 worker")
    if arguments.piece_size < 1:
        parser.error("--piece-size needs at least 1 byte")
    return arguments


def _client(arguments):
    from distributed import Client, LocalCluster

    if arguments.scheduler:
        return Client(arguments.scheduler)
    cluster = LocalCluster(n_workers=arguments.local, threads_per_worker=1, processes=True,
                           dashboard_address=":0")
    return Client(cluster)


def _summary(reports, seconds):
    converted = [r for r in reports if r.status == "converted"]
    skipped = [r for r in reports if r.status == "skipped"]
    failed = [r for r in reports if r.failed]
    bytes_in = sum(r.bytes_in for r in converted)
    bytes_out = sum(r.bytes_out for r in converted)
    rate = bytes_in / seconds / 1e6 if seconds > 0 else 0.0
    illegal = sum(r.illegal for r in reports)
    files = "file" if len(reports) == 1 else "files"
    lines = [f"icv.cluster: {len(reports)} {files}: {len(converted)} converted, "
             f"{len(skipped)} skipped, {len(failed)} failed",
             f"icv.cluster: {bytes_in} bytes in, {bytes_out} bytes out, "
             f"{seconds:.1f} s, {rate:.1f} MB/s"]
    if illegal:
        sequences = "sequence" if illegal == 1 else "sequences"
        lines.append(f"icv.cluster: {illegal} illegal input {sequences} dropped or replaced")
    return lines


def _end_at_interrupt(signum, frame):
    """SIGINT ends the run at once. A KeyboardInterrupt may be raised inside
    a destructor, which swallows it, and leave the run waiting for workers
    that the same Ctrl-C stopped. The outputs already in place are whole,
    and a run again skips them; the workers of a LocalCluster end with
    this process, and a scheduler forgets the tasks of a client gone."""
    sys.stderr.write("\nicv.cluster: interrupted\n")
    sys.stderr.flush()
    os._exit(130)


def main(argv=None):
    arguments = _arguments(argv)
    signal.signal(signal.SIGINT, _end_at_interrupt)
    try:
        # Before any cluster starts.
        icv.convert(b"", arguments.from_code, arguments.to_code)
    except LookupError as error:
        print(f"icv.cluster: {error}", file=sys.stderr)
        return 2
    try:
        client = _client(arguments)
    except OSError as error:
        print(f"icv.cluster: {arguments.scheduler}: {error}", file=sys.stderr)
        return 1
    started = time.monotonic()
    try:
        reports = convert_files(arguments.files, arguments.output_dir, arguments.from_code,
                                arguments.to_code, errors=arguments.errors, client=client,
                                force=arguments.force, progress=sys.stderr.isatty(),
                                piece_size=arguments.piece_size,
                                restore_hex=arguments.restore_hex)
    except (LookupError, ValueError) as error:
        print(f"icv.cluster: {error}", file=sys.stderr)
        return 2
    finally:
        cluster = client.cluster if arguments.local is not None else None
        client.close()
        if cluster is not None:
            cluster.close()
    for report in reports:
        if report.failed:
            print(f"icv.cluster: {report.message}", file=sys.stderr)
    if not arguments.quiet:
        for line in _summary(reports, time.monotonic() - started):
            print(line, file=sys.stderr)
    return 1 if any(r.failed for r in reports) else 0


if __name__ == "__main__":
    sys.exit(main())
