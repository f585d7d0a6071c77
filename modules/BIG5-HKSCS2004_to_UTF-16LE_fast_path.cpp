// The bulk route of BIG5-HKSCS:2004 into UTF-16LE, for x86-64: the walk of
// modules/big5hk_unit_windows.h, each value of the BMP one unit of two
// bytes. A character of plane 2, a few in ten thousand of Hong Kong text,
// stops a window and is written on its own as a surrogate pair, so that
// the windows keep to one unit a character.
#include "modules/BIG5-HKSCS2004_to_UTF-16LE_fast_path.h"
#include "modules/big5hk_unit_windows.h"

void big5hk_to_utf16le_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
    big5hk_unit_windows::convert_call<big5hk_unit_windows::utf16le_form>(st, inbuf, inbytesleft,
                                                                         outbuf, outbytesleft);
}
