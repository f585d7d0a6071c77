"""Bytes to bytes through the modules, with their own policies."""

from icv import _icv

_ILLEGAL = {
    "stop": 0,
    "drop": _icv.FLAG_ILLEGAL_DROP,
    "subst": _icv.FLAG_ILLEGAL_SUBST,
    "hex": _icv.FLAG_ILLEGAL_TO_HEX,
}
_UNCONVERTIBLE = {
    "replace": 0,
    "drop": _icv.FLAG_NON_ID_DROP,
    "hex": _icv.FLAG_NON_ID_TO_HEX,
}
_RESTORE_HEX = {
    None: 0,
    "illegal": _icv.FLAG_ILLEGAL_FROM_HEX,
    "nonid": _icv.FLAG_NON_ID_FROM_HEX,
    "both": _icv.FLAG_ILLEGAL_FROM_HEX | _icv.FLAG_NON_ID_FROM_HEX,
}


def _flag(table, what, value):
    try:
        return table[value]
    except (KeyError, TypeError):
        choices = ", ".join(repr(key) for key in table)
        raise ValueError(f"{what} must be one of {choices}, not {value!r}") from None


def _flags(illegal, unconvertible, restore_hex):
    return (_flag(_ILLEGAL, "illegal", illegal)
            | _flag(_UNCONVERTIBLE, "unconvertible", unconvertible)
            | _flag(_RESTORE_HEX, "restore_hex", restore_hex))


def convert(data, from_code, to_code, *, illegal="stop", unconvertible="replace",
            restore_hex=None):
    """Converts bytes (or any buffer) from one codeset into another as the
    module of the pair does, and returns the bytes.

    The pair is any that the modules have: BIG5-HKSCS:2004 with UTF-8,
    UCS-4LE, UTF-16LE, UTF-16BE, UTF-16, UTF-32BE or UTF-32, either way,
    each codeset by any of the framework's names for it, matched without
    regard to case; to_code may end in //IGNORE.
    illegal says what becomes of illegal input: "stop" (raise
    UnicodeDecodeError, whose start and end are the illegal sequence),
    "drop", "subst" ("?") or "hex" ("IL--" and two hex digits per byte).
    unconvertible says what becomes of a character that BIG5-HKSCS:2004
    lacks: "replace" ("?"), "drop" or "hex" ("NI--XX").
    restore_hex turns "IL--XX" ("illegal"), "NI--XX" ("nonid") or both
    ("both") back into the bytes they spell.
    """
    return _icv.convert(data, from_code, to_code, _flags(illegal, unconvertible, restore_hex))


class Converter(_icv.Converter):
    """convert() of an input that comes in parts: one converter whose state
    carries from call to call, so that the parts, however they are cut,
    give what convert() gives for the whole, and only a part and its output
    are held at a time.

        converter = Converter("BIG5-HKSCS:2004", "UTF-8", illegal="subst")
        for part in parts:
            out.write(converter.convert(part))
        out.write(converter.convert(b"", final=True))

    The arguments are convert()'s. convert(data, final=False) returns the
    output of data; a character cut off by its end waits for the next call,
    and with final true is an error (UnicodeDecodeError, "incomplete"), and
    what the converter holds goes out, so that it starts afresh. Illegal
    input under "stop" raises UnicodeDecodeError, whose object is the
    call's input (with what the last call left at its front) and start and
    end the sequence; the converter stays before it. consumed is the count
    of input bytes converted, so after an error the offset of the sequence
    in the whole input; illegal counts the illegal sequences that the
    policy dropped, replaced or spelled, and first_illegal is the offset of
    the first (None while there is none). reset() starts afresh.
    convert_into(data, output, final=False) writes the output into the
    bytearray output instead, from its start, growing it when it is too
    small and never shrinking it, and returns how many bytes it wrote: a
    caller that passes the same bytearray each time reuses its memory.
    """

    def __init__(self, from_code, to_code, *, illegal="stop", unconvertible="replace",
                 restore_hex=None):
        super().__init__(from_code, to_code, _flags(illegal, unconvertible, restore_hex))
