"""Error handlers, as Python's own codecs call them."""

import codecs

import pytest

from conftest import CODEC

# Illegal sequences by this project's rules: a lead before an ASCII byte is
# illegal alone and the ASCII byte is read again; a lead before 80-A0 or FF
# is illegal with that byte; a well-formed code without a value is illegal
# whole; a lead cut off by the end is incomplete.
DECODE_CASES = [
    # input, (start, end), reason
    (b"A\x80B", (1, 2), "illegal multibyte sequence"),
    (b"A\xa4\x0aB", (1, 2), "illegal multibyte sequence"),
    (b"A\xa4\x7fB", (1, 2), "illegal multibyte sequence"),
    (b"A\xa4\x80B", (1, 3), "illegal multibyte sequence"),
    (b"A\xa4\xffB", (1, 3), "illegal multibyte sequence"),
    (b"A\x87\x40B", (1, 3), "illegal multibyte sequence"),
    (b"A\xffB", (1, 2), "illegal multibyte sequence"),
    (b"AB\xa4", (2, 3), "incomplete multibyte sequence"),
]


@pytest.mark.parametrize("data, span, reason", DECODE_CASES)
def test_strict_decoding_names_the_illegal_sequence(data, span, reason):
    with pytest.raises(UnicodeDecodeError) as caught:
        data.decode(CODEC)
    error = caught.value
    assert (error.start, error.end) == span
    assert error.reason == reason
    assert error.object == data and error.encoding == CODEC


@pytest.mark.parametrize("data, span, reason", DECODE_CASES)
def test_decoding_handlers(data, span, reason):
    start, end = span
    before = data[:start].decode(CODEC)
    after = data[end:].decode(CODEC)
    assert data.decode(CODEC, "replace") == before + "\ufffd" + after
    assert data.decode(CODEC, "ignore") == before + after
    escaped = "".join(f"\\x{byte:02x}" for byte in data[start:end])
    assert data.decode(CODEC, "backslashreplace") == before + escaped + after


def test_surrogateescape_gives_damaged_files_back(source_dir):
    data = (source_dir / "examples" / "damaged.big5").read_bytes()
    damaged = data + b"\x87\x40\xa4\x0a\x80\xff\xa4"
    text = damaged.decode(CODEC, "surrogateescape")
    assert "\udc80" in text
    assert text.encode(CODEC, "surrogateescape") == damaged
    # An ASCII byte in an illegal sequence is no surrogate: it is read again.
    assert b"\x87\x40".decode(CODEC, "surrogateescape") == "\udc87@"


def test_a_registered_handler_sees_each_error_and_is_obeyed():
    seen = []

    def handler(error):
        seen.append((type(error), error.start, error.end, error.object[error.start:error.end]))
        return ("<%d>" % error.start, error.end + 1)  # skips the byte after

    codecs.register_error("icv-test-skip-one", handler)
    assert b"A\x80BC\xa4\x80DE".decode(CODEC, "icv-test-skip-one") == "A<1>C<4>E"
    assert seen == [(UnicodeDecodeError, 1, 2, b"\x80"),
                    (UnicodeDecodeError, 4, 6, b"\xa4\x80")]


def test_a_handler_may_resume_anywhere():
    codecs.register_error("icv-test-back", lambda e: ("?", -1))
    assert b"A\x80BC".decode(CODEC, "icv-test-back") == "A?C"
    codecs.register_error("icv-test-end", lambda e: ("!", len(e.object)))
    assert b"A\x80BC".decode(CODEC, "icv-test-end") == "A!"


@pytest.mark.parametrize("answer, error", [
    ("not a tuple", TypeError), (("x",), TypeError), ((b"x", 2), TypeError),
    (("x", "2"), TypeError), (("x", 99), IndexError), (("x", -99), IndexError),
])
def test_a_handler_s_wrong_answers(answer, error):
    codecs.register_error("icv-test-wrong", lambda e: answer)
    with pytest.raises(error):
        b"A\x80B".decode(CODEC, "icv-test-wrong")


def test_a_handler_s_exception_goes_through():
    def refuse(error):
        raise KeyError("refused")

    codecs.register_error("icv-test-raise", refuse)
    with pytest.raises(KeyError):
        b"A\x80B".decode(CODEC, "icv-test-raise")
    with pytest.raises(LookupError):
        b"A\x80B".decode(CODEC, "no-such-handler")


LACKING = "\U00027f2e"  # no code in the 2004 table


@pytest.mark.parametrize("text, at", [
    (LACKING, 0), ("AB" + LACKING + "C", 2), ("\u4e00\ud800", 1), ("A\uffff", 1),
    ("\u00ca" + LACKING, 1), ("\u00ca\u0304" + LACKING, 2),
])
def test_strict_encoding_stops_at_the_character(text, at):
    with pytest.raises(UnicodeEncodeError) as caught:
        text.encode(CODEC)
    error = caught.value
    assert (error.start, error.end) == (at, at + 1)
    assert error.object == text and error.encoding == CODEC


@pytest.mark.parametrize("errors, expected", [
    ("replace", b"A?\xa4\x40?B"),
    ("ignore", b"A\xa4\x40B"),
    ("xmlcharrefreplace", b"A&#163630;\xa4\x40&#55296;B"),
    ("backslashreplace", b"A\\U00027f2e\xa4\x40\\ud800B"),
])
def test_encoding_handlers(errors, expected):
    assert ("A" + LACKING + "\u4e00\ud800B").encode(CODEC, errors) == expected


def test_namereplace_and_surrogateescape():
    assert "A\u0e01".encode(CODEC, "namereplace") == b"A\\N{THAI CHARACTER KO KAI}"
    assert "A\udc81\udcff".encode(CODEC, "surrogateescape") == b"A\x81\xff"
    with pytest.raises(UnicodeEncodeError):
        "A\udc41".encode(CODEC, "surrogateescape")


def test_an_encoding_handler_s_replacement():
    codecs.register_error("icv-test-bytes", lambda e: (b"\xff\xfe", e.end))
    assert ("A" + LACKING + "B").encode(CODEC, "icv-test-bytes") == b"A\xff\xfeB"
    # A str replacement is encoded, strictly.
    codecs.register_error("icv-test-str", lambda e: ("\u4e00", e.end))
    assert ("A" + LACKING).encode(CODEC, "icv-test-str") == b"A\xa4\x40"
    codecs.register_error("icv-test-unencodable", lambda e: (LACKING, e.end))
    with pytest.raises(UnicodeEncodeError):
        ("A" + LACKING).encode(CODEC, "icv-test-unencodable")


def test_a_held_letter_goes_out_before_a_replacement():
    codecs.register_error("icv-test-mark", lambda e: ("[", e.end))
    assert ("\u00ca" + LACKING + "\u0304").encode(CODEC, "icv-test-mark") == \
        "\u00ca".encode(CODEC) + b"[["
    assert ("\u00ca\ufeff").encode(CODEC, "icv-test-mark") == "\u00ca".encode(CODEC) + b"["
