"""Converting many files as a job on Dask's distributed scheduler.

convert_files() makes one task of each input file. A task is a function
over files and nothing else: it reads its input, converts it with the
modules' own conversion (icv.convert), writes the output under a temporary
name beside where it goes and renames it when it is complete, and returns
a FileReport. The scheduler may therefore run a task again after a worker
dies, and a run that is stopped leaves complete outputs or none. An output
that is already there and newer than its input is skipped unless force.

Paths are local paths or fsspec URLs. Each output keeps, under the output
directory, the path of its input relative to the deepest directory that
holds all the inputs.
"""

import os
import posixpath
import uuid
from dataclasses import dataclass, field
from typing import Optional

import fsspec
from fsspec.implementations.local import LocalFileSystem

import icv

# errors= of convert_files and what icv.convert's illegal= is for each.
POLICIES = {
    "strict": "stop",
    "ignore": "drop",
    "replace": "subst",
    "hex": "hex",
}

TEMPORARY_MARK = ".icv-partial-"


@dataclass
class FileReport:
    """What became of one input file.

    status is "converted", "skipped" (its output was complete and newer) or
    "failed"; message then says why, as icvconv says it, and for illegal
    input offset is the first byte of the illegal sequence within the file
    and sequence its bytes. illegal counts the illegal sequences that the
    policy dropped, replaced or wrote as hex.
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


def _illegal_sequences(data, from_code, to_code):
    """Each illegal sequence of the data as (offset, bytes), found by the
    module itself: converting on from just past each one it stops at."""
    view = memoryview(data)
    found = []
    at = 0
    while True:
        try:
            icv.convert(view[at:], from_code, to_code)
            return found
        except UnicodeDecodeError as stop:
            if stop.reason.startswith("incomplete"):
                return found
            found.append((at + stop.start, bytes(view[at + stop.start:at + stop.end])))
            at += max(stop.end, stop.start + 1)


def _stop_message(data, stop, name):
    if stop.reason.startswith("incomplete"):
        return f"{name}: incomplete character at end of input (byte {stop.start})"
    return f"{name}: illegal input sequence at byte {stop.start} ({_spelled(data[stop.start:stop.end])})"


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
        fs.mv_file(source, target)
        if fs.exists(source):
            fs.rm(source)


def _write_atomically(fs, output, data):
    parent = posixpath.dirname(output)
    if parent:
        fs.makedirs(parent, exist_ok=True)
    stem = posixpath.join(parent, f".{posixpath.basename(output)}{TEMPORARY_MARK}")
    temporary = stem + uuid.uuid4().hex
    try:
        with fs.open(temporary, "wb") as out:
            out.write(data)
        _rename(fs, temporary, output)
    except BaseException:
        try:
            fs.rm(temporary)
        except (OSError, FileNotFoundError):
            pass
        raise
    # What an earlier attempt left when its worker died.
    for left in fs.ls(parent or ".", detail=False):
        if not _strip(left).startswith(_strip(stem)):
            continue
        try:
            fs.rm(left)
        except (OSError, FileNotFoundError):
            pass


def convert_file(path, output, from_code, to_code, errors="strict", force=False):
    """The task of one file: converts the file at path into output (local
    paths or fsspec URLs) and returns its FileReport. A file that fails
    (illegal input under "strict", a character cut off by its end under any
    policy, an input that cannot be read or an output that cannot be
    written) leaves no output and nothing temporary."""
    illegal = _policy(errors)
    report = FileReport(path=path, output=output, status="failed")
    in_fs, in_path = fsspec.core.url_to_fs(path)
    out_fs, out_path = fsspec.core.url_to_fs(output)
    try:
        if not force and _up_to_date(in_fs, in_path, out_fs, out_path):
            report.status = "skipped"
            report.bytes_in = in_fs.size(in_path)
            report.bytes_out = out_fs.size(out_path)
            return report
        data = in_fs.cat_file(in_path)
    except OSError as error:
        report.message = f"{path}: {error.strerror or error}"
        return report
    report.bytes_in = len(data)
    try:
        try:
            converted = icv.convert(data, from_code, to_code)
        except UnicodeDecodeError:
            if illegal == "stop":
                raise
            # Only files with illegal input pay for finding and counting it.
            sequences = _illegal_sequences(data, from_code, to_code)
            report.illegal = len(sequences)
            report.first_illegal = sequences[0][0] if sequences else None
            converted = icv.convert(data, from_code, to_code, illegal=illegal)
    except UnicodeDecodeError as stop:
        # Illegal input under "strict", or a character cut off by the end of
        # the file under any policy, as icvconv reports them.
        report.message = _stop_message(data, stop, path)
        report.offset = stop.start
        report.sequence = bytes(data[stop.start:stop.end])
        return report
    del data
    try:
        _write_atomically(out_fs, out_path, converted)
    except OSError as error:
        report.message = f"{output}: {error.strerror or error}"
        return report
    report.bytes_out = len(converted)
    report.status = "converted"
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


def convert_files(paths, out_dir, from_code, to_code, errors="strict", client=None, force=False,
                  progress=False):
    """Converts each file of paths into out_dir on Dask's distributed
    scheduler, one task per file, and returns one FileReport per file, in
    the order of paths.

    client is the distributed.Client to run on; by default the current
    one, or a LocalCluster of this machine's processors for the call.
    progress shows Dask's progress bar while the tasks run.
    """
    from distributed import Client, LocalCluster, default_client, wait
    from distributed import progress as show_progress

    paths = [os.fspath(path) for path in paths]
    _policy(errors)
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
    try:
        futures = client.map(convert_file, paths, outputs, from_code=from_code, to_code=to_code,
                             errors=errors, force=force, pure=False)
        if progress:
            show_progress(futures)
        wait(futures)
        return client.gather(futures)
    finally:
        if own is not None:
            cluster = own.cluster
            own.close()
            cluster.close()
