"""Converting many files as a job on Dask's distributed scheduler.

convert_files() makes one task of each input file. A task is a function
over files and nothing else: it reads its input, converts it with the
modules' own conversion (icv.Converter, a chunk at a time), writes the
output under a temporary name beside where it goes and renames it when it
is complete, and returns a FileReport. The scheduler may therefore run a task again after a worker
dies, and a run that is stopped leaves complete outputs or none. An output
that is already there and newer than its input is skipped unless force.

Paths are local paths or fsspec URLs. Each output keeps, under the output
directory, the path of its input relative to the deepest directory that
holds all the inputs.
"""

import errno
import os
import posixpath
import shutil
import sys
import time
import uuid
from dataclasses import dataclass, field
from typing import Optional

import fsspec
from fsspec.implementations.local import LocalFileSystem

import icv
import icv._convert
from icv import _icv

# errors= of convert_files and what icv.convert's illegal= is for each.
POLICIES = {
    "strict": "stop",
    "ignore": "drop",
    "replace": "subst",
    "hex": "hex",
}

TEMPORARY_MARK = ".icv-partial-"
PIECE_MARK = ".icv-piece-"
# A file above this size is converted in pieces of about this size.
PIECE_SIZE = 256 * 1024 * 1024
# How far after each nominal cut a point where a character surely starts is
# looked for, as icvconv -j does.
SPLIT_SEARCH = 64 * 1024
# A task converts its file or piece this many bytes at a time, through one
# converter, which bounds what it holds in memory. Converting 250 MB into
# UTF-8 in chunks of 4 and 8 MiB peaked at about 40 and 60 MiB whatever the
# file's size, where with chunks of 16 MiB the peak grew with the file (89
# MiB for 60 MB, 265 for 250 MB), the freed chunks not given back.
CHUNK_SIZE = 4 * 1024 * 1024
JOIN_BUFFER = 1024 * 1024
# How many of a file's first bytes tell which pair converts its later
# pieces: the longest byte-order mark's.
START_BYTES = 4


@dataclass
class FileReport:
    """What became of one input file.

    status is "converted", "skipped" (its output was complete and newer) or
    "failed"; message then says why, as icvconv says it, and for illegal
    input offset is the first byte of the illegal sequence within the file
    and sequence its bytes. illegal counts the illegal sequences that the
    policy dropped, replaced or wrote as hex, the first at first_illegal.
    pieces is how many pieces the file was converted in. A file that is
    "cut" has its pieces' ranges, and in later_pair the (from_code,
    to_code) that converts the pieces after the first.
    """

    path: str
    output: str
    status: str
    bytes_in: int = 0
    bytes_out: int = 0
    illegal: int = 0
    first_illegal: Optional[int] = None
    message: Optional[str] = None
    offset: Optional[int] = None
    sequence: Optional[bytes] = field(default=None, repr=False)
    pieces: int = 1
    ranges: Optional[list] = field(default=None, repr=False)
    later_pair: Optional[tuple] = field(default=None, repr=False)

    @property
    def failed(self):
        return self.status == "failed"


def _policy(errors):
    try:
        return POLICIES[errors]
    except (KeyError, TypeError):
        choices = ", ".join(repr(name) for name in POLICIES)
        raise ValueError(f"errors must be one of {choices}, not {errors!r}") from None


def _spelled(sequence):
    return " ".join(f"{byte:02X}" for byte in sequence)


def _restore(restore_hex):
    if restore_hex not in icv._convert._RESTORE_HEX:
        choices = ", ".join(repr(name) for name in icv._convert._RESTORE_HEX)
        raise ValueError(f"restore_hex must be one of {choices}, not {restore_hex!r}")
    return restore_hex


def _modified(fs, path):
    try:
        return fs.modified(path).timestamp()
    except (NotImplementedError, AttributeError):
        info = fs.info(path)
        return float(info.get("mtime") or info.get("LastModified").timestamp())


