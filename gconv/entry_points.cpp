// The entry points the C library calls in a converter module: gconv_init
// and gconv_end for each step that uses the module, gconv for each call of
// such a step.
//
// One module serves every step: BIG5-HKSCS2004 -> INTERNAL and INTERNAL ->
// BIG5-HKSCS2004, and BIG5-HKSCS2004 -> UTF-8 in one step, which the C
// library takes for that pair in place of the two through INTERNAL. A step
// converts into its own buffer and hands that to the next step, unless it
// is the last one, which writes into the caller's output. When the next
// step stops early, the step's input is backed up to what matches the part
// of the buffer the next step took: the round is run again from the same
// input and state, with the output ending there. Every character's output
// is one unit that the next step takes whole or not at all, so the second
// run ends exactly there.
#include "encodings/codesets.h"
#include "gconv/directions.h"
#include "gconv/locale_transliteration.h"
#include "gconv/next_step.h"
#include "gconv/rounds.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gconv.h>
#include <string_view>

#ifndef GENERIC_ICONV_TRANSLIT_PATH
#error "GENERIC_ICONV_TRANSLIT_PATH names the transliteration library"
#endif

#define GCONV_ENTRY extern "C" __attribute__((visibility("default")))

GCONV_ENTRY int gconv_init(__gconv_step *step) noexcept;
GCONV_ENTRY void gconv_end(__gconv_step *step) noexcept;
GCONV_ENTRY int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                      const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                      int do_flush, int consume_incomplete) noexcept;

