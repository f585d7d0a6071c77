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


# Inputs with what a conversion carries across a cut: two-byte codes, a
# code that is a letter and its mark, a letter that waits for its mark, hex
# sequences to restore, and illegal input among them.
STREAMED = [
    ("BIG5-HKSCS2004", "UTF-8", b"A\x88\x62\x80\xa4\x40\xff\xfeB\xa4\n\x88\x62", None),
    ("BIG5-HKSCS2004", "UCS-4LE", b"\x80\xa4\x40\x88\x62\xa4\x40\x81\x40\xa4\x40", None),
    ("UTF-8", "BIG5-HKSCS2004",
     "\u00ca\u0304\u00ca天IL--80\u00ea".encode() + b"\xc0" + "\u030c".encode() +
     b"\xffIL--A4IL--40", "both"),
    ("UTF-8", "BIG5-HKSCS2004", "\u00ca\u00ca\u0304 ".encode() + b"\xe4\xb8A\xe4\xb8\x80\xe4 ",
     None),
    ("UCS-4LE", "BIG5-HKSCS2004", "\u00ca".encode("utf-32-le") + b"\x00\x00\x00\x80" +
     "\u030cNI--E0B881\u4e00".encode("utf-32-le") + b"A\x00\x00\x00\xff\xff\xff\xff", "nonid"),
]


def illegal_sequences(data, from_code, to_code, restore_hex):
    """Where each illegal sequence starts, by one conversion after another,
    each from just past the sequence the last one stopped at."""
    starts, at = [], 0
    while True:
        try:
            icv.convert(data[at:], from_code, to_code, restore_hex=restore_hex)
            return starts
        except UnicodeDecodeError as stop:
            starts.append(at + stop.start)
            at += stop.end


def converted_in_parts(data, cuts, from_code, to_code, **policy):
    """By convert, or by convert_into one small bytearray that must grow."""
    converter = icv.Converter(from_code, to_code, **policy)
    parts = [data[a:b] for a, b in zip([0, *cuts], [*cuts, len(data)])]
    if len(cuts) % 2 == 0:
        out = b"".join(converter.convert(part) for part in parts)
        return out + converter.convert(b"", final=True), converter
    output, out = bytearray(3), b""
    for part in [*parts, b""]:
        out += output[:converter.convert_into(part, output, final=not part)]
    return out, converter


@pytest.mark.parametrize("from_code, to_code, data, restore_hex", STREAMED)
@pytest.mark.parametrize("illegal", ["drop", "subst", "hex"])
def test_converter_in_parts_gives_one_conversion(from_code, to_code, data, restore_hex, illegal):
    """Cut at each point, and one byte at a time, the parts give what one
    conversion of the whole gives, and the illegal sequences are counted."""
    policy = {"illegal": illegal, "restore_hex": restore_hex}
    whole = icv.convert(data, from_code, to_code, **policy)
    starts = illegal_sequences(data, from_code, to_code, restore_hex)
    assert len(starts) >= 2
    for cuts in [[], list(range(1, len(data))), *([at] for at in range(1, len(data)))]:
        out, converter = converted_in_parts(data, cuts, from_code, to_code, **policy)
        assert out == whole, cuts
        assert (converter.illegal, converter.first_illegal) == (len(starts), starts[0]), cuts
        assert converter.consumed == len(data)


@pytest.mark.parametrize("from_code, to_code, data, restore_hex", STREAMED)
def test_converter_stops_where_convert_stops(from_code, to_code, data, restore_hex):
    try:
        icv.convert(data, from_code, to_code, restore_hex=restore_hex)
        expected = None
    except UnicodeDecodeError as stop:
        expected = (stop.start, stop.reason, stop.object[stop.start:stop.end])
    for at in range(1, len(data)):
        converter = icv.Converter(from_code, to_code, restore_hex=restore_hex)
        try:
            converter.convert(data[:at])
            converter.convert(data[at:], final=True)
            found = None
        except UnicodeDecodeError as stop:
            found = (converter.consumed, stop.reason, stop.object[stop.start:stop.end])
        assert found == expected, at


def test_converter_cut_off_at_the_end_and_reset():
    converter = icv.Converter("UTF-8", "BIG5-HKSCS2004")
    assert converter.convert("天".encode()[:2]) == b""
    with pytest.raises(UnicodeDecodeError) as caught:
        converter.convert(b"", final=True)
    assert caught.value.reason == "incomplete character at end of input"
    assert converter.consumed == 0
    converter.reset()
    assert converter.convert("\u00ca".encode()) == b""  # waits for a mark
    assert converter.convert(b"", final=True) == "\u00ca".encode(CODEC)
    assert converter.convert("天".encode(), final=True) == "天".encode(CODEC)
    with pytest.raises(LookupError):
        icv.Converter("BIG5-HKSCS", "UTF-8")
