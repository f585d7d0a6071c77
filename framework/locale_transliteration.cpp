#include "framework/locale_transliteration.h"

#include "framework/icv.h"
#include "locale_translit/locale_translit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// How the framework reads and writes the characters of a Unicode source.
struct unicode_source {
    const char *name; // the canonical name
    // The offset, from `from` on, of the first character of the n bytes at p
    // that may need a replacement (worth_asking), with its value in *c and
    // its length in *length; an offset at or past `window` when none begins
    // before it.
    size_t (*scan)(const uint64_t *ask, const locale_translit::table &t, const unsigned char *p,
                   size_t n, size_t from, size_t window, uint32_t *c, size_t *length);
    void (*encode)(uint32_t c, std::string *out);
    // How many characters the first `bytes` bytes of an encoded string hold.
    size_t (*characters_in)(const char *encoded, size_t bytes);
};

namespace {

constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
// How far ahead one scan looks for a character to replace, so that a call
// with little output room does not scan all its input each time.
constexpr size_t SCAN_WINDOW = 64 * 1024;
// The output a probe may give for one source character and a flush.
constexpr size_t PROBE_ROOM_PER_CHARACTER = 24 * 4;
constexpr size_t PROBE_ROOM_EXTRA = 64;

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

size_t decode_utf8(const unsigned char *p, size_t n, uint32_t *c) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    size_t len;
    uint32_t value;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if (!is_continuation(p[i]))
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *c = value;
    return len;
}

void encode_utf8(uint32_t c, std::string *out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | c >> 6));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | c >> 12));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | c >> 18));
        out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

size_t utf8_characters_in(const char *encoded, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes; ++i)
        n += !is_continuation(static_cast<unsigned char>(encoded[i]));
    return n;
}

constexpr size_t UCS4_BYTES = 4;
constexpr uint32_t FIRST_PLANE_END = 0x10000;
constexpr size_t FIRST_PLANE_WORDS = FIRST_PLANE_END / 64;

// Whether a character may need a replacement: the table has an entry for
// it, and for the first plane, the target was not found to represent it.
bool worth_asking(const uint64_t *ask, const locale_translit::table &t, uint32_t c) {
    if (c < FIRST_PLANE_END)
        return (ask[c / 64] >> (c % 64) & 1) != 0;
    return t.has_entry(c);
}

bool eight_ascii_bytes(const unsigned char *p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080) == 0;
}

// The length of the well-formed character at p, with its value in *c; 0
// where none begins (an ill-formed or cut-off sequence, which the module
// judges). ASCII, which no table replaces, is skipped eight bytes at a time
// where the source writes it in single bytes.
template <size_t (*Decode)(const unsigned char *, size_t, uint32_t *), bool AsciiBytes>
size_t scan_source(const uint64_t *ask, const locale_translit::table &t, const unsigned char *p,
                   size_t n, size_t from, size_t window, uint32_t *c, size_t *length) {
    size_t at = from;
    while (at < window) {
        if (AsciiBytes) {
            while (at + sizeof(uint64_t) <= window && eight_ascii_bytes(p + at))
                at += sizeof(uint64_t);
            if (at >= window)
                break;
            if (p[at] < 0x80) {
                ++at;
                continue;
            }
        }
        const size_t len = Decode(p + at, n - at, c);
        if (len == 0) {
            ++at;
            continue;
        }
        if (*c >= 0x80 && worth_asking(ask, t, *c)) {
            *length = len;
            return at;
        }
        at += len;
    }
    return at;
}

size_t decode_ucs4le(const unsigned char *p, size_t n, uint32_t *c) {
    if (n < UCS4_BYTES)
        return 0;
    *c = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return UCS4_BYTES;
}

void encode_ucs4le(uint32_t c, std::string *out) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(static_cast<char>(c >> shift & 0xFF));
}

size_t ucs4le_characters_in(const char *, size_t bytes) {
    return bytes / UCS4_BYTES;
}

const unicode_source UNICODE_SOURCES[] = {
    {"UTF-8", scan_source<decode_utf8, true>, encode_utf8, utf8_characters_in},
    {"UCS-4LE", scan_source<decode_ucs4le, false>, encode_ucs4le, ucs4le_characters_in},
};

