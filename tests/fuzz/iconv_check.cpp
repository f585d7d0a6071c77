#include "tests/fuzz/iconv_check.h"

#include "generic_iconv/generic_iconv.h"
#include "icv_pair_list.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/support/checked_call.h"
#include "tests/support/module_loader.h"
#include "tests/support/streaming.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace icv_fuzz {

namespace {

using icv_test::call_result;
using icv_test::call_rules;
using icv_test::FAILED;
using icv_test::flush_form;
using icv_test::require;

constexpr const char *ADAPTER = "BIG5-HKSCS2004";

// The codesets on the other side: the one step into UTF-8, a next step
// that the C library builds in (UCS-4LE) or loads from a module of its own,
// and targets that cannot hold every character (UCS-2, the C library's
// BIG5-HKSCS).
struct other_codeset {
    const char *name;
    size_t unit_bytes;
    // What the C library writes first into the codeset, and again after
    // each flush or reset: in the first call that has room for it, even one
    // that then fails with E2BIG.
    std::string_view byte_order_mark;
};
constexpr other_codeset OTHER_CODESETS[] = {
    {"UTF-8", 1, ""},
    {"UCS-4LE", 4, ""},
    {"UTF-16LE", 2, ""},
    {"UTF-16", 2, std::string_view("\xFF\xFE", 2)},
    {"UTF-32", 4, std::string_view("\xFF\xFE\0\0", 4)},
    {"UCS-2", 2, ""},
    {"GB18030", 1, ""},
    {"BIG5-HKSCS", 1, ""},
};
constexpr const char *SUFFIXES[] = {"", "//IGNORE", "//TRANSLIT", "//TRANSLIT//IGNORE"};

constexpr size_t MAX_STEPS = 17;
// No character, however transliterated, needs more room than this.
constexpr size_t ROOM_FOR_ANY_CHARACTER = 256;

size_t ample_room(size_t input_bytes) {
    return 16 * input_bytes + ROOM_FOR_ANY_CHARACTER;
}

const icv_test::iconv_entry C_LIBRARY_ICONV = [](void *cd, char **inbuf, size_t *inbytesleft,
                                                 char **outbuf, size_t *outbytesleft) {
    return iconv(static_cast<iconv_t>(cd), inbuf, inbytesleft, outbuf, outbytesleft);
};

class descriptor {
  public:
    descriptor(const std::string &to, const std::string &from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {
        require(cd_ != reinterpret_cast<iconv_t>(-1),
                "iconv_open(\"" + to + "\", \"" + from +
                    "\") failed: is GCONV_PATH the adapter's?");
    }
    ~descriptor() { iconv_close(cd_); }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    void *get() const { return cd_; }

  private:
    iconv_t cd_;
};

struct step {
    size_t window; // 0: all that is left
    size_t room;
    int op; // 0 none, 1 flush with room, 2 reset
    flush_form form;
};

struct conversion_case {
    bool into_big5hk;
    other_codeset other;
    std::string suffix;
    std::vector<step> steps;
    std::string text;

