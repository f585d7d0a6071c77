# The pairs that the project ships, one line each. modules/CMakeLists.txt
# builds a module from each line (its pairing source is generated from
# modules/pairing.cpp.in) and lists it for the tests, the fuzz targets and
# the benchmark. The fields of a line:
#   <source> <target>       the codesets; the module is <source>%<target>.so
#   DESCRIPTORS <from> <to> the encoding descriptors the engine drives
#   ENCODINGS <name>...     encodings/<name>.cpp and .h, which define them
#   TABLES <name>...        the tables the encodings look up (icv_<name>)
#   COMPOSITION <name>      the composition on input of
#                           encodings/<name>_compositions.h: the table
#                           <name>_compositions, set by compose_<name>_sequences
#   FAST_PATH <name>        <name>_fast_path, in modules/<source>_to_<target>_fast_path.cpp
#   ASCII_UNIT <bytes>      how the source writes ASCII (see generic_iconv/fast_path.h)
#   FAST_TABLES <name>...   the tables linked in place of TABLES with the fast path
#   ADAPTER                 the system iconv's adapter compiles in the fast path too
icv_pair(BIG5-HKSCS2004 UCS-4LE        DESCRIPTORS big5hk_desc ucs4le_desc ENCODINGS BIG5-HKSCS2004 UCS-4 TABLES big5hk_reverse_placeholder                    FAST_PATH big5hk_to_ucs4le ASCII_UNIT 1                                  ADAPTER)
icv_pair(UCS-4LE        BIG5-HKSCS2004 DESCRIPTORS ucs4le_desc big5hk_desc ENCODINGS UCS-4 BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk FAST_PATH ucs4le_to_big5hk ASCII_UNIT 4 FAST_TABLES big5hk_reverse_dense ADAPTER)
icv_pair(BIG5-HKSCS2004 UTF-8          DESCRIPTORS big5hk_desc utf8_desc   ENCODINGS BIG5-HKSCS2004 UTF-8 TABLES big5hk_reverse_placeholder                    FAST_PATH big5hk_to_utf8 ASCII_UNIT 1                                    ADAPTER)
icv_pair(UTF-8          BIG5-HKSCS2004 DESCRIPTORS utf8_desc big5hk_desc   ENCODINGS UTF-8 BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk FAST_PATH utf8_to_big5hk ASCII_UNIT 1   FAST_TABLES big5hk_reverse_dense)
icv_pair(BIG5-HKSCS2004 UTF-16LE       DESCRIPTORS big5hk_desc utf16le_desc ENCODINGS BIG5-HKSCS2004 UTF-16LE TABLES big5hk_reverse_placeholder                 FAST_PATH big5hk_to_utf16le ASCII_UNIT 1)
icv_pair(UTF-16LE       BIG5-HKSCS2004 DESCRIPTORS utf16le_desc big5hk_desc ENCODINGS UTF-16LE BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk)
icv_pair(BIG5-HKSCS2004 UTF-16BE       DESCRIPTORS big5hk_desc utf16be_desc ENCODINGS BIG5-HKSCS2004 UTF-16BE TABLES big5hk_reverse_placeholder)
icv_pair(UTF-16BE       BIG5-HKSCS2004 DESCRIPTORS utf16be_desc big5hk_desc ENCODINGS UTF-16BE BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk)
icv_pair(BIG5-HKSCS2004 UTF-16         DESCRIPTORS big5hk_desc utf16_desc  ENCODINGS BIG5-HKSCS2004 UTF-16 TABLES big5hk_reverse_placeholder)
icv_pair(UTF-16         BIG5-HKSCS2004 DESCRIPTORS utf16_desc big5hk_desc ENCODINGS UTF-16 BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk)
icv_pair(BIG5-HKSCS2004 UTF-32BE       DESCRIPTORS big5hk_desc utf32be_desc ENCODINGS BIG5-HKSCS2004 UTF-32BE TABLES big5hk_reverse_placeholder)
icv_pair(UTF-32BE       BIG5-HKSCS2004 DESCRIPTORS utf32be_desc big5hk_desc ENCODINGS UTF-32BE BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk)
icv_pair(BIG5-HKSCS2004 UTF-32         DESCRIPTORS big5hk_desc utf32_desc  ENCODINGS BIG5-HKSCS2004 UTF-32 TABLES big5hk_reverse_placeholder)
icv_pair(UTF-32         BIG5-HKSCS2004 DESCRIPTORS utf32_desc big5hk_desc ENCODINGS UTF-32 BIG5-HKSCS2004 TABLES big5hk_reverse_full        COMPOSITION big5hk)
