#include "python/extension/converters.h"

#include "gconv/stopping_target.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
// How many finished converters of one pairing a thread keeps.
constexpr size_t KEPT_PER_PAIRING = 2;
// What a handle may hold at the end of an input: the incs composition and
// hex restoration keep back, at most 24 target incs of 4 bytes each for
// each of the ten.
constexpr size_t HELD_OUTPUT_MAX = 10 * 24 * 4;

void close_converter(converter *c) {
    _generic_iconv_close(&c->st);
    c->~converter();
    free(c);
}

struct converter_closer {
    void operator()(converter *c) const { close_converter(c); }
};
using owned_converter = std::unique_ptr<converter, converter_closer>;

converter *open_converter(const pairing &p) {
    void *memory = calloc(1, sizeof(converter));
    if (memory == nullptr)
        return nullptr;
    auto *c = new (memory) converter{};
    c->p = &p;
    c->st.from_enc = p.from_enc;
    c->st.to_enc = p.to_enc;
    if (p.setup != nullptr)
        p.setup(&c->st);
    if (_generic_iconv_open(&c->st) == 0) {
        close_converter(c);
        return nullptr;
    }
    if (p.stops_at_unrepresentable) {
        // The engine frees the target's record when it closes the handle.
        c->st.to_enc_udata = calloc(1, sizeof(stop_record));
        if (c->st.to_enc_udata == nullptr) {
            close_converter(c);
            return nullptr;
        }
    }
    return c;
}

// The converters a thread has finished with, by pairing: a handful of
// pairings, each found by a look along the list.
struct idle_converters {
    const pairing *p;
    std::vector<owned_converter> kept;
};
thread_local std::vector<idle_converters> idle_by_pairing;

std::vector<owned_converter> *idle_of(const pairing *p) {
    for (idle_converters &idle : idle_by_pairing) {
        if (idle.p == p)
            return &idle.kept;
    }
    return nullptr;
}

engine_call call_engine(generic_iconv_state *st, char *in, size_t in_bytes, void *out,
                        size_t room_bytes) {
    char *inp = in;
    char *outp = static_cast<char *>(out);
    size_t in_left = in_bytes;
    size_t out_left = room_bytes;
    const size_t result = in != nullptr ? _generic_iconv(st, &inp, &in_left, &outp, &out_left)
                                        : _generic_iconv(st, nullptr, nullptr, &outp, &out_left);
    const int error = result == CALL_FAILED ? errno : 0;
    return {in_bytes - in_left, room_bytes - out_left, error};
}

} // namespace

converter_lease::converter_lease(const pairing &p, uint32_t flags) : c_(nullptr) {
    std::vector<owned_converter> *idle = idle_of(&p);
    if (idle != nullptr && !idle->empty()) {
        c_ = idle->back().release();
        idle->pop_back();
    } else {
        c_ = open_converter(p);
    }
    if (c_ != nullptr)
        c_->st.conv_flags = flags;
}

converter_lease::~converter_lease() {
    if (c_ == nullptr)
        return;
    discard_held();
    c_->st.conv_flags = 0;
    // Room made first, so that a failure to grow closes the converter
    // instead of losing it.
    try {
        std::vector<owned_converter> *idle = idle_of(c_->p);
        if (idle == nullptr) {
            idle_by_pairing.reserve(idle_by_pairing.size() + 1);
            idle = &idle_by_pairing.emplace_back(idle_converters{c_->p, {}}).kept;
        }
        if (idle->size() < KEPT_PER_PAIRING) {
            idle->reserve(KEPT_PER_PAIRING);
            idle->emplace_back(c_);
            return;
        }
    } catch (const std::bad_alloc &) {
    }
    close_converter(c_);
}

engine_call converter_lease::convert(const void *in, size_t in_bytes, void *out,
                                     size_t room_bytes) {
    // The engine takes the input as char ** but never writes through it.
    return call_engine(&c_->st, static_cast<char *>(const_cast<void *>(in)), in_bytes, out,
                       room_bytes);
}

engine_call converter_lease::flush(void *out, size_t room_bytes) {
    return call_engine(&c_->st, nullptr, 0, out, room_bytes);
}

void converter_lease::discard_held() {
    unsigned char sink[HELD_OUTPUT_MAX];
    flush(sink, sizeof sink);
}

bool converter_lease::stopped_at_unrepresentable() {
    if (!c_->p->stops_at_unrepresentable)
        return false;
    auto *record = static_cast<stop_record *>(c_->st.to_enc_udata);
    const bool stopped = record->stopped_at_unrepresentable;
    record->stopped_at_unrepresentable = false;
    return stopped;
}

size_t converter_lease::held_characters() const {
    return c_->st.compose_len;
}

size_t converter_lease::illegal_length() const {
    return std::max<size_t>(c_->st.illegal_stop_len, 1);
}
