// The stand-in transliteration library that the tests build: one library
// that plays every part a test needs, chosen by the character it is asked
// about. Each character is a TEST-DBCS two-byte code of the same number.
#ifndef TESTS_ENGINE_TRANSLIT_STANDIN_H
#define TESTS_ENGINE_TRANSLIT_STANDIN_H

#include <cstddef>
#include <cstdint>

namespace translit_script {

constexpr uint32_t GIVES_XY = 0xA440;               // "xy"
constexpr uint32_t HAS_NONE = 0xA441;               // returns 0
constexpr uint32_t GIVES_NOTHING = 0xA442;          // succeeds with an empty output
constexpr uint32_t GIVES_UNREPRESENTABLE = 0xA443;  // "x" and U+A4FF
constexpr uint32_t CLAIMS_HUGE_LENGTH = 0xA444;     // writes "xy", reports 1 << 20 bytes
constexpr uint32_t CLAIMS_SPLIT_CHARACTER = 0xA445; // writes "xy", reports 6 bytes

} // namespace translit_script

// What the library was last asked: the first UCS-4 value and the length in
// bytes.
extern "C" {
extern uint32_t standin_last_ucs4;
extern size_t standin_last_ucs4_len;
}

#endif
