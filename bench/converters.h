// The converters under measurement, behind one shape: convert a whole input
// into an output area, either in 64 KiB input chunks or in one call, and say
// how far it got.
#ifndef BENCH_CONVERTERS_H
#define BENCH_CONVERTERS_H

#include "tests/support/module_loader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <optional>
#include <span>
#include <string>
#include <unicode/ucnv.h>
#include <vector>

namespace bench {

using input_bytes = std::span<const unsigned char>;
using output_area = std::span<unsigned char>;

constexpr size_t CHUNK_BYTES = 64 * 1024;
// The chunk size that hands the whole input to one call.
constexpr size_t WHOLE_INPUT = SIZE_MAX;

// What the conversion of a whole input did.
struct conversion {
    size_t consumed_bytes = 0;
    size_t written_bytes = 0;
    int error = 0; // errno of the call that stopped it; 0 when none did
};

// A call with the shape of iconv(3) (the module's _icv_iconv, or the C
// library's iconv) and the open handle it is called with.
struct iconv_like {
    size_t (*call)(void *, char **, size_t *, char **, size_t *);
    void *handle;
    // Set for the C library asked to skip illegal input: a call that skipped
    // some converts the rest and still fails with EILSEQ.
    bool skipping_fails_call = false;
};

// Feeds the input in windows of chunk_bytes from where the last call
// stopped, so that a character cut by a window's end (EINVAL) starts the
// next window; then flushes.
conversion convert(const iconv_like &converter, input_bytes in, output_area out,
                   size_t chunk_bytes);

// What a lone character converts to in one call and its flush, if the
// converter took all of it without an error.
std::optional<std::vector<unsigned char>> lone_output(const iconv_like &converter,
                                                      input_bytes character);

// A handle of the loaded module, opened with _icv_open_attr.
class module_handle {
  public:
    module_handle(const icv_test::module &module, uint32_t flags);
    ~module_handle();
    module_handle(const module_handle &) = delete;
    module_handle &operator=(const module_handle &) = delete;

    iconv_like converter() const { return {module_.iconv, cd_}; }

  private:
    const icv_test::module &module_;
    void *cd_;
};

// A C library conversion descriptor, named as for iconv_open.
class libc_descriptor {
  public:
    libc_descriptor(const std::string &to_code, const std::string &from_code);
    ~libc_descriptor();
    libc_descriptor(const libc_descriptor &) = delete;
    libc_descriptor &operator=(const libc_descriptor &) = delete;

    iconv_like converter(bool skipping_fails_call) const {
        return {::iconv, cd_, skipping_fails_call};
    }

  private:
    iconv_t cd_;
};

// ICU's converters for the source and the target, pivoting through UTF-16.
// Illegal or unmapped input stops it.
class icu_converter {
  public:
    icu_converter(const char *source_name, const char *target_name);
    ~icu_converter();
    icu_converter(const icu_converter &) = delete;
    icu_converter &operator=(const icu_converter &) = delete;

    // A character cut by a window's end stays inside ICU's converter.
    conversion convert(input_bytes in, output_area out, size_t chunk_bytes);
    std::optional<std::vector<unsigned char>> lone_output(input_bytes character);

  private:
    UConverter *source_;
    UConverter *target_;
    std::array<UChar, 16 * 1024> pivot_;
};

} // namespace bench

#endif
