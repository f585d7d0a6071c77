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
    flags = (_flag(_ILLEGAL, "illegal", illegal)
             | _flag(_UNCONVERTIBLE, "unconvertible", unconvertible)
             | _flag(_RESTORE_HEX, "restore_hex", restore_hex))
    return _icv.convert(data, from_code, to_code, flags)