namespace {

// The names of the gconv-modules file, as the C library gives them: the
// adapter's codeset by the registry's canonical name followed by "//", the
// library's own forms by theirs, UTF-8 by the name its built-in converter
// has, which every other name of UTF-8 is an alias of.
constexpr const char *INTERNAL_NAME = "INTERNAL";
constexpr const char *UTF8_NAME = "ISO-10646/UTF8/";
constexpr std::string_view CODESET_NAME_END = "//";
constexpr const char *TRANSLIT_FUNCTION_NAME = "transliterate";

struct offered_step {
    const char *from_name; // nullptr: the adapter's codeset
    const char *to_name;
    const direction *dir;
};

constexpr offered_step OFFERED_STEPS[] = {
    {nullptr, INTERNAL_NAME, &big5hk_to_internal},
    {INTERNAL_NAME, nullptr, &internal_to_big5hk},
    {nullptr, UTF8_NAME, &big5hk_to_utf8},
};

bool is_adapter_codeset(std::string_view step_name) {
    const std::string_view canonical = codeset_named(ADAPTER_CODESET)->name();
    return step_name.size() == canonical.size() + CODESET_NAME_END.size() &&
           step_name.starts_with(canonical) && step_name.ends_with(CODESET_NAME_END);
}

bool names(const char *step_name, const char *offered_name) {
    return offered_name != nullptr ? strcmp(step_name, offered_name) == 0
                                   : is_adapter_codeset(step_name);
}

const direction *direction_of(const __gconv_step *step) {
    for (const offered_step &offered : OFFERED_STEPS) {
        if (names(step->__from_name, offered.from_name) && names(step->__to_name, offered.to_name))
            return offered.dir;
    }
    return nullptr;
}

// Loaded once per step, for the step whose source is the internal form.
// The library is optional: its absence is no error. The step transliterates
// with the library first and the current locale's table after it.
void load_transliteration(step_record *record) {
    const int saved_errno = errno;
    record->translit_library = dlopen(GENERIC_ICONV_TRANSLIT_PATH, RTLD_LAZY);
    translit_function library = nullptr;
    if (record->translit_library != nullptr)
        library = reinterpret_cast<translit_function>(
            dlsym(record->translit_library, TRANSLIT_FUNCTION_NAME));
    use_transliteration_library(library);
    record->translit = transliterate_into_big5hk;
    errno = saved_errno;
}

bool is_last(const __gconv_step_data *data) {
    return (data->__flags & __GCONV_IS_LAST) != 0;
}

// The record that gconv_init published. The C library shares a chain's
// steps between threads under a lock of its own; the release and acquire
// make the record's making visible to every thread as such.
step_record *step_record_of(const __gconv_step *step) {
    return static_cast<step_record *>(__atomic_load_n(&step->__data, __ATOMIC_ACQUIRE));
}

const own_functions OWN_FUNCTIONS = {gconv, gconv_init, gconv_end};

__gconv_fct next_function_of(const __gconv_step *step) {
    return next_step_function(step, OWN_FUNCTIONS, step_record_of(step));
}

// What the next step's status says of the buffer it was handed. Some of the
// C library's steps (under //TRANSLIT) end with __GCONV_OK where they took
// all of it: that is no stop, and the round's own status, such as a
// character cut off at the end of the input, must stand.
int took_it_all(int passed, const unsigned char *taken, const unsigned char *handed_end) {
    return passed == __GCONV_OK && taken == handed_end ? __GCONV_EMPTY_INPUT : passed;
}

// Runs the round again from its start, with the output ending where the
// next step stopped taking it.
int back_up_input(const __gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                  const unsigned char *inend, const unsigned char *round_in,
                  const __mbstate_t &round_state, const unsigned char *taken_end,
                  size_t *round_irreversible) {
    *inptrp = round_in;
    *data->__statep = round_state;
    *round_irreversible = 0;
    unsigned char *out = data->__outbuf;
    convert_round(*step_record_of(step), data->__flags, data->__statep, inptrp, inend, &out,
                  const_cast<unsigned char *>(taken_end), round_irreversible);
    return out == taken_end ? __GCONV_OK : __GCONV_ILLEGAL_DESCRIPTOR;
}

// Converts into the step's own buffer and hands each buffer to the next
// step, round after round, while the buffer filling up is all that stops a
// round.
int convert_and_pass_on(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                        const unsigned char *inend, size_t *irreversible, int consume_incomplete) {
    const __gconv_fct next = next_function_of(step);
    if (next == nullptr)
        return __GCONV_ILLEGAL_DESCRIPTOR;
    for (;;) {
        const unsigned char *const round_in = *inptrp;
        const __mbstate_t round_state = *data->__statep;
        unsigned char *out = data->__outbuf;
        size_t round_irreversible = 0;
        const int status =
            convert_round(*step_record_of(step), data->__flags, data->__statep, inptrp, inend, &out,
                          data->__outbufend, &round_irreversible);
        ++data->__invocation_counter;
        if (out == data->__outbuf) {
            *irreversible += round_irreversible;
            return status;
        }
        const unsigned char *taken = data->__outbuf;
        const int status_of_next =
            next(step + 1, data + 1, &taken, out, nullptr, irreversible, 0, consume_incomplete);
        const int passed = took_it_all(status_of_next, taken, out);
        if (passed != __GCONV_EMPTY_INPUT) {
            if (taken != out) {
                const int backed = back_up_input(step, data, inptrp, inend, round_in, round_state,
                                                 taken, &round_irreversible);
                if (backed != __GCONV_OK)
                    return backed;
            }
            *irreversible += round_irreversible;
            return passed;
        }
        *irreversible += round_irreversible;
        if (status != __GCONV_FULL_OUTPUT)
            return status;
    }
}

// consume_incomplete asks a step to keep a character cut off by the end of
// its input in the state; only the C library's multibyte functions ask it,
// for a locale of this codeset, and no locale has it. Such a character is
// left in the input, as iconv(3) wants, and the request is passed on.
int convert(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
            const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
            int consume_incomplete) {
    // The caller's own output area, outside any chain (the C library's
    // single-character conversions use it).
    if (outbufstart != nullptr)
        return convert_round(*step_record_of(step), data->__flags, data->__statep, inptrp, inend,
                             outbufstart, data->__outbufend, irreversible);
    if (!is_last(data))
        return convert_and_pass_on(step, data, inptrp, inend, irreversible, consume_incomplete);
    const step_record &s = *step_record_of(step);
    // A step whose source is not the internal form is the first of its
    // chain: as the last too, it is the whole chain.
    const int status =
        s.dir->from_internal
            ? convert_round(s, data->__flags, data->__statep, inptrp, inend, &data->__outbuf,
                            data->__outbufend, irreversible)
            : convert_round_as_two_steps(s, data->__flags, data->__statep, inptrp, inend,
                                         &data->__outbuf, data->__outbufend, irreversible);
    ++data->__invocation_counter;
    return status;
}

// Hands what the flush wrote to the next step, then passes the flush on. A
// flush writes at most the one character the state word holds, which the
// next step takes or leaves whole: the state is reset only once it has
// been taken.
int flush_and_pass_on(__gconv_step *step, __gconv_step_data *data, size_t *irreversible,
                      int consume_incomplete) {
    const __gconv_fct next = next_function_of(step);
    if (next == nullptr)
        return __GCONV_ILLEGAL_DESCRIPTOR;
    __mbstate_t flushed = *data->__statep;
    unsigned char *out = data->__outbuf;
    const int status =
        flush_round(*step_record_of(step), data->__flags, &flushed, &out, data->__outbufend);
    if (status != __GCONV_OK)
        return status;
    if (out != data->__outbuf) {
        const unsigned char *taken = data->__outbuf;
        const int status_of_next =
            next(step + 1, data + 1, &taken, out, nullptr, irreversible, 0, consume_incomplete);
        const int passed = took_it_all(status_of_next, taken, out);
        if (passed != __GCONV_EMPTY_INPUT)
            return passed;
    }
    *data->__statep = flushed;
    return next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, 1, consume_incomplete);
}

