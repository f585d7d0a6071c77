// The check that the iconv fuzz target runs on every input and the ordinary
// build replays on its seeds: BIG5-HKSCS2004 through the C library's own
// iconv(3), as a program converts, with GCONV_PATH naming the folder of the
// adapter (and the C library's modules on either side of it).
//
// The input bytes of a case, in order (missing bytes read as 0):
//   1 byte   bit 0: the direction (0: out of BIG5-HKSCS2004 into the
//            other codeset, 1: from it into BIG5-HKSCS2004); bits 1-3: the
//            other codeset (OTHER_CODESETS in the source); bits 4-5: the
//            target's suffix (none, //IGNORE, //TRANSLIT, //TRANSLIT//IGNORE)
//   1 byte   number of chunking steps, modulo 17; 0: one call for everything
//   3 bytes  per step: input window (0: all that is left), output room, and
//            an operation byte (bits 0-1: 1 a flush with room afterwards, 2
//            a reset afterwards; bits 2-3: which form of the flush or reset;
//            bit 4: room x16, bit 5: window x16)
//   the rest the text to convert
//
// The text is converted in chunks following the steps (cycled until the
// text is used up), the flushes and resets made where a call took all its
// window (a reset after a flush where the target may hold a letter that a
// mark could follow); every call is checked on its own. Then the same text
// goes through a fresh descriptor in one call with ample room between the
// same flushes and resets, which must give the same output, stop point and
// error (the byte-order marks that UTF-16 and UTF-32 write again after a
// flush or reset aside). Where
// the suffix means what a module's flags mean (none or //IGNORE out of
// BIG5-HKSCS2004, //IGNORE into it) and the other codeset is the source or
// target of a module (UTF-8, UCS-4LE), the one call without flushes must
// also give what that module gives.
#ifndef TESTS_FUZZ_ICONV_CHECK_H
#define TESTS_FUZZ_ICONV_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace icv_fuzz {

// Runs the check; "" when every rule held, else the first rule broken.
std::string check_iconv(const uint8_t *data, size_t size);

} // namespace icv_fuzz

#endif
