"""icv.cluster: files converted as tasks on a real LocalCluster of worker
processes, every output compared with what the build tree's icvconv -j 1
writes for the same file under the same policy."""

import filecmp
import os
import pty
import random
import re
import signal
import subprocess
import sys
import threading
import time
import tracemalloc
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")
dask = pytest.importorskip("dask")

import icv  # noqa: E402
from conftest import SOURCE_DIR  # noqa: E402
from icv.cluster import (TEMPORARY_MARK, convert_file, convert_files, convert_piece,  # noqa: E402
                         join_pieces)

BIG5 = "BIG5-HKSCS:2004"
ICVCONV_POLICY = {"strict": "stop", "ignore": "drop", "replace": "subst", "hex": "hex"}


@pytest.fixture(scope="module")
def icvconv():
    build_dir = os.environ.get("ICV_BUILD_DIR")
    if not build_dir:
        pytest.skip("ICV_BUILD_DIR names no build tree with icvconv (run_installed.sh sets it)")
    path = Path(build_dir, "tools", "icvconv")
    assert path.is_file(), f"{path} is not built"
    return path


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def big5_text(rng, mapping, characters):
    codes = sorted(mapping[0])
    pieces = []
    for _ in range(characters):
        pieces.append(rng.choice(codes) if rng.random() < 0.6 else bytes([rng.randrange(0x20, 0x7f)]))
        if rng.random() < 0.05:
            pieces.append(b"\n")
    return b"".join(pieces)


# What goes wrong in a file, and where: a broken lead before ASCII, bytes
# no code starts with, a code without a character, a lead cut off by the
# end of the file.
DAMAGE = [b"", b"\xa4A", b"\x80", b"\xff\xfe", b"\x88\x40\x80"]


def write_inputs(root, rng, mapping, count):
    """count BIG5-HKSCS files in nested folders, some with illegal input
    and one cut off in a character; their paths."""
    paths = []
    for index in range(count):
        folder = root / ("a/b" if index % 3 == 0 else "a" if index % 3 == 1 else "c")
        folder.mkdir(parents=True, exist_ok=True)
        damage = DAMAGE[index % len(DAMAGE)]
        text = big5_text(rng, mapping, rng.randrange(0, 400))
        cut = rng.randrange(0, len(text) + 1)
        data = text[:cut] + damage + text[cut:]
        if index == count - 1:
            data += b"\xa4"
        path = folder / f"file{index}.txt"
        path.write_bytes(data)
        paths.append(path)
    return paths


def icvconv_run(icvconv, path, from_code, to_code, errors, restore_hex=None):
    restore = [f"--restore-hex={restore_hex}"] if restore_hex else []
    return subprocess.run([str(icvconv), "-j", "1", "-f", from_code, "-t", to_code,
                           f"--illegal={ICVCONV_POLICY[errors]}", *restore, str(path)],
                          capture_output=True, check=False)


def check_like_icvconv(icvconv, report, from_code, to_code, errors, restore_hex=None):
    """The report and the output of one file against icvconv's."""
    done = icvconv_run(icvconv, report.path, from_code, to_code, errors, restore_hex)
    messages = done.stderr.decode().splitlines()
    output = Path(report.output)
    if done.returncode == 0:
        assert report.status == "converted", report
        assert output.read_bytes() == done.stdout, report.path
        assert report.bytes_out == len(done.stdout)
        replaced = [m for m in messages if "replaced by the replacement character" in m]
        if replaced:
            assert replaced[0].split()[1] == str(report.illegal)
        elif errors == "strict":
            assert report.illegal == 0
    else:
        assert report.status == "failed", report
        assert f"icvconv: {report.message}" == messages[0]
        assert not output.exists()
    assert report.bytes_in == Path(report.path).stat().st_size


@pytest.mark.parametrize("errors", ["strict", "ignore", "replace", "hex"])
def test_every_policy_gives_what_icvconv_gives(tmp_path, client, icvconv, mapping, errors):
    rng = random.Random(24)
    paths = write_inputs(tmp_path / "in", rng, mapping, 200)
    out = tmp_path / "out"
    reports = convert_files(paths, out, BIG5, "UTF-8", errors=errors, client=client)
    assert [r.path for r in reports] == [str(p) for p in paths]
    assert [r.output for r in reports] == [str(out / p.relative_to(tmp_path / "in")) for p in paths]
    for report in reports:
        check_like_icvconv(icvconv, report, BIG5, "UTF-8", errors)
    # The file cut off in a character fails under every policy.
    assert {r.status for r in reports} == {"converted", "failed"}
    if errors != "strict":
        assert sum(r.illegal for r in reports) > 0
    assert not [p for p in out.rglob("*") if TEMPORARY_MARK in p.name]


