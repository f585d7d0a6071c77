// The code each value of the BIG5-HKSCS:2004 table converts back to: its only
// code, or, for the eight box-drawing values that two codes share (one of
// lead A2, one of lead F9), the F9 code, which other converters write too.
#ifndef TESTS_SUPPORT_BIG5HK_REVERSE_CODE_H
#define TESTS_SUPPORT_BIG5HK_REVERSE_CODE_H

#include "encodings/big5hk_unicode_tab.h"

#include <cstdint>
#include <map>

namespace icv_test {

constexpr uint32_t SHARED_VALUE_REVERSE_LEAD = 0xF9;

inline const std::map<uint32_t, uint32_t> &big5hk_reverse_code_of_each_value() {
    static const std::map<uint32_t, uint32_t> code_of = [] {
        std::map<uint32_t, uint32_t> codes;
        for (const code_pair &entry : big5hk_unicode_tab) {
            const auto [slot, fresh] = codes.emplace(entry.value, entry.key);
            if (!fresh && entry.key >> 8 == SHARED_VALUE_REVERSE_LEAD)
                slot->second = entry.key;
        }
        return codes;
    }();
    return code_of;
}

} // namespace icv_test

#endif