def _up_to_date(in_fs, path, out_fs, output):
    try:
        if not out_fs.isfile(output):
            return False
        return _modified(out_fs, output) >= _modified(in_fs, path)
    except (OSError, NotImplementedError, AttributeError, ValueError):
        return False


def _strip(path):
    return path.rstrip("/").split("/")[-1]


def _rename(fs, source, target):
    # fsspec's mv copies and deletes: on a local file system the output
    # must appear whole, by a rename. An object store has no rename; its
    # copy makes the object appear whole.
    if isinstance(fs, LocalFileSystem):
        os.replace(source, target)
    else:
        fs.mv(source, target)
        if fs.exists(source):
            fs.rm(source)


def _remove(fs, path):
    try:
        fs.rm(path)
    except (OSError, FileNotFoundError):
        pass


def _remove_leftovers(outputs):
    """Removes what earlier attempts at outputs left when their worker died
    or their run was stopped: hidden files beside an output named after it.
    Each folder is listed once for all its outputs, so that the cost grows
    with the number of files, not with its square."""
    folders = {}
    for output in outputs:
        fs, path = fsspec.core.url_to_fs(output)
        parent, name = posixpath.split(path)
        folders.setdefault((fs, parent or "."), set()).add(name)
    for (fs, parent), names in folders.items():
        try:
            entries = fs.ls(parent, detail=False)
        except (OSError, FileNotFoundError):
            continue
        for entry in entries:
            if _left_by(_strip(entry)) in names:
                _remove(fs, entry)


def _left_by(entry):
    """The name of the output whose temporary file or piece entry is, or
    None."""
    if not entry.startswith("."):
        return None
    for mark in (TEMPORARY_MARK, PIECE_MARK):
        end = entry.rfind(mark)
        if end > 0:
            return entry[1:end]
    return None


def _write_atomically(fs, output, fill):
    """Writes output by fill(file), under a temporary name renamed when it
    is whole, and removes what earlier attempts at it left."""
    parent = posixpath.dirname(output)
    if parent:
        fs.makedirs(parent, exist_ok=True)
    temporary = temporary_name(output)
    try:
        with fs.open(temporary, "wb") as out:
            fill(out)
        _rename(fs, temporary, output)
    except BaseException:
        _remove(fs, temporary)
        raise


def _flags(illegal, restore_hex):
    return icv._convert._ILLEGAL[illegal] | icv._convert._RESTORE_HEX[restore_hex]


def _cut_points(source, begin, end, unit, flags, from_code, to_code, step):
    """Where bytes begin to end of the open source are cut into parts of
    about step: at the first point that the library's rule for the
    conversion allows within SPLIT_SEARCH of each multiple of step (a cut
    without one is left out, and its two parts are one)."""
    search = min(step, SPLIT_SEARCH)
    cuts = [begin]
    for nominal in range(begin + step, end, step):
        first = nominal + (unit - nominal % unit) % unit
        if first >= end:
            break
        source.seek(first - unit)
        window = source.read(min(first + search, end) - first + unit)
        point = _icv.split_point(window, from_code, to_code, flags)
        if point is not None:
            cuts.append(first - unit + point)
    cuts.append(end)
    return cuts


def _plan_pieces(source, size, from_code, to_code, flags, piece_size, report):
    """Makes report "cut", with its ranges and later_pair, when the open
    source of size bytes is cut into more than one piece of about
    piece_size."""
    later = _icv.pair_past_start(source.read(START_BYTES), from_code, to_code)
    if later is None:
        return
    unit = _icv.split_unit(*later, flags)
    if unit is None:
        return
    cuts = _cut_points(source, 0, size, unit, flags, *later, piece_size)
    if len(cuts) > 2:
        report.status = "cut"
        report.ranges = list(zip(cuts, cuts[1:]))
        report.later_pair = later


