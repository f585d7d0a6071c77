/*
 * Plays the input bytes as a script of calls on a module's handles and holds each answer against a
 * small model, the flag word kept beside each handle. One reader supplies both operation bytes and
 * arguments, so the order of the reads is the script format. The kept flags decide what a control
 * request must answer and which rules a conversion or flush is held to. A broken rule is thrown as
 * a violation, which unwinds the script, closing its handles, and comes back as the message.
 */
#include "tests/fuzz/lifecycle_check.h"

#include "generic_iconv/generic_iconv.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/support/checked_call.h"

#include <cerrno>
#include <vector>

namespace icv_fuzz {

namespace {

using icv_test::convert;
using icv_test::flush;
using icv_test::flush_form;
using icv_test::require;

constexpr size_t MAX_LIVE_HANDLES = 8;
// Must equal the number of enumerators in operation, since an operation byte modulo this is cast
// straight to one.
constexpr uint8_t OPERATIONS = 7;
constexpr uint32_t DROP_FLAGS = FLAG_ILLEGAL_DROP | FLAG_NON_ID_DROP;
// Preset into *arg before a get request, so that one that stores nothing shows.
constexpr int ARG_BEFORE = 0x5A5A5A5A;

// The order is part of the input format: moving an enumerator changes what existing seeds do.
enum operation : uint8_t {
    open_plain,
    open_flags,
    control,
    conversion,
    flush_room,
    flush_none,
    close_handle
};

struct live_handle {
    void *cd;
    uint32_t flags; // what conv_flags must hold
};

// What a control request must answer and leave behind.
struct control_effect {
    int result;
    bool writes_arg;
    // For a request that writes nothing this is the value passed in, so a stray write shows.
    int arg_after;
    uint32_t flags_after;
};

// Any nonzero `set` counts as on, negative values included.
uint32_t with_flags(uint32_t word, uint32_t flags, int set) {
    return set ? word | flags : word & ~flags;
}

control_effect expected_control(uint32_t flags, uint32_t request, int value) {
    switch (request) {
    case CTL_GET_FLAGS:
        return {0, true, static_cast<int>(flags), flags};
    case CTL_GET_DROP:
        return {0, true, (flags & DROP_FLAGS) != 0, flags};
    case CTL_GET_TRANSLIT:
        return {0, true, (flags & FLAG_NON_ID_TRANSLIT) != 0, flags};
    case CTL_SET_FLAGS:
        // The whole word is replaced, so bits outside the named flags must read back too.
        return {0, false, value, static_cast<uint32_t>(value)};
    case CTL_SET_DROP:
        return {0, false, value, with_flags(flags, DROP_FLAGS, value)};
    case CTL_SET_TRANSLIT:
        return {0, false, value, with_flags(flags, FLAG_NON_ID_TRANSLIT, value)};
    case CTL_GET_RESERVED_STATUS:
        return {0, true, 0, flags};
    default:
        // An unknown request must fail and leave both *arg and the flags as they were.
        return {-1, false, value, flags};
    }
}

// The reporting requests take a size_t and answer from the conversions,
// which this model does not follow; they have tests of their own. The
// script sends the number after them, which no request has, in their place.
uint32_t not_a_reporting_request(uint32_t request) {
    const bool reporting = request >= static_cast<uint32_t>(CTL_GET_ILLEGAL_LENGTH) &&
                           request <= static_cast<uint32_t>(CTL_GET_NON_ID_LENGTH);
    return reporting ? static_cast<uint32_t>(CTL_GET_NON_ID_LENGTH) + 1 : request;
}

// 0x7F gives 127, 0x80 gives 0, 0x81 gives 16 and 0xFF gives 2032: small rooms byte by byte,
// larger ones coarsely.
size_t room_from_byte(uint8_t b) {
    return b < 0x80 ? b : (b - 0x80u) * 16;
}

class script {
  public:
    script(const icv_test::module &m, const uint8_t *data, size_t size) : m_(m), in_(data, size) {}
    ~script() {
        for (const live_handle &h : live_)
            m_.close(h.cd);
    }
    // A copy would close the same handles a second time.
    script(const script &) = delete;
    script &operator=(const script &) = delete;

    void run() {
        while (!in_.empty())
            step(static_cast<operation>(in_.next() % OPERATIONS));
    }