@pytest.mark.parametrize("piece_size", [256 * 1024, None])
@pytest.mark.parametrize("errors", ["strict", "ignore", "replace", "hex"])
def test_large_files_in_pieces_and_chunks_give_what_icvconv_gives(tmp_path, client, icvconv,
                                                                   mapping, errors, piece_size):
    """Files of 3 MB, with illegal input in later parts only, both ways, cut
    into pieces of 256 KiB (in place of the default's 256 MiB) or whole, and
    converted by each task in chunks of 64 KiB (in place of 16 MiB)."""
    rng = random.Random(7)
    text = big5_text(rng, mapping, 1_400_000)
    damaged = bytearray(text)
    for at in (len(text) * 2 // 3, len(text) * 3 // 4, len(text) - 10):
        damaged[at:at] = b"\x80"
    unicode_text = ("\u00ca\u0304 \u00ca. \u00ea\u030c" + text.decode("big5-hkscs:2004")).encode()
    cases = [("BIG5-HKSCS:2004", "UTF-8", text), ("BIG5-HKSCS:2004", "UCS-4LE", bytes(damaged)),
             ("UTF-8", BIG5, unicode_text[:-5] + b"\xff" + unicode_text[-5:])]
    for number, (from_code, to_code, data) in enumerate(cases):
        path = tmp_path / f"large{number}.txt"
        path.write_bytes(data)
        [report] = convert_files([path], tmp_path / f"out{number}", from_code, to_code,
                                 errors=errors, client=client, piece_size=piece_size,
                                 chunk_size=64 * 1024)
        assert report.pieces > 8 if piece_size else report.pieces == 1, report
        check_like_icvconv(icvconv, report, from_code, to_code, errors)
        if report.status == "failed":
            assert report.offset > len(data) // 2
        assert not [p for p in (tmp_path / f"out{number}").glob(".*")]


def unicode_text(rng, mapping, characters):
    """Text of the mapping's characters, a quarter of them beyond the first
    plane (a surrogate pair in UTF-16, where a cut may fall inside one),
    among ASCII and line ends."""
    mapped = sorted(mapping[0].values())
    beyond = [c for c in mapped if ord(c) >= 0x10000]
    choices = []
    for _ in range(characters):
        pick = rng.random()
        choices.append(rng.choice(beyond) if pick < 0.25 else rng.choice(mapped) if pick < 0.6
                       else "\n" if pick < 0.63 else chr(rng.randrange(0x20, 0x7f)))
    return "".join(choices)


def damaged_late(data, illegal, unit):
    """data with illegal bytes in its last third, on a unit's boundary."""
    at = len(data) * 3 // 4 // unit * unit
    return data[:at] + illegal + data[at:]


# The forms with a byte-order mark, or the order one sets, as sources and
# targets: each file's bytes from the text, and illegal bytes for its late
# damage (a lone low surrogate, a value beyond Unicode, a byte no code
# starts with).
MARKED_FORMS = [
    ("UTF-16LE", BIG5, lambda t: t.encode("utf-16-le"), b"\x00\xdc"),
    ("UTF-16", BIG5, lambda t: b"\xff\xfe" + t.encode("utf-16-le"), b"\x00\xdc"),
    ("UTF-16", BIG5, lambda t: b"\xfe\xff" + t.encode("utf-16-be"), b"\xdc\x00"),
    ("UTF-16", BIG5, lambda t: t.encode("utf-16-le"), b"\x00\xdc"),
    ("UTF-32", BIG5, lambda t: b"\x00\x00\xfe\xff" + t.encode("utf-32-be"),
     b"\x00\x11\x00\x00"),
    ("BIG5-HKSCS2004", "UTF-16", lambda t: icv.convert(t.encode(), "UTF-8", BIG5), b"\x80"),
    ("BIG5-HKSCS2004", "UTF-32", lambda t: icv.convert(t.encode(), "UTF-8", BIG5), b"\x80"),
]


@pytest.mark.parametrize("errors", ["strict", "replace"])
def test_marked_forms_cut_into_pieces_give_what_icvconv_gives(tmp_path, client, icvconv,
                                                               mapping, errors):
    """Files of 64 to 160 KB in the forms whose pieces after the first are
    converted by another pair, cut into pieces of 8 KiB, whole and with
    illegal input in a later piece."""
    rng = random.Random(25)
    text = unicode_text(rng, mapping, 40_000)
    for number, (from_code, to_code, encode, illegal) in enumerate(MARKED_FORMS):
        data = encode(text)
        for damage, content in enumerate([data, damaged_late(data, illegal, len(illegal))]):
            path = tmp_path / f"marked{number}-{damage}.txt"
            path.write_bytes(content)
            out = tmp_path / f"out{number}-{damage}"
            [report] = convert_files([path], out, from_code, to_code, errors=errors,
                                     client=client, piece_size=8 * 1024, chunk_size=4096)
            assert report.pieces > 4, (from_code, to_code, report)
            check_like_icvconv(icvconv, report, from_code, to_code, errors)
            if damage:
                assert report.status == "failed" if errors == "strict" else report.illegal == 1
            assert not list(out.glob(".*"))


def test_utf32_past_a_little_endian_mark_is_one_task(tmp_path, client, icvconv, mapping):
    """No pair reads on as UTF-32 does past a little-endian mark (it reads
    U+FEFF as a character): the file is converted whole."""
    text = unicode_text(random.Random(26), mapping, 20_000)
    path = tmp_path / "little.txt"
    path.write_bytes(b"\xff\xfe\x00\x00" + text.encode("utf-32-le"))
    [report] = convert_files([path], tmp_path / "out", "UTF-32", BIG5, client=client,
                             piece_size=16 * 1024)
    assert report.pieces == 1, report
    check_like_icvconv(icvconv, report, "UTF-32", BIG5, "strict")


LARGE_MIB = 256


@pytest.fixture(scope="module")
def large_file(tmp_path_factory, mapping):
    """A BIG5-HKSCS file of 256 MiB, illegal bytes only in its last third."""
    rng = random.Random(11)
    block = big5_text(rng, mapping, 600_000)
    block = block[:block.rindex(b"\n") + 1]
    data = bytearray(block * (LARGE_MIB * 1024 * 1024 // len(block)))
    for at in (len(data) * 2 // 3, len(data) * 3 // 4, len(data) - 10):
        data[at:at] = b"\x80"
    path = tmp_path_factory.mktemp("large") / "large.big5"
    path.write_bytes(data)
    yield path
    path.unlink()


@pytest.mark.parametrize("errors", ["strict", "ignore", "replace", "hex"])
def test_a_file_of_hundreds_of_mib_gives_what_icvconv_gives(tmp_path, client, icvconv,
                                                             large_file, errors):
    """In pieces of 32 MiB on three workers, each in chunks of 4 MiB. The
    outputs go once checked: pytest keeps the folders of its last runs."""
    try:
        check_large_file(tmp_path, client, icvconv, large_file, errors)
    finally:
        for left in tmp_path.rglob("*"):
            if left.is_file():
                left.unlink()


def check_large_file(tmp_path, client, icvconv, large_file, errors):
    [report] = convert_files([large_file], tmp_path / "out", BIG5, "UTF-8", errors=errors,
                             client=client, piece_size=32 * 1024 * 1024)
    assert report.pieces >= LARGE_MIB // 32, report
    expected = tmp_path / "expected"
    with open(expected, "wb") as sink:
        done = subprocess.run([str(icvconv), "-j", "1", "-f", BIG5, "-t", "UTF-8",
                               f"--illegal={ICVCONV_POLICY[errors]}", str(large_file)],
                              stdout=sink, stderr=subprocess.PIPE, check=False)
    messages = done.stderr.decode().splitlines()
    if errors == "strict":
        assert done.returncode == 1 and report.status == "failed", report
        assert f"icvconv: {report.message}" == messages[0]
        assert report.offset > large_file.stat().st_size // 2
        assert not Path(report.output).exists()
        return
    assert done.returncode == 0 and report.status == "converted", report
    assert report.illegal == 3 and report.first_illegal > report.bytes_in // 2, report
    assert report.bytes_out == expected.stat().st_size
    assert filecmp.cmp(report.output, expected, shallow=False)
    if errors == "replace":
        assert "icvconv: 3 illegal input sequences were replaced by the replacement character" in messages


def test_pieces_joined_by_one_task_where_the_output_is_no_local_file(tmp_path, icvconv, mapping):
    """Into fsspec's memory file system, where a piece cannot be written at
    its offset: each is written beside the output and one task joins them.
    The tasks run here, as a worker would run them, since a memory file
    system is each process's own."""
    fsspec = pytest.importorskip("fsspec")
    rng = random.Random(12)
    data = bytearray(big5_text(rng, mapping, 400_000))
    data[len(data) * 3 // 4:len(data) * 3 // 4] = b"\x80"
    path = tmp_path / "in.big5"
    path.write_bytes(data)
    memory = fsspec.filesystem("memory")
    for errors in ["strict", "replace"]:
        output = f"memory://joined/{errors}/out.txt"
        cut = convert_file(str(path), output, BIG5, "UTF-8", errors=errors, force=True,
                           piece_size=64 * 1024, chunk_size=16 * 1024)
        assert cut.status == "cut" and len(cut.ranges) > 4, cut
        pieces = [convert_piece(str(path), output, index, begin, end, BIG5, "UTF-8", errors,
                                16 * 1024) for index, (begin, end) in enumerate(cut.ranges)]
        report = join_pieces(str(path), output, pieces)
        done = icvconv_run(icvconv, path, BIG5, "UTF-8", errors)
        if errors == "strict":
            assert report.status == "failed" and not memory.exists(f"/joined/{errors}/out.txt")
            assert f"icvconv: {report.message}" == done.stderr.decode().splitlines()[0]
        else:
            assert report.status == "converted" and report.illegal == 1, report
            assert memory.cat_file(f"/joined/{errors}/out.txt") == done.stdout
        assert memory.ls(f"/joined/{errors}", detail=False) == (
            [] if errors == "strict" else [f"/joined/{errors}/out.txt"])


# Hex sequences that restore, that do not (a digit missing, not hex), and
# illegal input beside them.
SPELLED = "天氣IL--80好NI--E0B881 IL--8 IL--zz NI--0E01 IL--A4IL--40\n"


@pytest.mark.parametrize("restore_hex", ["illegal", "nonid", "both"])
@pytest.mark.parametrize("errors", ["strict", "ignore", "hex"])
def test_restoring_hex_gives_what_icvconv_gives_one_task_a_file(tmp_path, client, icvconv,
                                                                 restore_hex, errors):
    """Files above the piece size, which a restoring conversion does not
    cut, both ways, one of them with illegal input near its end."""
    spelled = SPELLED * 3000
    cases = [("UTF-8", BIG5, spelled.encode()),
             ("UTF-8", BIG5, spelled.encode() + b"\xff tail"),
             (BIG5, "UTF-8", spelled.encode("big5-hkscs:2004")),
             (BIG5, "UCS-4LE", b"\x80" + spelled.encode("big5-hkscs:2004"))]
    for number, (from_code, to_code, data) in enumerate(cases):
        path = tmp_path / f"spelled{number}.txt"
        path.write_bytes(data)
        [report] = convert_files([path], tmp_path / f"out{number}", from_code, to_code,
                                 errors=errors, client=client, piece_size=4096,
                                 restore_hex=restore_hex)
        assert report.pieces == 1
        check_like_icvconv(icvconv, report, from_code, to_code, errors, restore_hex)


def traced_peak(function, *args, **kwargs):
    """What function returns, and the most that Python's allocations held
    at once while it ran."""
    tracemalloc.start()
    try:
        result = function(*args, **kwargs)
        return result, tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.fixture()
def unprofiled_worker():
    """A client of one worker that does not sample its tasks' stacks, which
    would allocate beside them as long as they run."""
    with dask.config.set({"distributed.worker.profile.enabled": False}):
        cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                           dashboard_address=":0")
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def test_a_task_holds_a_chunk_whatever_its_file(tmp_path, unprofiled_worker, icvconv, mapping):
    """Files of 16 MiB that no cut divides, run by a worker in chunks of 64
    KiB: what the task holds at once stays far below the file. Restoring
    hex is never cut; two-byte codes alone have no point where a character
    surely starts, nor have they among illegal bytes that are no ASCII."""
    client = unprofiled_worker
    rng = random.Random(3)
    codes = [code for code in sorted(mapping[0]) if code[1] >= 0x80]
    two_byte = b"".join(rng.choice(codes) for _ in range(512 * 1024)) * 16
    damaged = bytearray(two_byte)
    for at in range(len(damaged) - 4096, 0, -1_200_000):
        damaged[at:at] = b"\x80"
    spelled = (SPELLED * (16 * 1024 * 1024 // len(SPELLED.encode()))).encode()
    cases = [(BIG5, "UTF-8", two_byte, "strict", None), (BIG5, "UCS-4LE", damaged, "replace", None),
             ("UTF-8", BIG5, spelled, "ignore", "both")]
    chunk = 64 * 1024
    worker = next(iter(client.scheduler_info()["workers"]))

    def traced_task(path, output, from_code, to_code, errors, restore_hex):
        return client.submit(traced_peak, convert_file, str(path), str(output), from_code,
                             to_code, errors=errors, piece_size=256 * 1024, restore_hex=restore_hex,
                             chunk_size=chunk, workers=[worker], pure=False).result()

    for number, (from_code, to_code, data, errors, restore_hex) in enumerate(cases):
        path = tmp_path / f"long{number}.txt"
        # What a first run allocates for good (imports, caches) is not the
        # task's to answer for.
        path.write_bytes(data[:chunk])
        traced_task(path, tmp_path / "warm" / path.name, from_code, to_code, errors, restore_hex)
        path.write_bytes(data)
        output = tmp_path / "out" / path.name
        report, peak = traced_task(path, output, from_code, to_code, errors, restore_hex)
        assert report.status == "converted" and report.pieces == 1, report
        check_like_icvconv(icvconv, report, from_code, to_code, errors, restore_hex)
        # Some 300 KB, now and then a MB more that the worker's own
        # threads allocate meanwhile; whole, it would be 16 MiB and more.
        assert peak < len(data) // 8, (number, peak)


def test_command_restores_hex(tmp_path, icvconv):
    damaged = (SOURCE_DIR / "examples" / "damaged.big5").read_bytes()
    spelled = tmp_path / "in" / "spelled.txt"
    spelled.parent.mkdir()
    spelled.write_bytes(icv.convert(damaged, BIG5, "UTF-8", illegal="hex"))
    done = run_command("-f", "UTF-8", "-t", BIG5, "--local", 1, "--restore-hex=illegal",
                       "-o", tmp_path / "out", spelled)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out" / "spelled.txt").read_bytes() == damaged
    assert damaged == icvconv_run(icvconv, spelled, "UTF-8", BIG5, "strict", "illegal").stdout
    # A bare --restore-hex restores both kinds and takes no file as its KIND.
    done = run_command("-f", "UTF-8", "-t", BIG5, "--local", 1, "-o", tmp_path / "bare",
                       "--restore-hex", spelled)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "bare" / "spelled.txt").read_bytes() == damaged


@pytest.mark.parametrize("errors", ["strict", "ignore", "hex"])
def test_unicode_into_big5(tmp_path, client, icvconv, errors):
    texts = ["天氣好\u00ca\u0304熱\n", "Bangkok \u0e01 lacks a code\n", "𨋢 and \u00ca alone"]
    blobs = [t.encode() for t in texts] + [b"ok \xff bad", b"cut \xe4\xb8"]
    paths = []
    for index, blob in enumerate(blobs):
        path = tmp_path / f"u{index}.txt"
        path.write_bytes(blob)
        paths.append(path)
    reports = convert_files(paths, tmp_path / "out", "UTF-8", BIG5, errors=errors, client=client)
    for report in reports:
        check_like_icvconv(icvconv, report, "UTF-8", BIG5, errors)


def test_urls_and_an_output_that_cannot_be_written(tmp_path, client):
    (tmp_path / "in" / "x").mkdir(parents=True)
    sources = [tmp_path / "in" / "one.txt", tmp_path / "in" / "x" / "two.txt"]
    for path in sources:
        path.write_bytes("天氣\n".encode("big5-hkscs:2004"))
    urls = [f"file://{path}" for path in sources]
    reports = convert_files(urls, f"file://{tmp_path}/out", BIG5, "UTF-8", client=client)
    assert [r.status for r in reports] == ["converted", "converted"]
    assert (tmp_path / "out" / "x" / "two.txt").read_bytes() == "天氣\n".encode()

    # An output folder that is a file: each file fails, nothing is left.
    blocker = tmp_path / "blocked"
    blocker.write_bytes(b"kept")
    reports = convert_files(sources, blocker / "out", BIG5, "UTF-8", client=client)
    assert [r.status for r in reports] == ["failed", "failed"]
    assert all(r.message.endswith("Not a directory") for r in reports), reports
    assert blocker.read_bytes() == b"kept"


def run_command(*arguments):
    return subprocess.run([sys.executable, "-m", "icv.cluster", *map(str, arguments)],
                          capture_output=True, text=True, check=False, timeout=300)


def test_command_reports_failures_skips_on_rerun_and_redoes_with_force(tmp_path, icvconv):
    (tmp_path / "in" / "deep").mkdir(parents=True)
    good = [tmp_path / "in" / "one.txt", tmp_path / "in" / "deep" / "two.txt"]
    good[0].write_bytes("香港\n".encode("big5-hkscs:2004"))
    good[1].write_bytes(b"plain ASCII\n")
    broken = tmp_path / "in" / "broken.txt"
    broken.write_bytes(b"AB\x80C")
    unreadable = tmp_path / "in" / "folder"  # a folder: unreadable as root or not
    unreadable.mkdir()
    missing = tmp_path / "in" / "missing.txt"
    inputs = [*good, broken, unreadable, missing]
    out = tmp_path / "out"

    first = run_command("-f", BIG5, "-t", "UTF-8", "--local", 2, "-o", out, *inputs)
    assert first.returncode == 1, first.stderr
    assert f"icv.cluster: {broken}: illegal input sequence at byte 2 (80)" in first.stderr
    assert f"icv.cluster: {missing}: No such file or directory" in first.stderr
    assert f"icv.cluster: {unreadable}: " in first.stderr
    assert "5 files: 2 converted, 0 skipped, 3 failed" in first.stderr
    for path in good:
        expected = icvconv_run(icvconv, path, BIG5, "UTF-8", "strict").stdout
        assert (out / path.relative_to(tmp_path / "in")).read_bytes() == expected
    assert sorted(p.name for p in out.rglob("*") if p.is_file()) == ["one.txt", "two.txt"]

    stamps = {p: p.stat().st_mtime_ns for p in out.rglob("*.txt")}
    again = run_command("-f", BIG5, "-t", "UTF-8", "--local", 1, "-o", out, *good)
    assert again.returncode == 0, again.stderr
    assert "2 files: 0 converted, 2 skipped, 0 failed" in again.stderr
    assert {p: p.stat().st_mtime_ns for p in out.rglob("*.txt")} == stamps

    # An input newer than its output is converted again; --force redoes all.
    os.utime(good[0], ns=(stamps[out / "one.txt"] + 10**9,) * 2)
    newer = run_command("-f", BIG5, "-t", "UTF-8", "--local", 1, "-o", out, *good)
    assert "2 files: 1 converted, 1 skipped, 0 failed" in newer.stderr
    forced = run_command("-f", BIG5, "-t", "UTF-8", "--local", 1, "-o", out, "--force", *good)
    assert "2 files: 2 converted, 0 skipped, 0 failed" in forced.stderr


PROGRESS = re.compile(r"icv\.cluster: (\d+)/(\d+) files, (\d+\.\d) MB, \d+\.\d MB/s")


def test_command_shows_progress_on_a_terminal_only(tmp_path, mapping):
    """Files whole and one in pieces: on a terminal, a line of files and
    bytes done and the rate, the last saying all are; into a pipe, the
    summary alone."""
    rng = random.Random(9)
    paths = []
    for index, characters in enumerate([300, 500, 40_000]):
        path = tmp_path / "in" / f"f{index}.txt"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(big5_text(rng, mapping, characters))
        paths.append(path)
    total = sum(p.stat().st_size for p in paths)
    command = [sys.executable, "-m", "icv.cluster", "-f", BIG5, "-t", "UTF-8", "--local", "2",
               "--piece-size", "8192", "-o", str(tmp_path / "out"), *map(str, paths)]
    primary, secondary = pty.openpty()
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=secondary,
                          stderr=secondary) as process:
        os.close(secondary)
        shown = b""
        while True:
            try:
                got = os.read(primary, 65536)
            except OSError:  # the terminal closed with the last process on it
                break
            if not got:
                break
            shown += got
        os.close(primary)
        assert process.wait(timeout=300) == 0, shown
    text = shown.decode()
    lines = PROGRESS.findall(text)
    assert lines, text
    assert lines[-1] == ("3", "3", f"{total / 1e6:.1f}")
    assert "3 files: 3 converted, 0 skipped, 0 failed" in text

    piped = run_command(*command[3:], "--force")
    assert piped.returncode == 0, piped.stderr
    assert not PROGRESS.search(piped.stderr) and "\r" not in piped.stderr
    assert piped.stderr.splitlines()[0] == "icv.cluster: 3 files: 3 converted, 0 skipped, 0 failed"


def test_command_on_a_scheduler_already_running(tmp_path, client, icvconv):
    source = tmp_path / "in.txt"
    source.write_bytes("佢哋喺深水埗\n".encode("big5-hkscs:2004") * 1000)
    address = client.scheduler.address
    done = run_command("-f", BIG5, "-t", "UCS-4LE", "--scheduler", address, "-o", tmp_path / "out",
                       "--piece-size", 4096, source)
    assert done.returncode == 0, done.stderr
    assert "1 file: 1 converted, 0 skipped, 0 failed" in done.stderr
    expected = icvconv_run(icvconv, source, BIG5, "UCS-4LE", "strict").stdout
    assert (tmp_path / "out" / "in.txt").read_bytes() == expected
    # The scheduler and its workers are still there for others.
    assert len(client.scheduler_info()["workers"]) == 3


def private_tmpfs():
    """unshare's arguments for a mount namespace of our own, where a tmpfs
    may be mounted: as root, or else as root of a user namespace."""
    if os.geteuid() == 0:
        return ["unshare", "--mount", "--propagation", "private"]
    return ["unshare", "--user", "--map-root-user", "--mount"]


def test_command_on_an_output_folder_without_room(tmp_path, icvconv, mapping):
    """A tmpfs of 768 KiB: small files fit; a file whose output does not
    fails as it is written, whether one task converts it (it has no cut
    point) or its pieces are written where they go in it; the rest are
    whole and nothing is left."""
    rng = random.Random(5)
    inputs = tmp_path / "in"
    inputs.mkdir()
    small = []
    for index in range(6):
        path = inputs / f"small{index}.txt"
        path.write_bytes(big5_text(rng, mapping, 300))
        small.append(path)
    whole = inputs / "whole.txt"
    codes = [code for code in sorted(mapping[0]) if code[1] >= 0x80]
    whole.write_bytes(b"".join(rng.choice(codes) for _ in range(300_000)))
    cut = inputs / "cut.txt"
    cut.write_bytes(big5_text(rng, mapping, 500_000))
    out, kept = tmp_path / "out", tmp_path / "kept"
    out.mkdir()
    kept.mkdir()
    mount = f"mount -t tmpfs -o size=768k tmpfs {out}"
    probe = subprocess.run([*private_tmpfs(), "sh", "-c", mount], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"no tmpfs in a private mount namespace here: {probe.stderr.strip()}")
    # The tmpfs goes with the namespace: what is on it is copied out first.
    script = 'mount -t tmpfs -o size=768k tmpfs "$1" || exit 99; out=$1 kept=$2; shift 2; ' \
             '"$@"; status=$?; cp -a "$out"/. "$kept"/; exit $status'
    command = [sys.executable, "-m", "icv.cluster", "-f", BIG5, "-t", "UTF-8", "--local", 1,
               "--piece-size", 128 * 1024, "-o", out, whole, cut, *small]
    done = subprocess.run([*private_tmpfs(), "sh", "-c", script, "sh", out, kept,
                           *map(str, command)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stderr
    assert f"icv.cluster: {out / 'whole.txt'}: No space left on device" in done.stderr
    assert f"icv.cluster: {out / 'cut.txt'}: No space left on device" in done.stderr
    assert "8 files: 6 converted, 0 skipped, 2 failed" in done.stderr
    assert sorted(p.name for p in kept.iterdir()) == sorted(p.name for p in small)
    for path in small:
        expected = icvconv_run(icvconv, path, BIG5, "UTF-8", "strict").stdout
        assert (kept / path.name).read_bytes() == expected


@pytest.mark.parametrize("arguments, message", [
    (["-f", "BIG5-HKSCS", "-t", "UTF-8", "--local", "1"], "no conversion from BIG5-HKSCS"),
    (["-f", BIG5, "-t", "UTF-8", "--local", "1", "--errors", "loud"], "invalid choice"),
    (["-f", BIG5, "-t", "UTF-8"], "one of the arguments --scheduler --local is required"),
])
def test_command_usage_errors(tmp_path, arguments, message):
    (tmp_path / "a.txt").write_bytes(b"a")
    done = run_command(*arguments, "-o", tmp_path / "out", tmp_path / "a.txt")
    assert done.returncode == 2
    assert message in done.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("piece_size", [None, 256 * 1024])
def test_a_worker_killed_mid_run_loses_nothing(tmp_path, icvconv, mapping, piece_size):
    rng = random.Random(16)
    contents = [big5_text(rng, mapping, 600_000) for _ in range(4)]
    paths = []
    for index in range(48):
        path = tmp_path / "in" / f"part{index:02}.big5"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(contents[index % 4])
        paths.append(path)
    expected = [icvconv_run(icvconv, paths[i], BIG5, "UTF-8", "strict").stdout for i in range(4)]

    out = tmp_path / "out"
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    with distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        reports = []
        run = threading.Thread(target=lambda: reports.extend(
            convert_files(paths, out, BIG5, "UTF-8", client=client, piece_size=piece_size)))
        run.start()
        # Kill by its pid the worker of a task that is running, once some
        # outputs are there and before all are.
        killed = None
        deadline = time.monotonic() + 60
        while killed is None and time.monotonic() < deadline and run.is_alive():
            busy = [w for w, keys in client.processing().items() if keys and w in pids]
            written = len(list(out.glob("*.big5"))) if out.exists() else 0
            if busy and written > 0:
                killed = pids[busy[0]]
                os.kill(killed, signal.SIGKILL)
            time.sleep(0.002)
        run.join(timeout=240)
        assert killed is not None, "no worker was busy to kill while the run went on"
        assert written < len(paths), "the run was over before the kill"
        assert killed not in client.run(os.getpid).values()
    cluster.close()
    # A file whose output the killed worker had renamed into place before
    # it died is skipped by the task run again.
    assert {r.status for r in reports} <= {"converted", "skipped"}
    assert len(reports) == len(paths)
    if piece_size is not None:
        assert all(r.pieces > 2 for r in reports)
    for index, report in enumerate(reports):
        assert Path(report.output).read_bytes() == expected[index % 4], report.output
    assert sorted(p.name for p in out.iterdir()) == sorted(p.name for p in paths)


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGKILL])
def test_command_stopped_mid_run_and_run_again(tmp_path, icvconv, mapping, stop):
    """The whole command, its cluster with it, stopped once some outputs are
    there: those present are whole (what temporary files and pieces the
    stop left are hidden beside them); a run again skips them, converts the
    rest, and leaves no temporary file behind."""
    rng = random.Random(stop)
    contents = [big5_text(rng, mapping, 150_000) for _ in range(3)]
    paths = []
    for index in range(120):
        path = tmp_path / "in" / f"f{index:03}.big5"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(contents[index % 3])
        paths.append(path)
    expected = [icvconv_run(icvconv, paths[i], BIG5, "UTF-8", "strict").stdout for i in range(3)]
    out = tmp_path / "out"
    arguments = ["-f", BIG5, "-t", "UTF-8", "--local", "2", "--piece-size", str(64 * 1024),
                 "-o", str(out), *map(str, paths)]

    def complete():
        return [p for p in out.iterdir() if not p.name.startswith(".")] if out.exists() else []

    with subprocess.Popen([sys.executable, "-m", "icv.cluster", *arguments],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, start_new_session=True) as process:
        deadline = time.monotonic() + 120
        while len(complete()) < 5 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.002)
        os.killpg(process.pid, stop)
        _, errors = process.communicate(timeout=120)
        # Whatever of the group outlived its leader.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                os.killpg(process.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            os.killpg(process.pid, signal.SIGKILL)
            pytest.fail("processes of the stopped command lived on")
    if stop == signal.SIGINT:
        assert process.returncode == 130, errors
        assert b"icv.cluster: interrupted" in errors
    done = {p.name: p.stat().st_mtime_ns for p in complete()}
    assert 5 <= len(done) < len(paths), "the run was not stopped mid-way"
    for name in done:
        assert (out / name).read_bytes() == expected[int(name[1:4]) % 3], name

    again = run_command(*arguments)
    assert again.returncode == 0, again.stderr
    assert (f"120 files: {120 - len(done)} converted, {len(done)} skipped, 0 failed"
            in again.stderr)
    assert sorted(p.name for p in out.iterdir()) == sorted(p.name for p in paths)
    for index, path in enumerate(paths):
        assert (out / path.name).read_bytes() == expected[index % 3], path.name
    assert {name: (out / name).stat().st_mtime_ns for name in done} == done
