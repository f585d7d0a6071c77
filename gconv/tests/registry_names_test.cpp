// The names the adapter's gconv-modules file gives the C library are the
// codeset registry's: each alias line names an alias of the module's
// codeset, and each module line the codeset's canonical name.
#include "framework/icv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The codeset of a name as the file writes it: without the "//" that ends
// it, or "" for the C library's own names.
std::string codeset_of(const std::string &field) {
    return field.ends_with("//") ? field.substr(0, field.size() - 2) : "";
}

std::string canonical(const std::string &name) {
    icv_codeset info;
    return icv_codeset_info(name.c_str(), &info) == 0 ? info.name : "(unknown " + name + ")";
}

TEST(GconvNames, TheModulesFileNamesTheRegistrysCodesets) {
    std::ifstream file(GCONV_MODULES_FILE);
    ASSERT_TRUE(file.good());
    std::set<std::string> seen;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string kind, from, to;
        if (!(fields >> kind >> from >> to) || kind.starts_with("#"))
            continue;
        SCOPED_TRACE(line);
        for (const std::string &field : {from, to}) {
            const std::string codeset = codeset_of(field);
            if (codeset.empty())
                continue;
            seen.insert(canonical(codeset));
            if (kind == "module" || field == to) {
                EXPECT_EQ(canonical(codeset), codeset);
            }
        }
    }
    EXPECT_EQ(seen, std::set<std::string>{"BIG5-HKSCS2004"});
}

} // namespace