def _stopped(stop, converter, base, report, name):
    """The failure of a conversion that stopped, as icvconv reports it:
    illegal input under "strict", or a character cut off by the end of the
    file under any policy. base is where the converter began in the file."""
    report.offset = base + converter.consumed
    report.sequence = bytes(stop.object[stop.start:stop.end])
    if stop.reason.startswith("incomplete"):
        report.message = f"{name}: incomplete character at end of input (byte {report.offset})"
    else:
        report.message = (f"{name}: illegal input sequence at byte {report.offset} "
                          f"({_spelled(report.sequence)})")


class _Failed(Exception):
    """Ends writing an output that is not to be: the report says why."""


def _read_error(report, error):
    report.message = f"{report.path}: {error.strerror or error}"
    return _Failed()


def _stream_range(source, begin, end, converter, chunk_size, write, report):
    """Feeds bytes begin to end of the open source through converter,
    chunk_size bytes at a time (None: all at once), and each output to
    write; counts into report what went through, or raises _Failed with
    the reason in it. The converter's state carries from chunk to chunk,
    so that a task holds a chunk and its output whatever the size of its
    file or piece, and wherever the chunks are cut. The same two buffers
    serve every chunk: Dask's workers give freed memory back at once, so
    that fresh buffers would be fresh pages, each faulted in again."""
    try:
        source.seek(begin)
    except OSError as error:
        raise _read_error(report, error) from error
    left = end - begin
    chunk = bytearray(min(chunk_size or left, left))
    output = bytearray()
    while True:
        try:
            count = source.readinto(memoryview(chunk)[:min(len(chunk), left)])
        except OSError as error:
            raise _read_error(report, error) from error
        left -= count
        final = left == 0 or count == 0
        try:
            with memoryview(chunk)[:count] as data:
                produced = converter.convert_into(data, output, final=final)
        except UnicodeDecodeError as stop:
            _stopped(stop, converter, begin, report, report.path)
            raise _Failed from stop
        with memoryview(output)[:produced] as converted:
            write(converted)
        report.bytes_out += produced
        if final:
            break
    report.illegal = converter.illegal
    if converter.first_illegal is not None:
        report.first_illegal = begin + converter.first_illegal


def _open_input(path, report):
    """The input at path (a local path or URL) opened, or None with the
    reason in report."""
    in_fs, in_path = fsspec.core.url_to_fs(path)
    try:
        return in_fs.open(in_path, "rb")
    except OSError as error:
        _read_error(report, error)
        return None


def _convert_range(begin, end, out_fs, target, from_code, to_code, illegal, restore_hex,
                   chunk_size, report):
    """Converts bytes begin to end of the input report.path into target,
    whole or not at all, and returns report as converted, or as failed with
    the reason."""
    converter = icv.Converter(from_code, to_code, illegal=illegal, restore_hex=restore_hex)
    source = _open_input(report.path, report)
    if source is None:
        return report
    try:
        with source:
            _write_atomically(out_fs, target, lambda out: _stream_range(
                source, begin, end, converter, chunk_size, out.write, report))
    except _Failed:
        report.bytes_out = 0
        return report
    except OSError as error:
        report.bytes_out = 0
        report.message = f"{report.output}: {error.strerror or error}"
        return report
    report.status = "converted"
    return report