    bool ignores() const { return suffix.find("//IGNORE") != std::string::npos; }
    std::string to() const { return (into_big5hk ? ADAPTER : other.name) + suffix; }
    std::string from() const { return into_big5hk ? other.name : ADAPTER; }
};

flush_form form_of(int op, unsigned variant) {
    if (op == 1)
        return variant % 2 == 0 ? flush_form::null_inbuf_with_room
                                : flush_form::null_input_with_room;
    constexpr flush_form RESETS[] = {flush_form::null_outbuf, flush_form::null_outbuf_with_count,
                                     flush_form::null_output_pointer};
    return RESETS[variant % 3];
}

conversion_case read_case(const uint8_t *data, size_t size) {
    byte_reader r(data, size);
    conversion_case c;
    const uint8_t choice = r.next();
    c.into_big5hk = (choice & 1) != 0;
    c.other = OTHER_CODESETS[(choice >> 1) & 7];
    c.suffix = SUFFIXES[(choice >> 4) & 3];
    const size_t steps = r.next() % MAX_STEPS;
    for (size_t i = 0; i < steps; ++i) {
        step s;
        s.window = r.next();
        s.room = r.next();
        const uint8_t op = r.next();
        s.op = (op & 3) == 3 ? 0 : op & 3;
        s.form = form_of(s.op, (op >> 2) & 3);
        if (op & 0x10)
            s.room *= 16;
        if (op & 0x20)
            s.window *= 16;
        c.steps.push_back(s);
    }
    c.text = r.rest();
    return c;
}

// A flush or reset that followed a call which took all its window.
struct boundary {
    size_t at;
    step made;
};

struct outcome {
    std::string output;
    size_t stop_offset = 0;
    int error = 0; // 0, or EINVAL or EILSEQ where the stream stopped
    std::vector<boundary> boundaries;
};

std::string describe(const outcome &o) {
    return "{stop " + std::to_string(o.stop_offset) + ", errno " + std::to_string(o.error) + ", " +
           std::to_string(o.output.size()) + " bytes: " + icv_test::hex_bytes(o.output) + "}";
}

// How one run sizes its calls and where it flushes.
class plan {
  public:
    virtual ~plan() = default;
    // The step for the call at `pos`.
    virtual step next(size_t pos) = 0;
};

// Cycles through the case's steps; one call for all with none.
class chunked_plan : public plan {
  public:
    chunked_plan(const std::vector<step> &steps, size_t text_bytes)
        : steps_(steps), ample_(ample_room(text_bytes)) {}
    step next(size_t) override {
        if (steps_.empty())
            return {0, ample_, 0, flush_form::null_inbuf_with_room};
        return steps_[k_++ % steps_.size()];
    }

  private:
    const std::vector<step> &steps_;
    size_t ample_;
    size_t k_ = 0;
};

// Everything up to the next boundary of another run in one call with ample
// room, then that boundary's flush or reset.
class one_call_plan : public plan {
  public:
    one_call_plan(const std::vector<boundary> &boundaries, size_t text_bytes)
        : boundaries_(boundaries), ample_(ample_room(text_bytes)) {}
    step next(size_t pos) override {
        const auto b = std::find_if(boundaries_.begin(), boundaries_.end(),
                                    [pos](const boundary &b) { return b.at > pos; });
        if (b == boundaries_.end())
            return {0, ample_, 0, flush_form::null_inbuf_with_room};
        return {b->at - pos, ample_, b->made.op, b->made.form};
    }

