// Opens, converts, flushes and closes thousands of handles of the build that
// loads a stand-in transliteration library, then makes thousands of one-shot
// string conversions. Run under valgrind (memcheck) it shows any leak or bad
// access of a handle's life; on its own it checks that every handle gives
// the same bytes and that the library is unloaded when the last handle closes.
#include "generic_iconv/generic_iconv.h"
#include "tests/concurrency/workload.h"

#include <cstdio>
#include <string>

namespace {

constexpr int HANDLES = 3000;
constexpr int STRING_CONVERSIONS = 1000;
constexpr size_t TEXT_BYTES = 300;

const uint32_t FLAG_SETS[] = {0, FLAG_ILLEGAL_SUBST, FLAG_ILLEGAL_TO_HEX,
                              FLAG_ILLEGAL_FROM_HEX | FLAG_ILLEGAL_DROP};

// One handle's life: a control request, the conversion in chunks (which
// ends with a flush with output), a flush without output, the close.
icv_workload::conversion_result one_handle(const icv_test::module &m, uint32_t flags,
                                           const std::string &text) {
    void *cd = m.open_attr(static_cast<int>(flags), nullptr);
    if (cd == icv_test::INVALID_HANDLE)
        return {"", 0, 0, "open failed"};
    int drop = 0;
    m.iconvctl(cd, CTL_GET_DROP, &drop);
    icv_workload::conversion_result r = icv_workload::convert_in_chunks(m, cd, text, 37, 64, flags);
    m.iconv(cd, nullptr, nullptr, nullptr, nullptr);
    m.close(cd);
    return r;
}

int churn() {
    const icv_test::module m(ICV_TRANSLIT_MODULE_PATH);
    const std::string text = icv_workload::mixed_text(TEXT_BYTES, 7);
    constexpr size_t SETS = std::size(FLAG_SETS);
    icv_workload::conversion_result first[SETS];
    for (size_t s = 0; s < SETS; ++s) {
        first[s] = one_handle(m, FLAG_SETS[s], text);
        if (!first[s].broken_rule.empty()) {
            fprintf(stderr, "flags %u: %s\n", FLAG_SETS[s], first[s].broken_rule.c_str());
            return 1;
        }
    }
    for (int i = 0; i < HANDLES; ++i) {
        const size_t s = static_cast<size_t>(i) % SETS;
        if (!(one_handle(m, FLAG_SETS[s], text) == first[s])) {
            fprintf(stderr, "handle %d (flags %u) converted differently\n", i, FLAG_SETS[s]);
            return 1;
        }
    }
    const icv_workload::conversion_result string_first =
        icv_workload::convert_string(m, text, FLAG_SKIP_NUL | FLAG_ILLEGAL_SUBST);
    if (!string_first.broken_rule.empty()) {
        fprintf(stderr, "string conversion: %s\n", string_first.broken_rule.c_str());
        return 1;
    }
    for (int i = 0; i < STRING_CONVERSIONS; ++i) {
        if (!(icv_workload::convert_string(m, text, FLAG_SKIP_NUL | FLAG_ILLEGAL_SUBST) ==
              string_first)) {
            fprintf(stderr, "string conversion %d converted differently\n", i);
            return 1;
        }
    }
    if (icv_test::is_loaded(ICV_TRANSLIT_STANDIN_PATH)) {
        fprintf(stderr, "the transliteration library stayed loaded after every close\n");
        return 1;
    }
    return 0;
}

} // namespace

int main() {
    return churn();
}
