// The stand-in for the transliteration library that the tests build: one
// library that plays every part a test needs, chosen by the character it is
// asked about (each is a TEST-DBCS two-byte code of the same number; any
// other character has no transliteration). Built with
// STANDIN_WITHOUT_TRANSLITERATE it lacks the function the engine looks up.
#ifndef TESTS_SUPPORT_TRANSLIT_STANDIN_H
#define TESTS_SUPPORT_TRANSLIT_STANDIN_H

#include <cstddef>
#include <cstdint>

namespace translit_script {

constexpr uint32_t GIVES_XY = 0xA440;               // "xy"
constexpr uint32_t HAS_NONE = 0xA441;               // returns 0
constexpr uint32_t GIVES_NOTHING = 0xA442;          // succeeds with an empty output
constexpr uint32_t GIVES_UNREPRESENTABLE = 0xA443;  // "x" and U+A4FF
constexpr uint32_t CLAIMS_HUGE_LENGTH = 0xA444;     // writes "xy", reports 1 << 20 bytes
constexpr uint32_t CLAIMS_SPLIT_CHARACTER = 0xA445; // writes "xy", reports 6 bytes
// Also in the C library's locale tables, which spell it "<<".
constexpr uint32_t LOCALES_SPELL_TOO = 0x00AB; // "x"

} // namespace translit_script

extern "C" {
// What the library was last asked: the first UCS-4 value and the length in
// bytes. The library defines them.
extern uint32_t standin_last_ucs4;
extern size_t standin_last_ucs4_len;

// How often the library was really loaded and unloaded: its constructor and
// destructor count here, so a load that a later unload hides still shows up.
// A program that wants to know defines them (translit_standin_counters.cpp)
// and exports them; the library finds them there.
extern int translit_standin_loads;
extern int translit_standin_unloads;
}

#endif
