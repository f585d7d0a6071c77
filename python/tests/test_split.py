"""icv._icv's cutting of an input into pieces for the forms with a
byte-order mark: the pair that converts the pieces after the first, as
icvconv -j chooses it, and pieces cut by its rule that convert to what the
whole converts to."""

import pytest

import icv
from icv import _icv

BIG5 = "BIG5-HKSCS2004"


@pytest.fixture(scope="module")
def text(mapping):
    """Text with an HKSCS character beyond the first plane (a surrogate
    pair in UTF-16) every few characters, so that a cut may fall inside
    one, and the spaces after which BIG5-HKSCS:2004 may be cut."""
    mapped, _ = mapping
    plane2 = next(c for c in mapped.values() if ord(c) >= 0x20000)
    return f"A \u4e00{plane2}\u9fa5\n" * 64


@pytest.mark.parametrize("start, from_code, to_code, expected", [
    (b"\xfe\xff\x00A", "UTF-16", BIG5, ("UTF-16BE", BIG5)),
    (b"\xff\xfeA\x00", "UTF-16", BIG5, ("UTF-16LE", BIG5)),
    (b"A\x00B\x00", "UTF-16", BIG5, ("UTF-16LE", BIG5)),
    (b"\x00\x00\xfe\xff", "UTF-32", BIG5, ("UTF-32BE", BIG5)),
    # UTF-32 past a little-endian mark reads U+FEFF as a character, which
    # UCS-4LE skips: no codeset reads on as it does.
    (b"\xff\xfe\x00\x00", "UTF-32", BIG5, None),
    (b"A\x00\x00\x00", "UTF-32", BIG5, None),
    (b"AB", BIG5, "UTF-16", (BIG5, "UTF-16LE")),
    (b"AB", BIG5, "utf-32//IGNORE", (BIG5, "UCS-4LE//IGNORE")),
    (b"\xfe\xff\x00A", "UTF-16BE", BIG5, ("UTF-16BE", BIG5)),
    (b"AB", "utf8", BIG5, ("UTF-8", BIG5)),
])
def test_the_pair_past_the_start(start, from_code, to_code, expected):
    assert _icv.pair_past_start(start, from_code, to_code) == expected


def test_no_such_pair():
    with pytest.raises(LookupError):
        _icv.pair_past_start(b"AB", "UTF-16", "UTF-8")


def encoded(text, codeset, mark):
    if codeset == BIG5:
        return icv.convert(text.encode("utf-8"), "UTF-8", BIG5)
    return mark + text.encode({"UTF-16": "utf-16-be", "UTF-32": "utf-32-be"}[codeset])


@pytest.mark.parametrize("from_code, to_code, mark", [
    ("UTF-16", BIG5, b"\xfe\xff"),
    ("UTF-32", BIG5, b"\x00\x00\xfe\xff"),
    (BIG5, "UTF-16", b""),
    (BIG5, "UTF-32", b""),
])
def test_pieces_cut_by_the_later_pairs_rule_convert_as_the_whole(text, from_code, to_code, mark):
    data = encoded(text, from_code, mark)
    later_from, later_to = _icv.pair_past_start(data[:4], from_code, to_code)
    unit = _icv.split_unit(later_from, later_to, 0)
    assert unit is not None
    whole = icv.convert(data, from_code, to_code)
    search = 16 * unit
    for nominal in range(len(mark) + unit, len(data) - search, unit):
        window = data[nominal - unit:nominal + search]
        point = _icv.split_point(window, later_from, later_to, 0)
        assert point is not None
        cut = nominal - unit + point
        pieces = (icv.convert(data[:cut], from_code, to_code)
                  + icv.convert(data[cut:], later_from, later_to))
        assert pieces == whole, cut
