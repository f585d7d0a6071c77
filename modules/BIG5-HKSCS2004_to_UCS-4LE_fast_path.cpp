// The bulk route of BIG5-HKSCS:2004 into UCS-4LE, for x86-64: the walk of
// modules/big5hk_unit_windows.h, each value one unit of four bytes.
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"
#include "modules/big5hk_unit_windows.h"

void big5hk_to_ucs4le_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    big5hk_unit_windows::convert_call<big5hk_unit_windows::ucs4le_form>(st, inbuf, inbytesleft,
                                                                        outbuf, outbytesleft);
}
