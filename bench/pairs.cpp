#include "bench/pairs.h"

// Each module that the build has is named by a definition; a pair whose
// module is not built is known but cannot run.
#ifndef ICV_BENCH_MODULE_BIG5_UCS4
#error "ICV_BENCH_MODULE_BIG5_UCS4 names the BIG5-HKSCS2004 to UCS-4LE module"
#endif
#ifndef ICV_BENCH_MODULE_UCS4_BIG5
#error "ICV_BENCH_MODULE_UCS4_BIG5 names the UCS-4LE to BIG5-HKSCS2004 module"
#endif
#ifndef ICV_BENCH_MODULE_BIG5_UTF8
#define ICV_BENCH_MODULE_BIG5_UTF8 ""
#endif
#ifndef ICV_BENCH_MODULE_BIG5_UTF16LE
#define ICV_BENCH_MODULE_BIG5_UTF16LE ""
#endif
#ifndef ICV_BENCH_MODULE_UTF8_BIG5
#define ICV_BENCH_MODULE_UTF8_BIG5 ""
#endif

namespace bench {

std::string pair_definition::title() const {
    return std::string(display_name(d.from)) + " to " + display_name(d.to);
}

std::string pair_definition::module_file() const {
    return std::string(module_name(d.from)) + "%" + module_name(d.to) + ".so";
}

std::vector<pair_definition> known_pairs() {
    using enum text_encoding;
    return {
        {"big5-ucs4", {big5hkscs, ucs4le}, ICV_BENCH_MODULE_BIG5_UCS4, 2.5, "doc-mixed"},
        {"big5-utf8", {big5hkscs, utf8}, ICV_BENCH_MODULE_BIG5_UTF8, 2.0, "mixed"},
        {"big5-utf16le", {big5hkscs, utf16le}, ICV_BENCH_MODULE_BIG5_UTF16LE, 2.5, "doc-mixed"},
        {"utf8-big5", {utf8, big5hkscs}, ICV_BENCH_MODULE_UTF8_BIG5, 1.5, "mixed"},
        {"ucs4-big5", {ucs4le, big5hkscs}, ICV_BENCH_MODULE_UCS4_BIG5, 1.5, "mixed"},
    };
}

} // namespace bench
