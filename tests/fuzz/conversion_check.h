// The conversion check that the conversion fuzz target runs on every input
// and the regression tests replay on inputs it once failed on.
//
// The input bytes of a case, in order (missing bytes read as 0):
//   2 bytes  flag selector, little-endian: bit i sets the i-th flag of
//            FLAG_CHOICES (the behaviour flags, then bits the engine ignores)
//   1 byte   output room of the one-shot string conversion; 255: ample
//   1 byte   number of chunking steps, modulo 17; 0: one call for everything
//   3 bytes  per step: input window (0: all that is left), output room, and
//            an operation byte (bit 0: flush with room afterwards, bit 1:
//            flush without output afterwards, bit 2: room x16, bit 3:
//            window x16, bits 4-5: which null arguments the flush passes)
//   the rest the text to convert
//
// The text is converted in chunks following the steps (cycled until the
// text is used up), one-shot, and with _icv_iconvstr. Every call is checked
// on its own; for flags without hex restoration (and without flushes
// between chunks that write out what composition holds or reset a source
// that keeps state) the chunked conversion must also give the one-shot's
// output and stop point, and _icv_iconvstr
// must give what string mode makes of the characters that _icv_iconv converts (where the model
// applies) and what the reference build gives.
#ifndef TESTS_FUZZ_CONVERSION_CHECK_H
#define TESTS_FUZZ_CONVERSION_CHECK_H

#include "tests/support/checked_call.h"
#include "tests/support/module_loader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace icv_fuzz {

// A module under the check: the build to check, a build of the same module
// whose one-shot results must be identical (the one without its fast path;
// may be null), what its calls keep under a handle's flags, and whether
// _icv_iconvstr is held to a model of string mode (only for BIG5-HKSCS:2004
// into UCS-4LE, whose characters the model can tell apart).
struct fuzzed_pair {
    const icv_test::module &m;
    const icv_test::module *reference;
    icv_test::rules_for_flags rules;
    bool string_mode_model;
};

// Runs the check; "" when every rule held, else the first rule broken.
std::string check_conversion(const fuzzed_pair &pair, const uint8_t *data, size_t size);

} // namespace icv_fuzz

#endif
