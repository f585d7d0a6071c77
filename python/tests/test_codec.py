"""The codec as codecs.lookup, bytes.decode and str.encode see it."""

import codecs
import sys
from pathlib import Path

import pytest

import icv
from conftest import CODEC

# A few characters of each kind: ASCII, common, HKSCS in the BMP and in
# plane 2, a code the table maps to U+FFFD, and a Private Use code.
SAMPLES = [
    (b"A", "A"),
    (b"\xa4\x40", "\u4e00"),
    (b"\x87\x40", None),  # HKSCS-2008: illegal here
    (b"\x88\x62", "\uf325"),
    (b"\xa1\x5a", "\ufffd"),
    (b"\x9e\xe5", "\u47b6"),
]


def test_the_installed_copy_is_tested():
    installed = Path(icv.__file__).resolve()
    assert Path(sys.prefix).resolve() in installed.parents
    assert installed.with_name(Path(icv._icv.__file__).name).exists()


@pytest.mark.parametrize("name", ["big5-hkscs:2004", "BIG5HKSCS2004", "big5_hkscs_2004",
                                  "Big5-HKSCS2004", "BIG5-HKSCS:2004", "big5 hkscs 2004"])
def test_names(name):
    assert codecs.lookup(name).name == CODEC
    assert b"\xa4\x40".decode(name) == "\u4e00"


@pytest.mark.parametrize("name", ["big5hkscs", "big5-hkscs", "BIG5_HKSCS", "big5"])
def test_python_s_own_codecs_stay_theirs(name):
    assert codecs.lookup(name).name != CODEC
    assert b"\x88\x62".decode(name, "replace") != "\uf325"


def test_unknown_names_are_not_ours():
    with pytest.raises(LookupError):
        codecs.lookup("big5-hkscs:2008")


def test_every_code_of_the_table(mapping):
    mapped, unmapped = mapping
    data = b"".join(mapped)
    expected = "".join(mapped.values())
    assert data.decode(CODEC) == expected
    for code in unmapped:
        with pytest.raises(UnicodeDecodeError) as caught:
            code.decode(CODEC)
        assert (caught.value.start, caught.value.end) == (0, 2)


def test_every_code_comes_back(mapping):
    mapped, _ = mapping
    # U+FFFD has no code of its own; the others each have one.
    codes = {code: text for code, text in mapped.items() if text != "\ufffd"}
    text = "".join(codes.values())
    back = text.encode(CODEC)
    assert back.decode(CODEC) == text
    assert "\ufffd".encode(CODEC, "replace") == b"?"


def test_examples_round_trip(source_dir):
    data = (source_dir / "examples" / "notice.big5").read_bytes()
    text = data.decode(CODEC)
    assert text == (source_dir / "examples" / "notice.ucs4le").read_bytes().decode("utf-32-le")
    assert text.encode(CODEC) == data


@pytest.mark.parametrize("letter, mark, code", [
    ("\u00ca", "\u0304", b"\x88\x62"), ("\u00ca", "\u030c", b"\x88\x64"),
    ("\u00ea", "\u0304", b"\x88\xa3"), ("\u00ea", "\u030c", b"\x88\xa5"),
])
def test_letter_and_mark_sequences(letter, mark, code):
    value = code.decode(CODEC)
    assert len(value) == 1 and "\ue000" <= value <= "\uf8ff"
    assert (letter + mark).encode(CODEC) == code
    assert value.encode(CODEC) == code
    # Python's own codec gives the two characters for the same code.
    assert code.decode("big5hkscs") == letter + mark
    assert (letter + "x").encode(CODEC) == letter.encode(CODEC) + b"x"


@pytest.mark.parametrize("make", [bytes, bytearray, lambda b: memoryview(b),
                                  lambda b: memoryview(bytearray(b))])
def test_inputs_of_any_buffer(make):
    data = b"A\xa4\x40\x88\x62"
    assert codecs.decode(make(data), CODEC) == "A\u4e00\uf325"
    assert icv.convert(make(data), "BIG5-HKSCS2004", "UTF-8") == "A\u4e00\uf325".encode()


def test_non_contiguous_buffers_are_refused():
    with pytest.raises(BufferError):
        codecs.decode(memoryview(b"AABB")[::2], CODEC)


def test_wrong_types():
    with pytest.raises(TypeError):
        codecs.decode("text", CODEC)
    with pytest.raises(TypeError):
        codecs.encode(b"bytes", CODEC)


@pytest.mark.parametrize("text", ["", "A", "\u00e9", "\u4e00", "\U00020021",
                                  "A" * 70000 + "\u00e9" + "\u4e00" * 70000 + "\U00020021",
                                  "\U00020021" + "A" * 200000])
def test_every_form_of_str(text):
    """A str of each of CPython's forms, and texts that widen it late."""
    data = text.encode(CODEC)
    back = data.decode(CODEC)
    assert back == text and type(back) is str
    assert back.isascii() == text.isascii()


@pytest.mark.parametrize("first", ["A", "\U00020021"])  # a str of the UCS-2 and UCS-4 forms
def test_zero_width_no_break_space_has_no_code(first):
    text = first + "\ufeffB"
    with pytest.raises(UnicodeEncodeError) as caught:
        text.encode(CODEC)
    assert (caught.value.start, caught.value.end) == (1, 2)
    assert text.encode(CODEC, "replace") == first.encode(CODEC) + b"?B"
    assert "\u00ca\ufeff\u0304".encode(CODEC, "ignore") == "\u00ca".encode(CODEC)