std::string encoded(const unicode_source &source, const uint32_t *chars, size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        source.encode(chars[i], &bytes);
    return bytes;
}

int flags_of(const module_calls &calls, void *cd) {
    int flags = 0;
    calls.iconvctl(cd, ICV_CTL_GET_FLAGS, &flags);
    return flags;
}

} // namespace

locale_transliteration::locale_transliteration(const module_calls &calls,
                                               const unicode_source &source)
    : calls_(calls), source_(source) {}

locale_transliteration::~locale_transliteration() {
    if (probe_cd_ != nullptr)
        calls_.close(probe_cd_);
}

locale_transliteration *locale_transliteration::for_source(const module_calls &calls,
                                                           std::string_view canonical_source) {
    for (const unicode_source &source : UNICODE_SOURCES) {
        if (canonical_source == source.name)
            return new locale_transliteration(calls, source);
    }
    return nullptr;
}

bool locale_transliteration::applies(void *cd) const {
    const auto flags = static_cast<uint32_t>(flags_of(calls_, cd));
    return (flags & ICV_FLAG_NON_ID_TRANSLIT) != 0 &&
           (flags & (ICV_FLAG_NON_ID_DROP | ICV_FLAG_NON_ID_TO_HEX)) == 0;
}

// Converts the characters with a handle of their own, from its initial
// state, and flushes it; a probe that fails counts as non-identical.
locale_transliteration::probe_result
locale_transliteration::probe(const std::vector<uint32_t> &chars, uint32_t flags) {
    if (probe_cd_ == nullptr) {
        void *cd = calls_.open_attr(0, nullptr);
        probe_cd_ = cd == reinterpret_cast<void *>(static_cast<intptr_t>(-1)) ? nullptr : cd;
    }
    if (probe_cd_ == nullptr)
        return {1, ""};
    calls_.iconv(probe_cd_, nullptr, nullptr, nullptr, nullptr);
    int word = static_cast<int>(flags);
    calls_.iconvctl(probe_cd_, ICV_CTL_SET_FLAGS, &word);
    std::string input = encoded(source_, chars.data(), chars.size());
    std::string output(chars.size() * PROBE_ROOM_PER_CHARACTER + PROBE_ROOM_EXTRA, '\0');
    char *in = input.data();
    size_t in_left = input.size();
    char *out = output.data();
    size_t out_left = output.size();
    const size_t result = calls_.iconv(probe_cd_, &in, &in_left, &out, &out_left);
    if (result == CALL_FAILED ||
        calls_.iconv(probe_cd_, nullptr, nullptr, &out, &out_left) == CALL_FAILED)
        return {1, ""};
    output.resize(output.size() - out_left);
    return {result, output};
}

void locale_transliteration::take_current_table() {
    const locale_translit::table current = locale_translit::table::current();
    if (current == table_ && !ask_.empty())
        return;
    table_ = current;
    ask_.assign(FIRST_PLANE_WORDS, 0);
    for (uint32_t i = 0; i < table_.entries(); ++i) {
        const uint32_t c = table_.single_character(i);
        if (c != 0 && c < FIRST_PLANE_END)
            ask_[c / 64] |= uint64_t{1} << (c % 64);
    }
}

bool locale_transliteration::represented(const uint32_t *chars, size_t n, void *self) {
    auto *t = static_cast<locale_transliteration *>(self);
    return t->probe(std::vector<uint32_t>(chars, chars + n), 0).non_identical == 0;
}

// A character is replaced when the target lacks it, the module's library
// has nothing else for it, and the locale has a replacement the target
// represents.
bool locale_transliteration::replacement_for(uint32_t c, std::vector<uint32_t> *chosen,
                                             size_t *output_bytes) {
    if (!locale_replacement(c, chosen)) {
        // The module's own way with it stands while the table does.
        if (c < FIRST_PLANE_END)
            ask_[c / 64] &= ~(uint64_t{1} << (c % 64));
        return false;
    }
    *output_bytes = probe(*chosen, 0).output.size();
    return true;
}

