"""Incremental and stream coding: any split of the input gives the result of
one call."""

import codecs
import io

from hypothesis import given, settings
from hypothesis import strategies as st

from conftest import CODEC

PIECES = [b"A", b"\n", b"\xa4\x40", b"\xb1\x60", b"\x88\x62", b"\x88\x66", b"\x9e\xe5",
          b"\x87\x40", b"\x80", b"\xa4", b"\xa4\x0a", b"\xa4\x80", b"\xff", b"\xc6\xa1"]
TEXTS = ["A", "\n", "\u4e00", "\u00ca", "\u00ea", "\u0304", "\u030c", "\U00020021",
         "\U00027f2e", "\ufeff", "\ud800", "\udc80", "\uf325", "?"]

byte_texts = st.lists(st.sampled_from(PIECES), max_size=40).map(b"".join)
texts = st.lists(st.sampled_from(TEXTS), max_size=40).map("".join)
handlers = st.sampled_from(["replace", "ignore", "surrogateescape", "backslashreplace"])


def cuts(data, points):
    points = sorted({p % (len(data) + 1) for p in points})
    return [data[a:b] for a, b in zip([0] + points, points + [len(data)])]


@settings(max_examples=300, deadline=None)
@given(byte_texts, st.lists(st.integers(0, 200), max_size=6), handlers)
def test_decoding_split_anywhere(data, points, errors):
    decoder = codecs.getincrementaldecoder(CODEC)(errors)
    text = "".join(decoder.decode(piece) for piece in cuts(data, points))
    assert text + decoder.decode(b"", final=True) == data.decode(CODEC, errors)


@settings(max_examples=300, deadline=None)
@given(texts, st.lists(st.integers(0, 200), max_size=6),
       st.sampled_from(["replace", "ignore", "xmlcharrefreplace", "backslashreplace"]))
def test_encoding_split_anywhere(text, points, errors):
    encoder = codecs.getincrementalencoder(CODEC)(errors)
    data = b"".join(encoder.encode(piece) for piece in cuts(text, points))
    assert data + encoder.encode("", final=True) == text.encode(CODEC, errors)


@settings(max_examples=100, deadline=None)
@given(byte_texts, st.integers(0, 200))
def test_decoder_state_moves_between_decoders(data, point):
    first, rest = cuts(data, [point])
    decoder = codecs.getincrementaldecoder(CODEC)("replace")
    head = decoder.decode(first)
    other = codecs.getincrementaldecoder(CODEC)("replace")
    other.setstate(decoder.getstate())
    assert head + other.decode(rest, final=True) == data.decode(CODEC, "replace")


@settings(max_examples=100, deadline=None)
@given(texts, st.integers(0, 200))
def test_encoder_state_moves_between_encoders(text, point):
    first, rest = cuts(text, [point])
    encoder = codecs.getincrementalencoder(CODEC)("replace")
    head = encoder.encode(first)
    state = encoder.getstate()
    assert isinstance(state, int)
    other = codecs.getincrementalencoder(CODEC)("replace")
    other.setstate(state)
    assert head + other.encode(rest, final=True) == text.encode(CODEC, "replace")


def test_a_letter_waits_for_its_mark():
    encoder = codecs.getincrementalencoder(CODEC)()
    assert encoder.encode("A\u00ca") == b"A"
    assert encoder.getstate() != 0
    assert encoder.encode("\u0304") == b"\x88\x62"
    assert encoder.encode("\u00ca", final=True) == b"\x88\x66"
    assert encoder.getstate() == 0


def test_a_cut_off_lead_is_an_error_at_the_end():
    decoder = codecs.getincrementaldecoder(CODEC)()
    assert decoder.decode(b"A\xa4") == "A"
    assert decoder.getstate() == (b"\xa4", 0)
    try:
        decoder.decode(b"", final=True)
    except UnicodeDecodeError as error:
        assert (error.start, error.end) == (0, 1)
    else:
        raise AssertionError("no error for the cut-off lead byte")


def test_text_io_tell_and_seek():
    data = "A\u4e00\U00020021\u00ca\u0304\n".encode(CODEC) * 50
    stream = io.TextIOWrapper(io.BytesIO(data), encoding=CODEC)
    stream.read(7)
    where = stream.tell()
    rest = stream.read()
    stream.seek(where)
    assert stream.read() == rest
    assert stream.tell() == len(data)


def test_iterdecode_and_iterencode():
    text = "\u4e00\u00ca\u0304A\U00020021" * 10
    data = text.encode(CODEC)
    one_byte_at_a_time = [data[i:i + 1] for i in range(len(data))]
    assert "".join(codecs.iterdecode(one_byte_at_a_time, CODEC)) == data.decode(CODEC)
    assert b"".join(codecs.iterencode(list(text), CODEC)) == data


def test_stream_reader_and_writer():
    text = "\u4e00\u00ca\u0304A\n" * 100
    sink = io.BytesIO()
    sink.close = lambda: None
    writer = codecs.getwriter(CODEC)(sink)
    for character in text:
        writer.write(character)
    writer.write("\u00ca")
    writer.close()
    assert sink.getvalue() == (text + "\u00ca").encode(CODEC)
    reader = codecs.getreader(CODEC)(io.BytesIO(sink.getvalue()))
    assert reader.readline() == "\u4e00\uf325A\n"
    assert reader.read() == (text + "\u00ca").encode(CODEC).decode(CODEC)[4:]


def test_stream_reader_reports_a_cut_off_end():
    reader = codecs.getreader(CODEC)(io.BytesIO(b"AB\xa4"))
    try:
        reader.read()
    except UnicodeDecodeError as error:
        assert (error.start, error.end) == (0, 1)
    else:
        raise AssertionError("no error for the cut-off lead byte")
    replacing = codecs.getreader(CODEC)(io.BytesIO(b"AB\xa4"), "replace")
    assert replacing.read() == "AB\ufffd"
