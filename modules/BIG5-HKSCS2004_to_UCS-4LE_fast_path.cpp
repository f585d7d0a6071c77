// The bulk route of BIG5-HKSCS:2004 into UCS-4LE, for x86-64: the walk of
// modules/big5hk_unit_windows.h, each value one unit of four bytes.
#include "modules/BIG5-HKSCS2004_to_UCS-4LE_fast_path.h"
#include "modules/big5hk_unit_windows.h"
#include "modules/fast_path_converter.h"
#include "modules/fast_path_cursor.h"
#include "modules/fast_path_kernel.h"

namespace {

using big5hk_unit_windows::avx2_kernel;
using big5hk_unit_windows::sse2_kernel;
using fast_path::cursor;
using characters = big5hk_unit_windows::characters<big5hk_unit_windows::ucs4le_form>;

// Each kernel's converter, with its helpers inlined into it (flatten): the
// AVX2 kernel's own helpers can be inlined only into a function built for
// AVX2, which may count trailing zeros with BMI1 too.
__attribute__((flatten)) void convert_with_sse2(cursor *c, bool nul_ends_input) {
    fast_path::convert_on_local_cursor<sse2_kernel, characters>(c, nul_ends_input);
}

__attribute__((target("avx2,bmi"), flatten)) void convert_with_avx2(cursor *c,
                                                                    bool nul_ends_input) {
    fast_path::convert_on_local_cursor<avx2_kernel, characters>(c, nul_ends_input);
}

using kernel_converter = void (*)(cursor *, bool);

bool processor_runs_avx2_kernel() {
    return fast_path_has_avx2() && __builtin_cpu_supports("bmi");
}

// Chosen once, when the module is loaded.
const kernel_converter convert_with_kernel = choose_fast_path_kernel<kernel_converter>(
    {convert_with_sse2, convert_with_avx2, processor_runs_avx2_kernel});

} // namespace

void big5hk_to_ucs4le_fast_path(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    cursor c = fast_path::cursor_of_call(inbuf, inbytesleft, outbuf, outbytesleft);
    convert_with_kernel(&c, st->via_iconvstr);
    fast_path::give_back_to_call(c, inbuf, inbytesleft, outbuf, outbytesleft);
}