def convert_file(path, output, from_code, to_code, errors="strict", force=False, piece_size=None,
                 restore_hex=None, chunk_size=CHUNK_SIZE):
    """The task of one file: converts the file at path into output (local
    paths or fsspec URLs) and returns its FileReport. A file that fails
    (illegal input under "strict", a character cut off by its end under any
    policy, an input that cannot be read or an output that cannot be
    written) leaves no output and nothing temporary. restore_hex is
    icv.convert's; the file goes through one converter chunk_size bytes at
    a time (None: whole).

    A file larger than piece_size, where the conversion may be cut, is not
    converted: the report's status is "cut" and its ranges are the
    (begin, end) pieces that convert_piece converts and join_pieces joins,
    the first by the pair asked for and the others by its later_pair. The
    two differ where a byte-order mark at the start sets the order of the
    rest (UTF-16 read past its mark as UTF-16LE or UTF-16BE) or the target
    writes one mark at its start (UTF-16 written on as UTF-16LE), as
    icvconv -j converts them; a file whose start no pair reads on from
    (UTF-32 past a little-endian mark) is converted whole.
    """
    illegal = _policy(errors)
    restore_hex = _restore(restore_hex)
    report = FileReport(path=path, output=output, status="failed")
    in_fs, in_path = fsspec.core.url_to_fs(path)
    out_fs, out_path = fsspec.core.url_to_fs(output)
    try:
        if not force and _up_to_date(in_fs, in_path, out_fs, out_path):
            report.status = "skipped"
            report.bytes_in = in_fs.size(in_path)
            report.bytes_out = out_fs.size(out_path)
            return report
        size = in_fs.size(in_path)
        report.bytes_in = size
        if piece_size is not None and size > piece_size:
            with in_fs.open(in_path, "rb") as source:
                _plan_pieces(source, size, from_code, to_code, _flags(illegal, restore_hex),
                             piece_size, report)
            if report.status == "cut":
                return report
    except OSError as error:
        report.message = f"{path}: {error.strerror or error}"
        return report
    return _convert_range(0, size, out_fs, out_path, from_code, to_code, illegal, restore_hex,
                          chunk_size, report)


def _piece_name(output, index):
    parent, name = posixpath.split(output)
    return posixpath.join(parent, f".{name}{PIECE_MARK}{index}")


def convert_piece(path, output, index, begin, end, from_code, to_code, errors="strict",
                  chunk_size=CHUNK_SIZE):
    """The task of one piece of a file cut by convert_file: converts bytes
    begin to end of it into a file beside output that join_pieces takes,
    and returns the piece's FileReport, with offsets in the whole file."""
    illegal = _policy(errors)
    report = FileReport(path=path, output=output, status="failed", bytes_in=end - begin)
    out_fs, out_path = fsspec.core.url_to_fs(output)
    return _convert_range(begin, end, out_fs, _piece_name(out_path, index), from_code, to_code,
                          illegal, None, chunk_size, report)


def _remove_pieces(fs, output, count):
    for index in range(count):
        try:
            fs.rm(_piece_name(output, index))
        except (OSError, FileNotFoundError):
            pass


def _report_of_pieces(path, output, pieces):
    """The report of a file from those of its pieces, in order: failed as
    the first piece that failed, as the first illegal input stops one
    conversion of the whole."""
    report = FileReport(path=path, output=output, status="converted", pieces=len(pieces),
                        bytes_in=sum(p.bytes_in for p in pieces))
    counted = [p for p in pieces if p.first_illegal is not None]
    report.illegal = sum(p.illegal for p in pieces)
    report.first_illegal = counted[0].first_illegal if counted else None
    failed = next((p for p in pieces if p.failed), None)
    if failed is not None:
        report.status = "failed"
        report.message, report.offset, report.sequence = failed.message, failed.offset, failed.sequence
    return report


def _joined_before(out_fs, out_path, count):
    """Whether the output is there and some piece is gone: a join run again
    after its worker died between the rename and the removal of the pieces."""
    parts = [_piece_name(out_path, index) for index in range(count)]
    return not all(out_fs.exists(part) for part in parts) and out_fs.isfile(out_path)


