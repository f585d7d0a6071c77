// Converters of the package's pairings: an engine handle with the buffer
// that a conversion's UCS-4 passes through, kept for reuse.
//
// Opening a handle costs far more than converting a short string, so each
// thread keeps the converters it has finished with, a few of each pairing,
// reset, for its next conversion. A conversion leases one for its duration:
// a converter serves one conversion at a time, and one that calls back into
// Python (an error handler that converts again) leases a second.
#ifndef PYTHON_EXTENSION_CONVERTERS_H
#define PYTHON_EXTENSION_CONVERTERS_H

#include "python/extension/pairings.h"

#include <cstddef>
#include <cstdint>

// 64 KiB of UCS-4: large enough that a call's overhead vanishes beside its
// conversion, small enough to stay in the processor's second-level cache.
constexpr size_t SCRATCH_UNITS = 16384;

struct converter {
    generic_iconv_state st;
    const pairing *p;
    uint32_t scratch[SCRATCH_UNITS];
};

// What one engine call did.
struct engine_call {
    size_t consumed; // input bytes
    size_t produced; // output bytes
    int error;       // 0, or why the call ended: E2BIG, EILSEQ, EINVAL
};

class converter_lease {
  public:
    // A reset converter with the flags; check ok() before use.
    converter_lease(const pairing &p, uint32_t flags);
    ~converter_lease();
    converter_lease(const converter_lease &) = delete;
    converter_lease &operator=(const converter_lease &) = delete;

    bool ok() const { return c_ != nullptr; }
    converter *operator->() const { return c_; }
    generic_iconv_state *handle() const { return &c_->st; }

    engine_call convert(const void *in, size_t in_bytes, void *out, size_t room_bytes);
    // Writes what the handle holds (a letter waiting for its mark) and
    // resets it.
    engine_call flush(void *out, size_t room_bytes);
    // Forgets what the handle holds and resets it.
    void discard_held();
    // Whether the last call ended with E2BIG at a character that the
    // stopping target lacks, rather than at a full output.
    bool stopped_at_unrepresentable();
    // The characters composition holds back at the end of the input.
    size_t held_characters() const;
    // The bytes of the illegal sequence that the last call stopped at with
    // EILSEQ, as the engine reports it; at least one, so that a caller
    // that steps past the stop always moves on.
    size_t illegal_length() const;

  private:
    converter *c_;
};

#endif
