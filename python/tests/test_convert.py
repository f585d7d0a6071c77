"""icv.convert: bytes to bytes through the modules, with their policies."""

import pytest

import icv
from conftest import CODEC

DAMAGED = b"A\x80B\xa4\x40"
LACKING = "A\U00027f2e\u4e00"


@pytest.mark.parametrize("to_code, policy, expected", [
    ("UTF-8", "drop", "AB\u4e00".encode()),
    ("UTF-8", "subst", "A?B\u4e00".encode()),
    ("UTF-8", "hex", "AIL--80B\u4e00".encode()),
    ("UCS-4LE", "subst", "A?B\u4e00".encode("utf-32-le")),
    ("utf-32le", "drop", "AB\u4e00".encode("utf-32-le")),
    ("utf8//IGNORE", "stop", "AB\u4e00".encode()),
])
def test_illegal_input_policies(to_code, policy, expected):
    assert icv.convert(DAMAGED, "BIG5-HKSCS:2004", to_code, illegal=policy) == expected


def test_stop_names_the_illegal_sequence():
    with pytest.raises(UnicodeDecodeError) as caught:
        icv.convert(DAMAGED, "big5hkscs2004", "UTF-8")
    assert (caught.value.start, caught.value.end) == (1, 2)
    with pytest.raises(UnicodeDecodeError) as caught:
        icv.convert(b"A\xe4\xb8", "UTF-8", "BIG5-HKSCS2004")
    assert (caught.value.start, caught.value.end) == (1, 3)
    assert caught.value.reason == "incomplete character at end of input"
    with pytest.raises(UnicodeDecodeError) as caught:
        icv.convert(b"A\xe4\xb8A", "UTF-8", "BIG5-HKSCS2004")
    assert (caught.value.start, caught.value.end) == (1, 3)


@pytest.mark.parametrize("from_code, data", [
    ("UTF-8", LACKING.encode()), ("UCS-4LE", LACKING.encode("utf-32-le")),
])
@pytest.mark.parametrize("policy, expected", [
    ("replace", b"A?\xa4\x40"), ("drop", b"A\xa4\x40"), ("hex", None),
])
def test_unconvertible_policies(from_code, data, policy, expected):
    if policy == "hex":
        lacking = "\U00027f2e".encode(from_code.replace("UCS-4", "UTF-32"))
        expected = b"A" + "".join(f"NI--{byte:02X}" for byte in lacking).encode() + b"\xa4\x40"
    assert icv.convert(data, from_code, "BIG5-HKSCS2004", unconvertible=policy) == expected


def test_hex_round_trip(source_dir):
    damaged = (source_dir / "examples" / "damaged.big5").read_bytes()
    spelled = icv.convert(damaged, "BIG5-HKSCS2004", "UTF-8", illegal="hex")
    assert "IL--80" in spelled.decode()
    assert icv.convert(spelled, "UTF-8", "BIG5-HKSCS2004", restore_hex="both") == damaged


def test_letter_and_mark_compose_as_the_module_composes():
    assert icv.convert("\u00ca\u0304\u00ca".encode(), "UTF-8", "BIG5-HKSCS2004") == \
        "\u00ca\u0304\u00ca".encode(CODEC)


@pytest.mark.parametrize("call, error", [
    (lambda: icv.convert(b"A", "UTF-8", "UCS-4LE"), LookupError),
    (lambda: icv.convert(b"A", "BIG5-HKSCS2004", "UTF-8//NOPE"), LookupError),
    (lambda: icv.convert(b"A", "UTF-8", "BIG5-HKSCS2004//TRANSLIT"), ValueError),
    (lambda: icv.convert(b"A", "UTF-8", "BIG5-HKSCS2004", unconvertible="translit"), ValueError),
    (lambda: icv.convert(b"A", "latin-1", "BIG5-HKSCS2004"), LookupError),
    (lambda: icv.convert(b"A", "UTF-8", "BIG5-HKSCS2004", illegal="skip"), ValueError),
    (lambda: icv.convert(b"A", "UTF-8", "BIG5-HKSCS2004", restore_hex=True), ValueError),
    (lambda: icv.convert("A", "UTF-8", "BIG5-HKSCS2004"), TypeError),
])
def test_wrong_calls(call, error):
    with pytest.raises(error):
        call()
