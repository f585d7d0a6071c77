#include "gconv/call_handle.h"

#include "encodings/big5hk_compositions.h"

#include <cstring>

namespace {

// The state word holds the count of carried incs and one inc: every
// sequence of the composition table is two characters long, so at most its
// first one is ever carried.
constexpr bool carries_at_most_one(const compose_item *table, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (table[i].count > 2)
            return false;
    }
    return true;
}
static_assert(carries_at_most_one(big5hk_compositions, big5hk_compositions_len));
static_assert(sizeof(__mbstate_t::__value) == sizeof(inc));

// The Unicode side of a direction keeps a record of its encoding's; the
// BIG5-HKSCS side keeps none, and may be a stopping target.
void *record_for(call_handle *h, const encoding_desc *desc) {
    if (desc == &ucs4le_desc)
        return &h->ucs4_record;
    if (desc == &utf8_desc)
        return &h->utf8_record;
    return &h->stop;
}

// init_udata puts an existing record into its initial state without
// allocating.
void attach_record(call_handle *h, const encoding_desc *desc, void **udata) {
    *udata = record_for(h, desc);
    if (desc->init_udata != nullptr)
        desc->init_udata(udata);
}

void restore_carried(generic_iconv_state *st, const __mbstate_t &state) {
    if (state.__count == 0)
        return;
    st->compose_len = 1;
    memcpy(&st->compose_buf[0], &state.__value, sizeof(inc));
}

} // namespace

void open_call_handle(call_handle *h, const direction &d, const call_policy &policy,
                      translit_function translit, const __mbstate_t &state) {
    memset(&h->st, 0, sizeof(h->st));
    h->stop.stopped_at_unrepresentable = false;
    generic_iconv_state *st = &h->st;
    st->from_enc = d.from;
    st->to_enc = policy.to;
    st->conv_flags = policy.engine_flags;
    st->translit_fn = translit;
    if (d.composition != nullptr) {
        st->compose_dir = 0;
        st->compose_tab = d.composition;
        st->compose_tab_len = d.composition_len;
        restore_carried(st, state);
    }
    attach_record(h, st->from_enc, &st->from_enc_udata);
    attach_record(h, st->to_enc, &st->to_enc_udata);
}

void save_carried(const call_handle &h, __mbstate_t *state) {
    state->__count = static_cast<int>(h.st.compose_len);
    memcpy(&state->__value, &h.st.compose_buf[0], sizeof(inc));
}
