/*
 * Runs iconv-shaped calls and ICU converters over a whole input and reduces both to one result:
 * bytes consumed, bytes written and the errno that stopped it. Both lone_output functions call the
 * matching convert with a single window and a stack buffer, then whole_output rejects partial
 * results. The wrapper classes own their handles, so an iconv_like taken from one is valid only
 * while that object lives.
 */
#include "bench/converters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
// Room for the output of one lone character in every converter here.
constexpr size_t SINGLE_CHARACTER_ROOM = 64;

// Whether a failed call leaves input that a further call converts.
bool conversion_goes_on(const iconv_like &converter, int error, bool cut_at_window_end,
                        bool progressed) {
    // At the end of the whole input no further bytes can complete the character, so there EINVAL
    // is a real error.
    if (error == EINVAL)
        return cut_at_window_end;
    return error == EILSEQ && converter.skipping_fails_call && progressed;
}

int errno_of(UErrorCode status) {
    switch (status) {
    case U_BUFFER_OVERFLOW_ERROR:
        return E2BIG;
    case U_TRUNCATED_CHAR_FOUND:
        return EINVAL;
    case U_INVALID_CHAR_FOUND:
    case U_ILLEGAL_CHAR_FOUND:
        return EILSEQ;
    default:
        return EIO;
    }
}

std::optional<std::vector<unsigned char>> whole_output(const conversion &c, size_t character_bytes,
                                                       const unsigned char *out) {
    // Having no error is not enough: convert also leaves its loop without one after a successful
    // call that took nothing, and only the byte count shows that.
    if (c.error != 0 || c.consumed_bytes != character_bytes)
        return std::nullopt;
    return std::vector<unsigned char>(out, out + c.written_bytes);
}

} // namespace

conversion convert(const iconv_like &converter, input_bytes in, output_area out,
                   size_t chunk_bytes) {
    char *in_pos = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()));
    char *const in_end = in_pos + in.size();
    char *out_pos = reinterpret_cast<char *>(out.data());
    size_t room = out.size();
    conversion result;
    while (in_pos != in_end) {
        const size_t rest = static_cast<size_t>(in_end - in_pos);
        // With 100000 bytes and windows of 65536, a first call that leaves one byte of a cut
        // character moves in_pos to 65535, and the second window offers the remaining 34465.
        const size_t offered = std::min(chunk_bytes, rest);
        size_t left = offered;
        errno = 0;
        const size_t r = converter.call(converter.handle, &in_pos, &left, &out_pos, &room);
        const int error = r == CALL_FAILED ? errno : 0;
        const bool progressed = left < offered;
        if (error != 0 && !conversion_goes_on(converter, error, offered < rest, progressed)) {
            result.error = error;
            break;
        }
        if (!progressed)
            break;
    }
    // The null input makes iconv write out what it still holds and return to its initial state, so
    // the handle can serve the next conversion. It runs after a failure too, but must not replace
    // the error that stopped the loop.
    if (converter.call(converter.handle, nullptr, nullptr, &out_pos, &room) == CALL_FAILED &&
        result.error == 0)
        result.error = errno;
    result.consumed_bytes = static_cast<size_t>(in_pos - reinterpret_cast<const char *>(in.data()));
    result.written_bytes = static_cast<size_t>(out_pos - reinterpret_cast<char *>(out.data()));
    return result;
}

std::optional<std::vector<unsigned char>> lone_output(const iconv_like &converter,
                                                      input_bytes character) {
    std::array<unsigned char, SINGLE_CHARACTER_ROOM> out{};
    return whole_output(convert(converter, character, out, WHOLE_INPUT), character.size(),
                        out.data());
}

// Keeps only a reference to the module, which must outlive this handle because the destructor
// closes through it.
module_handle::module_handle(const icv_test::module &module, uint32_t flags)
    : module_(module), cd_(module.open_attr(static_cast<int>(flags), nullptr)) {
    if (cd_ == icv_test::INVALID_HANDLE)
        throw std::runtime_error("the module cannot open a handle: " +
                                 std::string(strerror(errno)));
}

module_handle::~module_handle() {
    module_.close(cd_);
}

libc_descriptor::libc_descriptor(const std::string &to_code, const std::string &from_code)
    : cd_(iconv_open(to_code.c_str(), from_code.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("the C library cannot convert " + from_code + " to " + to_code +
                                 ": " + strerror(errno));
}

libc_descriptor::~libc_descriptor() {
    iconv_close(cd_);
}

icu_converter::icu_converter(const char *source_name, const char *target_name) : pivot_{} {
    UErrorCode status = U_ZERO_ERROR;
    source_ = ucnv_open(source_name, &status);
    target_ = ucnv_open(target_name, &status);
    ucnv_setToUCallBack(source_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(target_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // ICU functions do nothing once status holds a failure, so one check covers all four calls.
    // The destructor does not run when a constructor throws, so both converters are closed here;
    // ucnv_close accepts null.
    if (U_FAILURE(status)) {
        ucnv_close(source_);
        ucnv_close(target_);
        throw std::runtime_error(std::string("ICU cannot open ") + source_name + " → " +
                                 target_name + ": " + u_errorName(status));
    }
}

icu_converter::~icu_converter() {
    ucnv_close(source_);
    ucnv_close(target_);
}

conversion icu_converter::convert(input_bytes in, output_area out, size_t chunk_bytes) {
    const char *in_pos = reinterpret_cast<const char *>(in.data());
    const char *const in_end = in_pos + in.size();
    char *out_pos = reinterpret_cast<char *>(out.data());
    char *const out_end = out_pos + out.size();
    // Both pivot pointers live outside the loop because UTF-16 units can stay in the pivot buffer
    // from one window to the next.
    UChar *pivot_source = pivot_.data();
    UChar *pivot_target = pivot_.data();
    conversion result;
    bool first = true;
    do {
        const char *window_end =
            in_pos + std::min(chunk_bytes, static_cast<size_t>(in_end - in_pos));
        UErrorCode status = U_ZERO_ERROR;
        // Reset is true only for the first window, to drop state from an earlier conversion. Flush
        // is true only for the last, where a cut character becomes an error instead of waiting for
        // more bytes. Empty input still gets one call with both set.
        ucnv_convertEx(target_, source_, &out_pos, out_end, &in_pos, window_end, pivot_.data(),
                       &pivot_source, &pivot_target, pivot_.data() + pivot_.size(), first,
                       window_end == in_end, &status);
        first = false;
        if (U_FAILURE(status)) {
            result.error = errno_of(status);
            break;
        }
    } while (in_pos != in_end);
    result.consumed_bytes = static_cast<size_t>(in_pos - reinterpret_cast<const char *>(in.data()));
    result.written_bytes = static_cast<size_t>(out_pos - reinterpret_cast<char *>(out.data()));
    return result;
}

std::optional<std::vector<unsigned char>> icu_converter::lone_output(input_bytes character) {
    std::array<unsigned char, SINGLE_CHARACTER_ROOM> out{};
    return whole_output(convert(character, out, WHOLE_INPUT), character.size(), out.data());
}

} // namespace bench
