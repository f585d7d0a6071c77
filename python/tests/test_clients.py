"""Programs that read and write through the codec: open(), csv, pandas."""

import csv
import io

import pandas

import icv  # noqa: F401
from conftest import CODEC

ROWS = [["地區", "名稱", "人數"], ["深水埗", "𨋢", "3"], ["鰂魚涌", "噏", "12"]]


def test_open_writes_and_reads(tmp_path):
    path = tmp_path / "notice.big5"
    with open(path, "w", encoding=CODEC, newline="") as f:
        f.write("佢哋喺深水埗\n坐𨋢\n")
    assert path.read_bytes() == "佢哋喺深水埗\n坐𨋢\n".encode(CODEC)
    with open(path, encoding=CODEC) as f:
        assert f.readlines() == ["佢哋喺深水埗\n", "坐𨋢\n"]


def test_open_with_surrogateescape_keeps_damaged_bytes(tmp_path, source_dir):
    damaged = (source_dir / "examples" / "damaged.big5").read_bytes()
    original, copy = tmp_path / "damaged.big5", tmp_path / "copy.big5"
    original.write_bytes(damaged)
    with open(original, encoding=CODEC, errors="surrogateescape", newline="") as f:
        text = f.read()
    with open(copy, "w", encoding=CODEC, errors="surrogateescape", newline="") as f:
        f.write(text)
    assert copy.read_bytes() == damaged


def test_csv(tmp_path):
    path = tmp_path / "records.csv"
    with open(path, "w", encoding=CODEC, newline="") as f:
        csv.writer(f).writerows(ROWS)
    with open(path, encoding=CODEC, newline="") as f:
        assert list(csv.reader(f)) == ROWS


def test_pandas_reads_a_big5_hkscs_csv(tmp_path):
    path = tmp_path / "records.csv"
    path.write_bytes("\r\n".join(",".join(row) for row in ROWS).encode(CODEC) + b"\r\n")
    frame = pandas.read_csv(path, encoding=CODEC)
    assert list(frame.columns) == ROWS[0]
    assert frame["名稱"].tolist() == ["𨋢", "噏"]
    assert frame["人數"].sum() == 15
    out = io.BytesIO()
    frame.to_csv(out, index=False, encoding=CODEC)
    assert out.getvalue().decode(CODEC).splitlines() == [",".join(r) for r in ROWS]