def join_pieces(path, output, pieces):
    """The task that ends a file cut into pieces: given the pieces'
    reports in order, writes their outputs one after another into output,
    under a temporary name renamed when whole, and returns the file's
    FileReport. Any file system; on a local one place_piece and
    finish_pieces share the work among the workers."""
    out_fs, out_path = fsspec.core.url_to_fs(output)
    report = _report_of_pieces(path, output, pieces)
    if report.failed:
        _remove_pieces(out_fs, out_path, len(pieces))
        return report
    try:
        if _joined_before(out_fs, out_path, len(pieces)):
            report.bytes_out = out_fs.size(out_path)
            _remove_pieces(out_fs, out_path, len(pieces))
            return report

        def fill(joined):
            for index in range(len(pieces)):
                with out_fs.open(_piece_name(out_path, index), "rb") as piece:
                    shutil.copyfileobj(piece, joined, JOIN_BUFFER)

        _write_atomically(out_fs, out_path, fill)
        report.bytes_out = out_fs.size(out_path)
    except OSError as error:
        report.status = "failed"
        report.message = f"{output}: {error.strerror or error}"
    _remove_pieces(out_fs, out_path, len(pieces))
    return report


def temporary_name(output):
    """A name beside output for it to be written under."""
    parent, name = posixpath.split(output)
    return posixpath.join(parent, f".{name}{TEMPORARY_MARK}{uuid.uuid4().hex}")


def measure_piece(path, output, begin, end, from_code, to_code, errors="strict",
                  chunk_size=CHUNK_SIZE):
    """The first task of a piece of a file cut by convert_file whose output
    goes to a local file system: converts bytes begin to end of it and
    keeps nothing, so that the piece's FileReport, returned, tells how
    large its output is (or why it fails) before any is written. Where each
    piece's output begins in the whole is then known, and write_piece
    writes them all there at once."""
    report = FileReport(path=path, output=output, status="failed", bytes_in=end - begin)
    converter = icv.Converter(from_code, to_code, illegal=_policy(errors))
    source = _open_input(path, report)
    if source is None:
        return report
    try:
        with source:
            _stream_range(source, begin, end, converter, chunk_size, len, report)
    except _Failed:
        report.bytes_out = 0
        return report
    report.status = "converted"
    return report


def _write_at(target, data, offset):
    view = memoryview(data)
    while view:
        written = os.pwrite(target, view, offset)
        view = view[written:]
        offset += written


def write_piece(path, output, temporary, begin, end, pieces, index, from_code, to_code,
                errors="strict", chunk_size=CHUNK_SIZE):
    """The second task of piece index, once every piece of its file is
    measured (pieces, their reports in order): converts it again, writing
    its output into temporary (a local file beside output) where it goes
    in the whole. Returns the inode of the file it wrote into, the reason
    it could not, or None when a piece failed and nothing is written."""
    if any(p.failed for p in pieces):
        return None
    report = FileReport(path=path, output=output, status="failed", bytes_in=end - begin)
    converter = icv.Converter(from_code, to_code, illegal=_policy(errors))
    offset = sum(p.bytes_out for p in pieces[:index])
    source = _open_input(path, report)
    if source is None:
        return report.message
    try:
        with source:
            os.makedirs(posixpath.dirname(temporary) or ".", exist_ok=True)
            target = os.open(temporary, os.O_WRONLY | os.O_CREAT, 0o666)
            try:
                _stream_range(source, begin, end, converter, chunk_size,
                              lambda data: _write_at(target, data, offset + report.bytes_out),
                              report)
                inode = os.fstat(target).st_ino
            finally:
                os.close(target)
    except _Failed:
        return report.message
    except OSError as error:
        return f"{output}: {error.strerror or error}"
    if report.bytes_out != pieces[index].bytes_out:
        return f"{path}: changed while it was converted"
    return inode


def _inode(path):
    try:
        return os.stat(path).st_ino
    except FileNotFoundError:
        return None


