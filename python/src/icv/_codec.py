"""The codec: the codecs module's classes around the extension's decode and
encode, which do all the converting."""

import codecs

from icv import _icv

CODEC_NAME = _icv.CODEC_NAME
_SEPARATORS = str.maketrans("", "", "-_:. ")


def _bare(name):
    return name.translate(_SEPARATORS).lower()


# The framework's names of the codeset, read without their separators, as
# the codecs module hands a search function the name lowered and with
# hyphens and spaces as underscores.
_NAMES = frozenset(_bare(name) for name in _icv.codeset_names("BIG5-HKSCS2004"))


class Codec(codecs.Codec):
    def encode(self, input, errors="strict"):
        return _icv.encode(input, errors)

    def decode(self, input, errors="strict"):
        return _icv.decode(input, errors)


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    """Holds the lead byte of a character cut off by the end of an input;
    getstate() gives it as the codecs module's (bytes, 0)."""

    _buffer_decode = staticmethod(_icv.decode)


class IncrementalEncoder(codecs.IncrementalEncoder):
    """Holds Ê or ê at the end of an input, since a combining macron or caron
    in the next makes the two one code. getstate() gives the held text as an
    integer, as the codecs module asks: its UTF-32LE bytes, read as a
    little-endian number, with a 1 byte above them."""

    def __init__(self, errors="strict"):
        super().__init__(errors)
        self._held = ""

    def encode(self, input, final=False):
        text = self._held + input
        data, consumed = _icv.encode(text, self.errors, final)
        self._held = text[consumed:]
        return data

    def reset(self):
        self._held = ""

    def getstate(self):
        if not self._held:
            return 0
        return int.from_bytes(self._held.encode("utf-32-le") + b"\x01", "little")

    def setstate(self, state):
        if state == 0:
            self._held = ""
            return
        raw = state.to_bytes((state.bit_length() + 7) // 8, "little")
        self._held = raw[:-1].decode("utf-32-le")


class StreamWriter(codecs.StreamWriter):
    """Writes through an incremental encoder, so that a letter and its mark
    written in two calls still make one code; reset() and close() write what
    it holds."""

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._encoder = IncrementalEncoder(errors)

    def write(self, object):
        self._encoder.errors = self.errors
        self.stream.write(self._encoder.encode(object))

    def reset(self):
        self._encoder.errors = self.errors
        self.stream.write(self._encoder.encode("", final=True))

    def close(self):
        self.reset()
        self.stream.close()

    def __exit__(self, type, value, tb):
        self.close()


class StreamReader(codecs.StreamReader):
    def decode(self, input, errors="strict"):
        # codecs.StreamReader.read hands over the bytes it holds and no new
        # ones only once the stream has ended: a character they leave cut
        # off is then an error, as in Python's own codecs.
        ended = len(input) <= len(self.bytebuffer)
        return _icv.decode(input, errors, ended)


def codec_info():
    return codecs.CodecInfo(
        name=CODEC_NAME,
        encode=_icv.encode,
        decode=_icv.decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )


def search(name):
    """The codec for its names; None for every other, Python's own
    "big5hkscs" among them."""
    if _bare(name) in _NAMES:
        return codec_info()
    return None
