// The lifecycle check that the lifecycle fuzz target runs on every input and
// the regression tests replay.
//
// The input is a script of operations on up to eight live handles. Each
// operation is a byte (modulo 7) followed by its arguments (missing bytes
// read as 0); `h` is a byte choosing one of the live handles:
//   0 open
//   1 open with flags: 4 bytes of flags, little-endian
//   2 control request: h, a request byte (below 0x80: request byte % 9;
//     otherwise 4 more bytes give any request number), 4 bytes of the int
//     that arg points to
//   3 conversion: h, a length byte, that many input bytes, a room byte
//     (below 0x80 as it is, otherwise (byte - 0x80) x 16)
//   4 flush with room: h, a room byte as above, a byte choosing the form
//   5 flush without output: h, a byte choosing the form
//   6 close: h
// With no live handle an operation that needs one opens one; with eight
// live, an open closes one. Every handle still open at the end is closed.
//
// The check keeps its own copy of each handle's flags: control requests
// must read and change exactly that, and every conversion and flush must
// keep the rules of a single call under those flags.
#ifndef TESTS_FUZZ_LIFECYCLE_CHECK_H
#define TESTS_FUZZ_LIFECYCLE_CHECK_H

#include "tests/support/module_loader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace icv_fuzz {

// Runs the script; "" when every rule held, else the first rule broken.
std::string check_lifecycle(const icv_test::module &m, const uint8_t *data, size_t size);

} // namespace icv_fuzz

#endif