def finish_pieces(path, output, temporary, pieces, written):
    """The task that ends a file whose pieces write_piece wrote into
    temporary: renames it into place as output and returns the file's
    FileReport. pieces are the pieces' reports, written what the
    write_piece tasks returned, in order.

    The scheduler runs a task again when the worker that holds its result
    dies, and the tasks it needed with it: a write_piece run again after
    the rename writes its piece alone into a new file of that name. So the
    file is renamed only when every piece went into it, known by its
    inode; when the output already is the file they went into, an earlier
    run of this task renamed it, and what was written since is thrown
    away."""
    fs = LocalFileSystem()
    report = _report_of_pieces(path, output, pieces)
    output = fsspec.core.url_to_fs(output)[1]
    trouble = next((reason for reason in written if isinstance(reason, str)), None)
    if not report.failed and trouble is not None:
        report.status = "failed"
        report.message = trouble
    if report.failed:
        _remove(fs, temporary)
        return report
    report.bytes_out = sum(p.bytes_out for p in pieces)
    inodes = set(written)
    try:
        if report.bytes_out == 0:
            open(temporary, "ab").close()  # no piece wrote a byte, nor made the file
            inodes = {_inode(temporary)}
        if inodes == {_inode(temporary)}:
            os.replace(temporary, output)
        elif _inode(output) in inodes:
            _remove(fs, temporary)
        else:
            raise OSError(errno.EIO, "lost while it was written")
    except OSError as error:
        report.status = "failed"
        report.message = f"{output}: {error.strerror or error}"
        report.bytes_out = 0
        _remove(fs, temporary)
    return report


def _strip_protocol(path):
    return fsspec.core.url_to_fs(path)[1]


def output_paths(paths, out_dir):
    """Where each input's output goes: its path relative to the deepest
    directory that holds all the inputs, under out_dir."""
    stripped = [_strip_protocol(path) for path in paths]
    if not stripped:
        return []
    root = posixpath.commonpath([posixpath.dirname(path) or "." for path in stripped])
    out_dir = str(out_dir).rstrip("/") or "/"
    return [posixpath.join(out_dir, posixpath.relpath(path, root or "/")) for path in stripped]


class Progress:
    """A line on standard error that says how many of the files and how
    many bytes are done, and at what rate, rewritten as tasks finish (at
    most ten times a second) and once more at the end."""

    INTERVAL = 0.1

    def __init__(self, files, stream=None):
        self.files = files
        self.stream = stream if stream is not None else sys.stderr
        self.files_done = 0
        self.bytes_done = 0
        self.started = time.monotonic()
        self.shown = None

    def advance(self, files=0, bytes_done=0):
        self.files_done += files
        self.bytes_done += bytes_done
        now = time.monotonic()
        if self.shown is None or now - self.shown >= self.INTERVAL:
            self._show(now)

    def line(self, now):
        seconds = now - self.started
        rate = self.bytes_done / seconds / 1e6 if seconds > 0 else 0.0
        return (f"icv.cluster: {self.files_done}/{self.files} files, "
                f"{self.bytes_done / 1e6:.1f} MB, {rate:.1f} MB/s")

    def _show(self, now):
        self.shown = now
        self.stream.write(f"\r{self.line(now)}\x1b[K")
        self.stream.flush()

    def finish(self):
        self._show(time.monotonic())
        self.stream.write("\n")
        self.stream.flush()


def _submit_pieces(client, report, common):
    """The tasks of a file cut into pieces: those that write the pieces'
    outputs, those that come before them, and the one that ends the file.
    On a local file system each piece is measured first, then written
    straight where it goes in the output; elsewhere each is written beside
    the output and one task joins them."""
    out_fs, out_path = fsspec.core.url_to_fs(report.output)
    ranges = list(enumerate(report.ranges))
    later_from, later_to = report.later_pair

    def of_piece(number):
        if number == 0:
            return common
        return dict(common, from_code=later_from, to_code=later_to)

    if not isinstance(out_fs, LocalFileSystem):
        pieces = [client.submit(convert_piece, report.path, report.output, number, begin, end,
                                **of_piece(number), pure=False)
                  for number, (begin, end) in ranges]
        joined = client.submit(join_pieces, report.path, report.output, pieces, pure=False)
        return pieces, [], joined
    temporary = temporary_name(out_path)
    measured = [client.submit(measure_piece, report.path, report.output, begin, end,
                              **of_piece(number), pure=False) for number, (begin, end) in ranges]
    written = [client.submit(write_piece, report.path, report.output, temporary, begin, end,
                             measured, number, **of_piece(number), pure=False)
               for number, (begin, end) in ranges]
    finished = client.submit(finish_pieces, report.path, report.output, temporary, measured,
                             written, pure=False)
    return written, measured, finished