// do_flush 1 writes what the state holds and resets it, as
// iconv(cd, NULL, NULL, &out, &left) asks; 2 only resets it, as
// iconv(cd, NULL, NULL, NULL, NULL) does. Both are passed on.
int flush(__gconv_step *step, __gconv_step_data *data, size_t *irreversible, int do_flush,
          int consume_incomplete) {
    if (do_flush == 1 && !is_last(data))
        return flush_and_pass_on(step, data, irreversible, consume_incomplete);
    if (do_flush == 1)
        return flush_round(*step_record_of(step), data->__flags, data->__statep, &data->__outbuf,
                           data->__outbufend);
    memset(data->__statep, 0, sizeof(*data->__statep));
    if (is_last(data))
        return __GCONV_OK;
    const __gconv_fct next = next_function_of(step);
    if (next == nullptr)
        return __GCONV_ILLEGAL_DESCRIPTOR;
    return next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush,
                consume_incomplete);
}

} // namespace

GCONV_ENTRY int gconv_init(__gconv_step *step) noexcept {
    const direction *d = direction_of(step);
    if (d == nullptr)
        return __GCONV_NOCONV;
    auto *record = static_cast<step_record *>(calloc(1, sizeof(step_record)));
    if (record == nullptr)
        return __GCONV_NOMEM;
    record->dir = d;
    if (d->from_internal)
        load_transliteration(record);
    step->__min_needed_from = d->min_needed_from;
    step->__max_needed_from = d->max_needed_from;
    step->__min_needed_to = d->min_needed_to;
    step->__max_needed_to = d->max_needed_to;
    // BIG5-HKSCS:2004 has no shift states; what the reverse step carries
    // is output it has not written yet.
    step->__stateful = 0;
    __atomic_store_n(&step->__data, record, __ATOMIC_RELEASE);
    return __GCONV_OK;
}

GCONV_ENTRY void gconv_end(__gconv_step *step) noexcept {
    auto *record = static_cast<step_record *>(step->__data);
    if (record->translit_library != nullptr) {
        const int saved_errno = errno;
        dlclose(record->translit_library);
        errno = saved_errno;
    }
    free(record);
}

// The caller's errno is left as it was: the C library sets it from the
// returned status.
GCONV_ENTRY int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                      const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                      int do_flush, int consume_incomplete) noexcept {
    const int saved_errno = errno;
    const int status = do_flush != 0 ? flush(step, data, irreversible, do_flush, consume_incomplete)
                                     : convert(step, data, inptrp, inend, outbufstart, irreversible,
                                               consume_incomplete);
    errno = saved_errno;
    return status;
}