  private:
    const std::vector<boundary> &boundaries_;
    size_t ample_;
};

// Flushes with the step's room until what the descriptor holds fits,
// giving more room after each failure.
void flush_until_written(void *cd, const step &s, const call_rules &rules, std::string &output) {
    size_t room = s.room;
    for (;;) {
        const call_result f = icv_test::flush(C_LIBRARY_ICONV, cd, s.form, room, rules);
        output += f.output;
        if (f.result != FAILED)
            return;
        require(room < ROOM_FOR_ANY_CHARACTER, "a flush with room for any character failed");
        room = std::max(room + 1, room * 2);
    }
}

// What every run of a case shares.
struct stream_setup {
    bool ignores;
    // The target holds a letter that a combining mark may follow, which a
    // reset forgets: written or not at the reset depends on whether a call
    // saw the character after it.
    bool holds_letters;
    call_rules rules;
};

outcome run(void *cd, const std::string &text, plan &p, const stream_setup &setup) {
    const call_rules &rules = setup.rules;
    outcome o;
    const size_t call_limit = 64 * text.size() + 1024;
    size_t calls = 0;
    size_t pos = 0;
    size_t least_window = 0;
    size_t least_room = 1;
    while (pos < text.size()) {
        require(++calls < call_limit, "the stream never ends");
        const step s = p.next(pos);
        const size_t asked = s.window == 0 ? text.size() - pos : s.window;
        const size_t window = std::min(text.size() - pos, std::max(asked, least_window));
        const size_t room = std::max(s.room, least_room);
        const call_result c = icv_test::convert(
            C_LIBRARY_ICONV, cd, std::string_view(text).substr(pos, window), room, rules);
        pos += c.consumed;
        o.output += c.output;
        // The least window and room grow after each call that made no
        // progress, until one does.
        const bool progressed = c.consumed != 0 || !c.output.empty();
        if (progressed) {
            least_window = 0;
            least_room = 1;
        }
        if (c.result == FAILED && c.error == E2BIG) {
            if (!progressed) {
                require(room < ROOM_FOR_ANY_CHARACTER,
                        "E2BIG with room for any character, and nothing converted");
                least_room = room + 1;
            }
            continue;
        }
        const size_t cut_bytes = window - c.consumed;
        if (c.result == FAILED && c.error == EINVAL) {
            if (pos + cut_bytes == text.size()) {
                o.error = EINVAL;
                break;
            }
            least_window = cut_bytes + 1;
            continue;
        }
        if (c.result == FAILED && c.error == EILSEQ) {
            if (!setup.ignores) {
                o.error = EILSEQ;
                break;
            }
            require(progressed, "//IGNORE: EILSEQ with nothing skipped: a caller that goes on "
                                "calls for ever");
            if (cut_bytes != 0)
                continue;
        }
        if (s.op == 0)
            continue;
        o.boundaries.push_back({pos, s});
        if (s.op == 1)
            flush_until_written(cd, s, rules, o.output);
        if (s.op == 2 && setup.holds_letters)
            flush_until_written(cd, {0, s.room, 1, flush_form::null_inbuf_with_room}, rules,
                                o.output);
        if (s.op == 2)
            icv_test::flush(C_LIBRARY_ICONV, cd, s.form, 0, rules);
    }
    o.stop_offset = pos;
    if (o.error == 0)
        flush_until_written(cd, {0, 1, 1, flush_form::null_inbuf_with_room}, rules, o.output);
    return o;
}

stream_setup setup_of(const conversion_case &c) {
    stream_setup setup{
        c.ignores(), c.into_big5hk || std::string_view(c.other.name) == "BIG5-HKSCS", {}};
    call_rules &rules = setup.rules;
    rules.output_unit_bytes = c.into_big5hk ? 1 : c.other.unit_bytes;
    rules.eilseq_after_skipping = c.ignores();
    rules.success_keeps_errno = true;
    return setup;
}

// The module of the same pair, where there is one, and the flags that mean
// what the case's suffix means; //TRANSLIT is the C library's own.
struct module_peer {
    const char *path;
    uint32_t flags;
};

std::optional<module_peer> module_peer_of(const conversion_case &c) {
    const icv_built_pair *pair = c.into_big5hk ? icv_find_pair(c.other.name, "BIG5-HKSCS2004")
                                               : icv_find_pair("BIG5-HKSCS2004", c.other.name);
    if (pair == nullptr)
        return std::nullopt;
    const char *path = pair->module;
    if (c.suffix == "//IGNORE")
        return module_peer{path, FLAG_ILLEGAL_DROP | FLAG_NON_ID_DROP};
    // Without a suffix a module replaces what the target lacks, where
    // iconv(3) stops; out of BIG5-HKSCS2004 the target lacks nothing.
    if (c.suffix.empty() && !c.into_big5hk)
        return module_peer{path, 0};
    return std::nullopt;
}

const icv_test::module &loaded(const std::string &path) {
    static std::map<std::string, std::unique_ptr<icv_test::module>> modules;
    std::unique_ptr<icv_test::module> &m = modules[path];
    if (m == nullptr)
        m = std::make_unique<icv_test::module>(path);
    return *m;
}

// Whether the C library reads all of the text as characters of the
// codeset that UTF-16 can hold.
bool well_formed(const std::string &text, const char *codeset) {
    descriptor cd("UTF-16LE", codeset);
    call_rules rules;
    rules.success_keeps_errno = true;
    const call_result c =
        icv_test::convert(C_LIBRARY_ICONV, cd.get(), text, ample_room(text.size()), rules);
    return c.result != FAILED;
}

void compare_with_module(const conversion_case &c, const outcome &one_call) {
    const std::optional<module_peer> peer = module_peer_of(c);
    if (!peer)
        return;
    // Into BIG5-HKSCS2004 the C library's reader skips what is ill-formed
    // before the adapter sees it: a letter and a mark on either side of it
    // are composed, where a module, which skips it itself, keeps them apart.
    if (c.into_big5hk && !well_formed(c.text, c.other.name))
        return;
    const icv_test::stream_outcome m =
        icv_test::convert_whole(loaded(peer->path), peer->flags, c.text);
    const std::string context =
        "iconv(3) from " + c.from() + " to " + c.to() + " gives " + describe(one_call) +
        ", the module stops at " + std::to_string(m.stop_offset) + " with errno " +
        std::to_string(m.error) + " and gives " + std::to_string(m.output.size()) +
        " bytes: " + icv_test::hex_bytes(m.output);
    require(one_call.output == m.output, context);
    if (c.ignores()) {
        require((one_call.error == EINVAL) == (m.error == EINVAL), context);
        if (m.error == EINVAL)
            require(one_call.stop_offset == m.stop_offset, context);
    } else {
        require(one_call.error == m.error && one_call.stop_offset == m.stop_offset, context);
    }
}

// The output without the byte-order marks of the target: after a flush or
// reset, a call that fails with E2BIG may already have written one where
// the same text in one call writes none (nothing follows it before the
// next flush or reset).
std::string without_byte_order_marks(const std::string &output, std::string_view mark) {
    std::string kept;
    for (size_t i = 0; i < output.size(); i += mark.size()) {
        const std::string_view unit = std::string_view(output).substr(i, mark.size());
        if (unit != mark)
            kept += unit;
    }
    return kept;
}

void check(const conversion_case &c) {
    const stream_setup setup = setup_of(c);
    outcome chunked;
    {
        descriptor cd(c.to(), c.from());
        chunked_plan p(c.steps, c.text.size());
        chunked = run(cd.get(), c.text, p, setup);
    }
    outcome one_call;
    {
        descriptor cd(c.to(), c.from());
        one_call_plan p(chunked.boundaries, c.text.size());
        one_call = run(cd.get(), c.text, p, setup);
    }
    const std::string_view mark = c.into_big5hk ? "" : c.other.byte_order_mark;
    const bool marks_may_differ = !mark.empty() && !chunked.boundaries.empty();
    const bool same_output = marks_may_differ ? without_byte_order_marks(chunked.output, mark) ==
                                                    without_byte_order_marks(one_call.output, mark)
                                              : chunked.output == one_call.output;
    require(same_output && chunked.stop_offset == one_call.stop_offset &&
                chunked.error == one_call.error,
            "from " + c.from() + " to " + c.to() + " in chunks: " + describe(chunked) +
                ", in one call between the same flushes: " + describe(one_call));
    if (!chunked.boundaries.empty()) {
        descriptor cd(c.to(), c.from());
        const std::vector<boundary> none;
        one_call_plan p(none, c.text.size());
        one_call = run(cd.get(), c.text, p, setup);
    }
    compare_with_module(c, one_call);
}

// The C library unloads a conversion module some releases after its last
// descriptor closed (the release of any descriptor counts), and the
// counters that guide the fuzzer would go with the instrumented adapter:
// one descriptor of the adapter stays open for the life of the process.
void keep_adapter_loaded() {
    static const iconv_t kept = iconv_open("UTF-8", ADAPTER);
    static_cast<void>(kept);
}

} // namespace

std::string check_iconv(const uint8_t *data, size_t size) {
    keep_adapter_loaded();
    try {
        check(read_case(data, size));
    } catch (const icv_test::violation &v) {
        return v.what();
    }
    return "";
}

} // namespace icv_fuzz
