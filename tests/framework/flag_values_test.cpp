// The framework passes behaviour flags and control requests to a module as
// they are, so each value it publishes must be the one the engine tests.
#include "framework/icv.h"
#include "generic_iconv/generic_iconv.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Pairs each constant the framework publishes with the engine constant that must have the same
// number, and compares the two. The tables FLAGS and REQUESTS hold the pairs, and each test walks
// one of them, adding the row's name to a failure so that it says which constant differs. A
// constant without a row is not compared, so a new flag or request needs one here.
struct same_value {
    const char *name;
    // Both sides are converted to one signed 64-bit type, so the comparison is of values, whatever
    // types the two headers give their constants.
    int64_t framework;
    int64_t engine;
};

const same_value FLAGS[] = {
    {"SKIP_NUL", ICV_FLAG_SKIP_NUL, FLAG_SKIP_NUL},
    {"ILLEGAL_SUBST", ICV_FLAG_ILLEGAL_SUBST, FLAG_ILLEGAL_SUBST},
    {"ILLEGAL_DROP", ICV_FLAG_ILLEGAL_DROP, FLAG_ILLEGAL_DROP},
    {"ILLEGAL_TO_HEX", ICV_FLAG_ILLEGAL_TO_HEX, FLAG_ILLEGAL_TO_HEX},
    {"ILLEGAL_FROM_HEX", ICV_FLAG_ILLEGAL_FROM_HEX, FLAG_ILLEGAL_FROM_HEX},
    {"NON_ID_DROP", ICV_FLAG_NON_ID_DROP, FLAG_NON_ID_DROP},
    {"NON_ID_TO_HEX", ICV_FLAG_NON_ID_TO_HEX, FLAG_NON_ID_TO_HEX},
    {"NON_ID_FROM_HEX", ICV_FLAG_NON_ID_FROM_HEX, FLAG_NON_ID_FROM_HEX},
    {"NON_ID_TRANSLIT", ICV_FLAG_NON_ID_TRANSLIT, FLAG_NON_ID_TRANSLIT},
};

const same_value REQUESTS[] = {
    {"GET_FLAGS", ICV_CTL_GET_FLAGS, CTL_GET_FLAGS},
    {"GET_DROP", ICV_CTL_GET_DROP, CTL_GET_DROP},
    {"GET_TRANSLIT", ICV_CTL_GET_TRANSLIT, CTL_GET_TRANSLIT},
    {"SET_FLAGS", ICV_CTL_SET_FLAGS, CTL_SET_FLAGS},
    {"SET_DROP", ICV_CTL_SET_DROP, CTL_SET_DROP},
    {"SET_TRANSLIT", ICV_CTL_SET_TRANSLIT, CTL_SET_TRANSLIT},
    {"GET_RESERVED_STATUS", ICV_CTL_GET_RESERVED_STATUS, CTL_GET_RESERVED_STATUS},
};

TEST(FrameworkValues, EveryBehaviourFlagIsTheEnginesBit) {
    // EXPECT_EQ does not end the loop, so one run names each flag that differs.
    for (const same_value &v : FLAGS)
        EXPECT_EQ(v.framework, v.engine) << "ICV_FLAG_" << v.name;
}

TEST(FrameworkValues, EveryControlRequestIsTheEnginesNumber) {
    for (const same_value &v : REQUESTS)
        EXPECT_EQ(v.framework, v.engine) << "ICV_CTL_" << v.name;
}

} // namespace