bool locale_transliteration::locale_replacement(uint32_t c, std::vector<uint32_t> *chosen) {
    const std::vector<uint32_t> character{c};
    const probe_result plain = probe(character, 0);
    if (plain.non_identical == 0)
        return false;
    if (probe(character, ICV_FLAG_NON_ID_TRANSLIT).output != plain.output)
        return false;
    locale_translit::replacement r;
    if (!table_.choose(c, nullptr, represented, this, &r))
        return false;
    chosen->assign(r.chars, r.chars + r.count);
    return true;
}

// Writes the replacement of one character: 0, or CALL_FAILED with E2BIG
// when it does not fit. Only room for the whole of it lets it begin; a
// letter that the module held from before may still take some of that
// room, and then the rest waits for the next call on the same character.
size_t locale_transliteration::write_replacement(void *cd, const std::vector<uint32_t> &replacement,
                                                 size_t output_bytes, std::string_view character,
                                                 char **out, size_t *out_left) {
    const size_t done = pending_ == character ? pending_done_ : 0;
    if (done == 0 && *out_left < output_bytes) {
        errno = E2BIG;
        return CALL_FAILED;
    }
    std::string input = encoded(source_, replacement.data() + done, replacement.size() - done);
    char *in = input.data();
    size_t in_left = input.size();
    if (calls_.iconv(cd, &in, &in_left, out, out_left) != CALL_FAILED && in_left == 0) {
        pending_.clear();
        return 0;
    }
    const int error = errno;
    pending_.assign(character);
    pending_done_ = done + source_.characters_in(input.data(), input.size() - in_left);
    errno = error;
    return CALL_FAILED;
}

size_t locale_transliteration::convert(void *cd, char **in, size_t *in_left, char **out,
                                       size_t *out_left, size_t *counted_before) {
    // As the module's call, which clears errno when it starts on input.
    errno = 0;
    take_current_table();
    size_t total = 0;
    while (true) {
        const auto *p = reinterpret_cast<const unsigned char *>(*in);
        const size_t window = std::min(*in_left, SCAN_WINDOW);
        size_t segment = 0;
        size_t length = 0;
        std::vector<uint32_t> replacement;
        size_t output_bytes = 0;
        bool found = false;
        while (true) {
            uint32_t c = 0;
            segment = source_.scan(ask_.data(), table_, p, *in_left, segment, window, &c, &length);
            if (segment >= window)
                break;
            if (replacement_for(c, &replacement, &output_bytes)) {
                found = true;
                break;
            }
            segment += length;
        }
        if (segment > 0) {
            size_t left = segment;
            const size_t result = calls_.iconv(cd, in, &left, out, out_left);
            const int error = errno;
            const size_t consumed = segment - left;
            *in_left -= consumed;
            if (result == CALL_FAILED) {
                // A sequence cut off by the segment's end, not the
                // input's: the module reads on into what follows.
                const bool cut_by_segment = error == EINVAL && left < *in_left;
                if (!cut_by_segment || (consumed == 0 && !found)) {
                    *counted_before = total;
                    errno = error;
                    return CALL_FAILED;
                }
                if (consumed != 0)
                    continue;
                // Only the cut-off bytes lie before the character. Followed
                // by its first byte, which continues no sequence, they are
                // judged as with the whole character after them, and the
                // module stops at that byte, cut off in turn.
                size_t with_lead = left + 1;
                const size_t r = calls_.iconv(cd, in, &with_lead, out, out_left);
                const int lead_error = errno;
                const size_t judged = left + 1 - with_lead;
                *in_left -= judged;
                if (r == CALL_FAILED && !(lead_error == EINVAL && judged != 0)) {
                    *counted_before = total;
                    errno = lead_error;
                    return CALL_FAILED;
                }
                if (r != CALL_FAILED)
                    total += r;
                continue;
            }
            total += result;
        }
        if (!found) {
            if (*in_left == 0)
                return total;
            continue;
        }
        if (write_replacement(cd, replacement, output_bytes, {*in, length}, out, out_left) ==
            CALL_FAILED) {
            *counted_before = total;
            return CALL_FAILED;
        }
        *in += length;
        *in_left -= length;
        total += length;
    }
}
