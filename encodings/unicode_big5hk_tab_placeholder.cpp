// Stands in for the reverse table in modules that never convert into
// BIG5-HKSCS: every value from U+0080 up then has no BIG5-HKSCS code.
#include "encodings/big5hk_tables.h"

extern constexpr code_pair unicode_big5hk_tab[] = {{0, 0}};
extern constexpr size_t unicode_big5hk_tab_len = 1;
