"""BIG5-HKSCS:2004 for Python, on the icv conversion modules.

Importing the package registers the codec "big5-hkscs:2004" (also
"BIG5HKSCS2004", "big5_hkscs_2004", in any case), so that bytes.decode,
str.encode, open(), io.TextIOWrapper, codecs and pandas read and write
BIG5-HKSCS:2004 as they do any other encoding. Python's own "big5hkscs"
is left as it is.

convert() converts bytes to bytes between BIG5-HKSCS:2004 and UTF-8 or
UCS-4LE with the modules' own policies for illegal input; Converter does
the same for an input that comes in parts, keeping its state between them.
"""

from icv._codec import CODEC_NAME, codec_info, search
from icv._convert import Converter, convert

__all__ = ["CODEC_NAME", "Converter", "codec_info", "convert"]

import codecs as _codecs

_codecs.register(search)