  private:
    void step(operation op) {
        // A replaced operation does not read its own arguments. With eight live, an open with
        // flags becomes a close: the first of its four flag bytes picks the handle and the other
        // three are read as operations.
        const bool opens = op == open_plain || op == open_flags;
        if (!opens && live_.empty())
            op = open_plain;
        else if (opens && live_.size() == MAX_LIVE_HANDLES)
            op = close_handle;
        switch (op) {
        case open_plain:
            add(m_.open(nullptr), 0);
            break;
        case open_flags: {
            const uint32_t flags = in_.next_u32();
            add(m_.open_attr(static_cast<int>(flags), nullptr), flags);
            break;
        }
        case control:
            request(chosen());
            break;
        case conversion: {
            live_handle &h = chosen();
            // Read in a statement of its own: the evaluation order of call arguments is
            // unspecified, and the room byte comes after the input.
            const std::string input = in_.take(in_.next());
            convert(m_, h.cd, input, room_from_byte(in_.next()),
                    icv_test::big5hk_ucs4le_rules(h.flags));
            break;
        }
        case flush_room: {
            live_handle &h = chosen();
            const size_t room = room_from_byte(in_.next());
            const flush_form form = in_.next() % 2 ? flush_form::null_input_with_room
                                                   : flush_form::null_inbuf_with_room;
            flush(m_, h.cd, form, room, icv_test::big5hk_ucs4le_rules(h.flags));
            break;
        }
        case flush_none: {
            live_handle &h = chosen();
            const flush_form form =
                in_.next() % 2 ? flush_form::null_output_pointer : flush_form::null_outbuf;
            flush(m_, h.cd, form, 0, icv_test::big5hk_ucs4le_rules(h.flags));
            break;
        }
        case close_handle:
            close_chosen();
            break;
        }
    }

    void add(void *cd, uint32_t flags) {
        // Checked before the handle is stored, so the destructor never closes a failed open.
        require(cd != icv_test::INVALID_HANDLE && cd != nullptr, "open failed");
        live_.push_back({cd, flags});
    }

    // Needs a live handle, which step() ensures, or the modulo divides by zero. The reference
    // lasts only until live_ next grows or shrinks.
    live_handle &chosen() { return live_[in_.next() % live_.size()]; }

    void close_chosen() {
        const size_t i = in_.next() % live_.size();
        m_.close(live_[i].cd);
        // Later handles move down one place, so the same choosing byte may then pick another
        // handle.
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void request(live_handle &h) {
        const uint8_t b = in_.next();
        // The four extra bytes are read only from 0x80 up; 0x0A, for example, is request 1.
        const uint32_t number = not_a_reporting_request(b < 0x80 ? b % 9u : in_.next_u32());
        const int value = static_cast<int>(in_.next_u32());
        const control_effect want = expected_control(h.flags, number, value);
        int arg = want.writes_arg ? ARG_BEFORE : value;
        // Cleared so that an ENOTSUP left by an earlier call cannot pass for this one's.
        errno = 0;
        const int result = m_.iconvctl(h.cd, static_cast<int>(number), &arg);
        // Saved before the strings below are built, as their allocations may change errno.
        const int error = errno;
        const std::string context = "control request " + std::to_string(number) + " with " +
                                    std::to_string(value) + " on flags " + std::to_string(h.flags) +
                                    ": ";
        require(result == want.result, context + "returned " + std::to_string(result));
        if (result != 0)
            require(error == ENOTSUP, context + "failed without ENOTSUP");
        require(arg == want.arg_after, context + "left *arg " + std::to_string(arg));
        h.flags = want.flags_after;
        // Read back after failed requests too, so a wrong change to the flags is reported at the
        // request that made it.
        int flags_now = ARG_BEFORE;
        require(m_.iconvctl(h.cd, CTL_GET_FLAGS, &flags_now) == 0 &&
                    static_cast<uint32_t>(flags_now) == h.flags,
                context + "left the flags " + std::to_string(flags_now));
    }

    const icv_test::module &m_;
    byte_reader in_;
    std::vector<live_handle> live_;
};

} // namespace

std::string check_lifecycle(const icv_test::module &m, const uint8_t *data, size_t size) {
    try {
        script s(m, data, size);
        s.run();
        return "";
    } catch (const icv_test::violation &v) {
        return v.what();
    }
}

} // namespace icv_fuzz
