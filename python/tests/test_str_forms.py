"""Encoding reads a str in its own form (one, two or four bytes a character):
each form converts as its characters one by one do, and every character the
target lacks, a lone surrogate among them, reaches the handler by itself at
its own position, wherever it stands against the blocks of the conversion
and its 64 KiB pieces."""

import codecs
import random

import pytest

from conftest import CODEC

LENGTH = 70_000
# Blocks of 16 characters, the engine's short pieces of 256, and 64 KiB of
# UCS-4 (a piece of the UCS-4 form, and where the GIL is released).
MARKED = [0, 15, 16, 17, 255, 256, 16383, 16384, 65535, 65536, LENGTH - 1]

# Without the characters of the handler's and "replace"'s replacements.
ASCII = [chr(c) for c in range(0x20, 0x7F) if chr(c) not in "<>?"]
# With a code: § ° × ÷, and Ê ê, which may begin a letter-and-mark code.
LATIN1 = ASCII + ["\xa7", "\xb0", "\xd7", "\xf7", "\xca", "\xea"]
CJK = ["\u4e00", "\u5344", "\u9f98", "\u3000", "\u2550"]
PLANE2 = ["\U0002010c", "\U0002f9d4"]

FORMS = {
    # form: (the characters, one the target lacks)
    "ascii": (ASCII, None),
    "latin-1": (LATIN1, "\xc2"),
    "two-byte": (LATIN1 + CJK, "\ud800"),
    "four-byte": (LATIN1 + CJK + PLANE2, "\U00027f2e"),
}


def reference(char, instead):
    try:
        return char.encode(CODEC)
    except UnicodeEncodeError:
        return instead


def text_of(form):
    chars, lacking = FORMS[form]
    rng = random.Random(form)
    text = [rng.choice(chars) for _ in range(LENGTH)]
    if lacking is not None:
        for at in MARKED + rng.sample(range(LENGTH), 60):
            text[at] = lacking
        for at in rng.sample(range(LENGTH - 40), 20):
            text[at:at + 1 + at % 40] = [lacking] * (1 + at % 40)
    if form == "two-byte":
        # Two lone surrogates that would make a pair: two errors.
        text[1000:1002] = ["\ud83d", "\ude00"]
    return "".join(text)


codecs.register_error("icv-test-position", lambda e: (f"<{e.start}>", e.start + 1))


@pytest.mark.parametrize("form", FORMS)
def test_each_form_encodes_as_its_characters_do(form):
    text = text_of(form)
    expected = b"".join(reference(c, f"<{at}>".encode()) for at, c in enumerate(text))
    assert text.encode(CODEC, "icv-test-position") == expected
    assert text.encode(CODEC, "ignore") == b"".join(reference(c, b"") for c in text)
    assert text.encode(CODEC, "replace") == b"".join(reference(c, b"?") for c in text)
    first = expected.find(b"<")
    if first < 0:
        assert text.encode(CODEC) == expected
        return
    with pytest.raises(UnicodeEncodeError) as caught:
        text.encode(CODEC)
    assert caught.value.start == int(expected[first + 1:expected.index(b">", first)])