def _run(client, paths, outputs, progress, common, whole):
    """The tasks of every file, and of the pieces of those cut, submitted
    as soon as their file is known to be cut; the files' reports in order."""
    from distributed import as_completed

    meter = Progress(len(paths)) if progress else None
    files = client.map(convert_file, paths, outputs, **common, **whole, pure=False)
    reports = [None] * len(paths)
    # What each future is, for which file, and how many input bytes its
    # completion converts: ("file", index, 0) (its report says),
    # ("piece", index, bytes), ("before", index, 0) or ("join", index, 0).
    roles = {future.key: ("file", index, 0) for index, future in enumerate(files)}
    running = as_completed(files, with_results=True)
    for future, report in running:
        role, index, size = roles.pop(future.key)
        if role == "file" and report.status == "cut":
            writing, before, joined = _submit_pieces(client, report, common)
            for piece, (begin, end) in zip(writing, report.ranges):
                roles[piece.key] = ("piece", index, end - begin)
            for piece in before:
                roles[piece.key] = ("before", index, 0)
            roles[joined.key] = ("join", index, 0)
            running.update([*writing, *before, joined])
            continue
        if role == "file" and report.status == "converted":
            size = report.bytes_in
        if role in ("file", "join"):
            reports[index] = report
        if meter is not None and role != "before":
            meter.advance(files=int(role in ("file", "join")), bytes_done=size)
    if meter is not None:
        meter.finish()
    return reports


def convert_files(paths, out_dir, from_code, to_code, errors="strict", client=None, force=False,
                  progress=False, piece_size=PIECE_SIZE, restore_hex=None, chunk_size=CHUNK_SIZE):
    """Converts each file of paths into out_dir on Dask's distributed
    scheduler, one task per file, and returns one FileReport per file, in
    the order of paths.

    client is the distributed.Client to run on; by default the current
    one, or a LocalCluster of this machine's processors for the call.
    progress shows on standard error, while the tasks run, how many files
    and bytes are done and at what rate (see Progress). A file larger
    than piece_size bytes is cut into pieces of about that size where a
    character surely starts, by the library's rule for the conversion (the
    one of icvconv -j), converted by tasks of their own and joined in order;
    None converts every file whole. restore_hex is icv.convert's ("illegal",
    "nonid" or "both" turn IL--XX, NI--XX or both back into their bytes);
    a conversion that restores is never cut, since a hex sequence may span
    any cut, and its file is one task. Each task converts its file or piece
    chunk_size bytes at a time through one converter (None: whole), so that
    what a worker holds is bounded by it and not by the sizes of the files.
    """
    from distributed import Client, LocalCluster, default_client

    paths = [os.fspath(path) for path in paths]
    _policy(errors)
    _restore(restore_hex)
    icv.convert(b"", from_code, to_code)  # an unknown codeset fails here, not in every task
    outputs = output_paths(paths, os.fspath(out_dir))
    if len(set(outputs)) != len(outputs):
        raise ValueError("two inputs would have the same output")
    own = None
    if client is None:
        try:
            client = default_client()
        except ValueError:
            own = Client(LocalCluster(processes=True))
            client = own
    _remove_leftovers(outputs)
    try:
        reports = _run(client, paths, outputs, progress, dict(
            from_code=from_code, to_code=to_code, errors=errors, chunk_size=chunk_size),
            dict(force=force, piece_size=piece_size, restore_hex=restore_hex))
        _remove_leftovers(outputs)
        return reports
    finally:
        if own is not None:
            cluster = own.cluster
            own.close()
            cluster.close()
