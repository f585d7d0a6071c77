// BIG5-HKSCS:2004.
//
// Bytes 00-7F are single-byte characters (ASCII); a lead byte 81-FE followed
// by a trail byte 40-7E or A1-FE is a two-byte character; 80 and FF never
// start a character. A lead before any other byte is illegal: alone when
// that byte is ASCII, which is then read as a character of its own, and
// together with it otherwise. The inc is the character's bytes read as a big-endian
// number. The reader accepts every lead/trail pair; which pairs are
// characters is the mapping table's business (big5hk_unicode_tab: the
// two-byte codes of leads 88-FE, generated from the standard mapping). The
// encoding keeps no state between characters.
#include "encodings/BIG5-HKSCS2004.h"

#include "encodings/big5hk_tables.h"
#include "encodings/big5hk_unicode_tab.h"
#include "encodings/encoding_common.h"
#include "generic_iconv/assert_with_text.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#define MSB 0x80

namespace {

bool is_lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

bool is_trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
}

int read_big5hk_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                     inc *out) {
    ASSERT_WITH_TEXT("st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0",
                     st != nullptr && inbuf != nullptr && inbytesleft != 0 && st->_errno == 0);
    int ret_len;
    if (inbuf[0] < MSB) {
        ret_len = 1;
    } else if (!is_lead(inbuf[0])) {
        st->_errno = EILSEQ;
        return 1;
    } else if (inbytesleft == 1) {
        st->_errno = EINVAL;
        return 0;
    } else if (!is_trail(inbuf[1])) {
        // An ASCII byte after a broken lead is a character of its own: a
        // policy that dropped or replaced it with the lead would make a
        // quote, a bracket or a line feed vanish from the text. Any other
        // byte goes with the lead.
        st->_errno = EILSEQ;
        return inbuf[1] < MSB ? 1 : 2;
    } else {
        ret_len = 2;
    }
    assert(ret_len);
    mb_to_inc(inbuf, static_cast<size_t>(ret_len), out);
    return ret_len;
}

int output_big5hk_char(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    unsigned char mb[4];
    size_t len = inc_to_mb(c, mb);
    if (room_bytes < len) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(out, mb, len);
    return static_cast<int>(len);
}

// Binary search of a strictly ascending table; nullptr when key is absent.
const code_pair *find_key(const code_pair *tab, size_t tab_len, uint32_t key) {
    long lo = 0;
    long hi = static_cast<long>(tab_len) - 1;
    while (lo <= hi) {
        long mid = lo + (hi - lo) / 2;
        if (key < tab[mid].key)
            hi = mid - 1;
        else if (key > tab[mid].key)
            lo = mid + 1;
        else
            return &tab[mid];
    }
    return nullptr;
}

int big5hk_to_ucs4(const unsigned char *mb, size_t len, uint32_t *ucs4) {
    ASSERT_WITH_TEXT("mb && (len == 1 && *mb < MSB) || len == 2",
                     (mb != nullptr && len == 1 && *mb < MSB) || len == 2);
    if (len == 1) {
        *ucs4 = mb[0];
        return 1;
    }
    const code_pair *entry = find_key(big5hk_unicode_tab, big5hk_unicode_tab_len,
                                      static_cast<uint32_t>(mb[0] << 8 | mb[1]));
    if (entry == nullptr)
        return 0;
    *ucs4 = entry->value;
    return 2;
}

int ucs4_to_big5hk(uint32_t ucs4, unsigned char *mb) {
    assert(mb);
    if (ucs4 < MSB) {
        mb[0] = static_cast<unsigned char>(ucs4);
        return 1;
    }
    const code_pair *entry = find_key(unicode_big5hk_tab, unicode_big5hk_tab_len, ucs4);
    if (entry == nullptr)
        return 0;
    mb[0] = static_cast<unsigned char>(entry->value >> 8);
    mb[1] = static_cast<unsigned char>(entry->value);
    return 2;
}

int big5hk_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, inc c) {
    unsigned char mb[4];
    size_t len = inc_to_mb(c, mb);
    if (big5hk_to_ucs4(mb, len, ucs4) == 0)
        return 0;
    *ucs4_len = sizeof(uint32_t);
    return 4;
}

// Converts the first UCS-4 value only.
int ucs4_to_big5hk_inc(inc *dst, const uint32_t *ucs4, size_t) {
    unsigned char mb[2];
    int len = ucs4_to_big5hk(*ucs4, mb);
    if (len == 0)
        return 0;
    mb_to_inc(mb, static_cast<size_t>(len), dst);
    return 4;
}

} // namespace

constexpr encoding_desc big5hk_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_big5hk_char,
    .read_wchar = nullptr,
    .output_char = output_big5hk_char,
    .output_wchar = nullptr,
    .output_reset = nullptr,
    .inc_to_ucs4 = big5hk_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_big5hk_inc,
};
