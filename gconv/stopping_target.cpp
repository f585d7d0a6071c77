#include "gconv/stopping_target.h"

#include "encodings/BIG5-HKSCS2004.h"

#include <cerrno>

namespace {

// The bytes FF FF, which are no BIG5-HKSCS character: FF never leads one.
constexpr inc UNREPRESENTABLE_MARK = 0xFFFF;
constexpr uint32_t MARK_AS_REPLACEMENT[] = {UNREPRESENTABLE_MARK};

int write_or_stop(generic_iconv_state *st, inc c, unsigned char *out, size_t room_bytes) {
    if (c == UNREPRESENTABLE_MARK) {
        static_cast<stop_record *>(st->to_enc_udata)->stopped_at_unrepresentable = true;
        st->_errno = E2BIG;
        return 0;
    }
    return big5hk_desc.output_char(st, c, out, room_bytes);
}

// big5hk_desc is constant-initialised, so this copy, made when the adapter
// is loaded, always sees it complete.
encoding_desc with_stopping_writer(const encoding_desc &target) {
    encoding_desc d = target;
    d.non_id_chars = MARK_AS_REPLACEMENT;
    d.non_id_chars_len = sizeof(MARK_AS_REPLACEMENT);
    d.output_char = write_or_stop;
    return d;
}

} // namespace

const encoding_desc big5hk_stopping_desc = with_stopping_writer(big5hk_desc);
