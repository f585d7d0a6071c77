/*
 * Builds the benchmark rows for one encoding pair. A pair_peers opens the converters up front, and
 * the add_ functions wrap each way of running them in a closure, together with the output it must
 * give and the role it plays in comparisons. Timing and checking happen later, when those closures
 * are called. Many closures hold references or views instead of copies, so the pair_peers,
 * corpora, code_survey and short_input handed in must stay alive and in place as long as the jobs.
 * Where a baseline module exists, its job must directly follow the module's matching job, since
 * twins are paired by position.
 */
#include "bench/pair_jobs.h"

#include "bench/alloc_count.h"
#include "bench/ceiling.h"
#include "bench/hex_text.h"
#include "generic_iconv/generic_iconv.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace bench {

namespace {

constexpr size_t MIB = 1024 * 1024;
// iconv reports failure as (size_t)-1. That is the same value as SIZE_MAX, which call_job::call
// must return for a failed call, so a failure passes through without translation.
constexpr size_t CALL_FAILED = static_cast<size_t>(-1);
constexpr size_t SWEEP_SAMPLE_BYTES = 16 * MIB;
// Ample for a probe, whose input is two letters around at most four illegal bytes.
constexpr size_t PROBE_ROOM = 256;
constexpr uint32_t RESTORE_HEX = FLAG_ILLEGAL_FROM_HEX | FLAG_NON_ID_FROM_HEX;
// A hex sequence after every this many lines of a document-shaped text.
constexpr size_t LINES_PER_HEX_SEQUENCE = 64;

// How a whole input is handed to a converter.
enum class feed { chunks, one_call };
// The order here is the order of the rows. chunk_size_of and label_of treat anything but chunks as
// one call, so a new feed needs its own case in both.
constexpr feed FEEDS[] = {feed::chunks, feed::one_call};

size_t chunk_size_of(feed f) {
    return f == feed::chunks ? CHUNK_BYTES : WHOLE_INPUT;
}

// The 64 KiB is written out instead of being derived from CHUNK_BYTES, so the two have to be
// changed together.
const char *label_of(feed f) {
    return f == feed::chunks ? "64 KiB chunks" : "one call";
}

// The suffix belongs on the target name, because that is where iconv_open looks for it.
std::string with_ignore(text_encoding to) {
    return std::string(libc_name(to)) + "//IGNORE";
}

// Gives a probe's result as readable text. Output written before an error is kept and the errno
// name follows it, so a converter that stops after "A" with EILSEQ shows the "A" and then " (then
// EILSEQ)".
std::string converted(const pair_peers &p, const iconv_like &converter, input_bytes text) {
    std::vector<unsigned char> out(PROBE_ROOM);
    const conversion c = convert(converter, text, out, WHOLE_INPUT);
    // Cuts the buffer to what was written; otherwise the zero bytes filling the rest of PROBE_ROOM
    // would be shown as output.
    out.resize(c.written_bytes);
    std::string shown_output = shown(p.definition.d.to, out);
    if (c.error != 0)
        shown_output += std::string(" (then ") + strerrorname_np(c.error) + ")";
    return shown_output;
}

// Each kind of illegal sequence that the dirty corpus holds in the source
// encoding.
std::vector<std::vector<unsigned char>> illegal_kinds(text_encoding from) {
    switch (from) {
    case text_encoding::big5hkscs:
        return {{0x80}, {0xFF}, {0x81, 0x0A}, {0xA4, 0x7F}, {0x81, 0x40}, {0xA3, 0xC0}};
    case text_encoding::utf8:
        return {{0x80}, {0xFF}, {0xC0, 0xAF}, {0xE4, 0xB8}, {0xF0, 0xA0, 0x80}, {0xED, 0xA0, 0x80}};
    // Among the known pairs the one source left for this case is UCS-4LE. Its entries are whole
    // four-byte units, so the "B" that follows stays aligned.
    default:
        return {{0x00, 0xD8, 0x00, 0x00}, {0xFE, 0xFF, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x80}};
    }
}

// The letters are written in the source encoding, so both neighbours of the illegal bytes are
// legal. A "B" missing from the output tells that the converter stopped, or took the letter as
// part of the illegal sequence.
std::vector<unsigned char> between_a_and_b(text_encoding from,
                                           const std::vector<unsigned char> &illegal) {
    std::vector<unsigned char> text;
    append_ascii(from, 'A', text);
    text.insert(text.end(), illegal.begin(), illegal.end());
    append_ascii(from, 'B', text);
    return text;
}

// Fills in what a row takes from the pair and the corpus. The role, the expected output, the
// allocation rule and the twin mark keep their defaults, so the caller sets them where they apply;
// a row left without an expected output is not compared.
throughput_job conversion_job(const pair_peers &p, const corpus &c, const std::string &converter,
                              const std::string &calls,
                              std::function<conversion(output_area)> run) {
    const source_text &in = c.input(p.definition.d.from);
    throughput_job job;
    job.pair = p.definition.key;
    job.corpus = c.name;
    job.converter = converter;
    job.calls = calls;
    job.input_bytes = in.bytes.size();
    job.characters = in.units;
    job.run = std::move(run);
    return job;
}

// The stop policy falls to the default and is plain "module", so the names stay short for the
// usual case and the baseline's row becomes "baseline module".
std::string policy_name(illegal_policy policy) {
    switch (policy) {
    case illegal_policy::drop:
        return "module, drop";
    case illegal_policy::substitute:
        return "module, substitute";
    case illegal_policy::hex:
        return "module, hex";
    default:
        return "module";
    }
}

// The module, and the baseline's module where there is one, with the prefix
// of their rows' names: each job of the one is followed by the same job of
// the other, so that the two run close together in every round.
std::vector<std::pair<const module_handles *, std::string>> modules_of(const pair_peers &p) {
    // The empty prefix does more than shape names: callers test it to tell the module from the
    // baseline, for the role and for twin_of_previous. The module must come first, since its job
    // is the one before the twin.
    std::vector<std::pair<const module_handles *, std::string>> modules{{&p.module, ""}};
    if (p.baseline)
        modules.emplace_back(p.baseline.get(), BASELINE_ROW);
    return modules;
}

// The loop over modules is the innermost so that twins end up adjacent. For the stop policy with a
// baseline the rows are module in chunks, baseline module in chunks, module in one call, baseline
// module in one call; moving the feed loop inside would pair a twin with the wrong job.
void add_module_jobs(std::vector<throughput_job> &jobs, const pair_peers &p, const corpus &c) {
    const input_bytes in = c.input(p.definition.d.from).bytes;
    for (illegal_policy policy : c.policies()) {
        for (feed f : FEEDS) {
            for (const auto &[handles, prefix] : modules_of(p)) {
                // The handle was opened when the pair_peers was built, so a row times conversion
                // without the cost of opening.
                const iconv_like module = handles->for_policy(policy).converter();
                throughput_job job =
                    conversion_job(p, c, prefix + policy_name(policy), label_of(f),
                                   [in, module, f](output_area out) {
                                       return convert(module, in, out, chunk_size_of(f));
                                   });
                // Stop and drop are the policies with a counterpart in the C library's rows: plain
                // iconv on clean text and //IGNORE on dirty text. Substitute and hex rows stay
                // job_role::other and so are not set against libc, nor are the baseline's.
                const bool reference =
                    policy == illegal_policy::stop || policy == illegal_policy::drop;
                job.role = reference && prefix.empty() ? job_role::module : job_role::other;
                job.expected = c.expected(p.definition.d, policy);
                job.module_calls_only = true;
                job.twin_of_previous = !prefix.empty();
                jobs.push_back(std::move(job));
            }
        }
    }
}

// Hex restoration on text that holds no hex sequence: the output of the
// module without it.
void add_restoration_jobs(std::vector<throughput_job> &jobs, const pair_peers &p, const corpus &c) {
    const input_bytes in = c.input(p.definition.d.from).bytes;
    for (feed f : FEEDS) {
        for (const auto &[handles, prefix] : modules_of(p)) {
            const iconv_like module = handles->restore.converter();
            throughput_job job =
                conversion_job(p, c, prefix + "module, restore hex", label_of(f),
                               [in, module, f](output_area out) {
                                   return convert(module, in, out, chunk_size_of(f));
                               });
            job.expected = c.expected(p.definition.d, illegal_policy::stop);
            job.module_calls_only = true;
            job.twin_of_previous = !prefix.empty();
            jobs.push_back(std::move(job));
        }
    }
}

// The module with and without hex restoration on the text with hex
// sequences among its lines, which each must give as text or as bytes.
void add_hex_text_jobs(std::vector<throughput_job> &jobs, const pair_peers &p, const corpus &c) {
    // The text is made here and belongs to no corpus, so the closures share its ownership.
    // job.expected merely points into it, which means a job's run must be kept for as long as its
    // expected output is read.
    const auto text = std::make_shared<const hex_text>(
        with_hex_sequences(c, p.definition.d, LINES_PER_HEX_SEQUENCE));
    // Two settings by two feeds give four rows, or eight with a baseline. The rows without
    // restoration show what the hex sequences cost as ordinary text, against which the cost of
    // restoring them can be read.
    for (const bool restoring : {false, true}) {
        for (feed f : FEEDS) {
            for (const auto &[handles, prefix] : modules_of(p)) {
                const iconv_like module =
                    (restoring ? handles->restore : handles->stop).converter();
                // Filled in by hand because conversion_job takes its sizes from the corpus, while
                // this input is longer by the inserted sequences.
                throughput_job job;
                job.pair = p.definition.key;
                job.corpus = c.name + " + hex";
                job.converter = prefix + (restoring ? "module, restore hex" : "module");
                job.calls = label_of(f);
                job.input_bytes = text->input.size();
                job.characters = text->characters;
                job.expected = restoring ? text->restored : text->as_text;
                job.module_calls_only = true;
                job.twin_of_previous = !prefix.empty();
                job.run = [text, module, f](output_area out) {
                    return convert(module, text->input, out, chunk_size_of(f));
                };
                jobs.push_back(std::move(job));
            }
        }
    }
}

// Adds the C library's rows for any corpus and ICU's for clean ones. None of them sets
// module_calls_only, so the ban on allocations does not apply to them.
void add_peer_jobs(std::vector<throughput_job> &jobs, pair_peers &p, const corpus &c) {
    const input_bytes in = c.input(p.definition.d.from).bytes;
    for (feed f : FEEDS) {
        const iconv_like libc = c.dirty ? p.libc_ignore.converter(true) : p.libc.converter(false);
        throughput_job job = conversion_job(
            p, c, c.dirty ? "libc iconv //IGNORE" : "libc iconv", label_of(f),
            [in, libc, f](output_area out) { return convert(libc, in, out, chunk_size_of(f)); });
        job.role = job_role::libc;
        if (c.dirty)
            job.not_compared_because = "skips illegal input its own way (see the probes)";
        else
            job.expected = c.expected(p.definition.d, illegal_policy::stop);
        jobs.push_back(std::move(job));
    }
    // ICU is timed on clean text alone, which is why its rows can be held to the stop policy's
    // output.
    if (c.dirty)
        return;
    for (feed f : FEEDS) {
        // The ICU converter is captured by reference, so moving or destroying the pair_peers would
        // leave this job dangling.
        throughput_job job = conversion_job(p, c, "ICU ibm-1375", label_of(f),
                                            [in, &icu = p.icu, f](output_area out) {
                                                return icu.convert(in, out, chunk_size_of(f));
                                            });
        job.expected = c.expected(p.definition.d, illegal_policy::stop);
        jobs.push_back(std::move(job));
    }
}

// The ceiling loops report no more than a byte count. This gives them the same result shape as a
// real converter that consumed everything without error.
conversion whole_input_written(input_bytes in, size_t written_bytes) {
    return {.consumed_bytes = in.size(), .written_bytes = written_bytes, .error = 0};
}

// The decoder loops bound a conversion into UCS-4LE only; the copy of the
// output bounds every pair.
void add_ceiling_jobs(std::vector<throughput_job> &jobs, const pair_peers &p, const corpus &c,
                      const code_survey &survey) {
    const input_bytes in = c.input(p.definition.d.from).bytes;
    const bool decodes_big5 = p.definition.d.from == text_encoding::big5hkscs &&
                              p.definition.d.to == text_encoding::ucs4le;
    if (decodes_big5 && !c.dirty) {
        const std::span<const unsigned char> expected =
            c.expected(p.definition.d, illegal_policy::stop);
        // The dense table is reached through a reference to the survey, which therefore has to
        // outlive the job.
        throughput_job dense = conversion_job(
            p, c, "ceiling: dense-table decoder", "—", [in, &survey](output_area out) {
                return whole_input_written(in,
                                           decode_with_dense_table(survey.dense_table, in, out));
            });
        dense.role = job_role::dense_table;
        dense.expected = expected;
        jobs.push_back(std::move(dense));
        // As many characters as bytes means that no character takes two bytes, so the text is pure
        // ASCII and widening gives the right output. A single two-byte character among 1000 bytes
        // makes 999 characters and rules the loop out.
        if (c.input(p.definition.d.from).units == in.size()) {
            throughput_job widen =
                conversion_job(p, c, "ceiling: ASCII widening", "—", [in](output_area out) {
                    return whole_input_written(in, widen_ascii(in, out));
                });
            widen.expected = expected;
            // One row per corpus may carry the widening role, and it goes to the faster loop the
            // processor can run. With AVX2 the plain loop is still timed, but as job_role::other.
            if (widens_with_avx2()) {
                throughput_job widen_avx2 = conversion_job(
                    p, c, "ceiling: ASCII widening, AVX2", "—", [in](output_area out) {
                        return whole_input_written(in, widen_ascii_avx2(in, out));
                    });
                widen_avx2.expected = expected;
                widen_avx2.role = job_role::widening;
                jobs.push_back(std::move(widen));
                jobs.push_back(std::move(widen_avx2));
            } else {
                widen.role = job_role::widening;
                jobs.push_back(std::move(widen));
            }
        }
    }
    // The copy is as long as the output under the corpus's first policy, so policies() must not be
    // empty. output_room takes the largest expected output over the policies, so the copy fits.
    const std::span<const unsigned char> output = c.expected(p.definition.d, c.policies().front());
    throughput_job copy =
        conversion_job(p, c, "ceiling: memcpy of the output", "—", [in, output](output_area out) {
            std::memcpy(out.data(), output.data(), output.size());
            return whole_input_written(in, output.size());
        });
    copy.not_compared_because = "a copy";
    jobs.push_back(std::move(copy));
}

// Sizes that are not whole MiB are given in KiB instead of being rounded: 2097152 gives "2 MiB"
// and 1572864 gives "1536 KiB".
std::string size_label(size_t bytes) {
    return bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB"
                            : std::to_string(bytes / 1024) + " KiB";
}

// A successful iconv returns a count of irreversible conversions, not bytes, so the length comes
// from the shrinking room: 256 before and 216 after means 40 bytes written.
size_t written_or_failed(size_t result, size_t room_before, size_t room_after) {
    return result == CALL_FAILED ? CALL_FAILED : room_before - room_after;
}

// One iconv-shaped conversion of `in` followed by its flush.
size_t convert_and_flush(const iconv_like &c, const short_input &in, output_area out) {
    // iconv's interface takes a non-const char ** for the input, although it advances the pointer
    // and does not write to the bytes. These are local copies, so the next call starts from the
    // beginning again.
    char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(in.bytes.data()));
    size_t src_left = in.bytes.size();
    char *dst = reinterpret_cast<char *>(out.data());
    size_t room = out.size();
    size_t r = c.call(c.handle, &src, &src_left, &dst, &room);
    // Null input asks for any output still held back and returns the handle to its initial state.
    // It runs even after a failed conversion, because the handle is reused by the next call in the
    // batch. Both calls lower the same room, so flushed bytes are counted, and a failure of either
    // fails the whole.
    if (c.call(c.handle, nullptr, nullptr, &dst, &room) == CALL_FAILED)
        r = CALL_FAILED;
    return written_or_failed(r, out.size(), room);
}

} // namespace

// Members are built in declaration order, so library must stay declared ahead of the handles
// opened from it. Destruction runs the other way, and the handles go before the library does.
module_handles::module_handles(const std::string &path)
    : library(path), stop(library, 0), drop(library, FLAG_ILLEGAL_DROP),
      substitute(library, FLAG_ILLEGAL_SUBST), hex(library, FLAG_ILLEGAL_TO_HEX),
      restore(library, RESTORE_HEX) {}

// The restore handle answers to no policy and is reached by name. The reference returned is valid
// as long as this object.
const module_handle &module_handles::for_policy(illegal_policy policy) const {
    switch (policy) {
    case illegal_policy::drop:
        return drop;
    case illegal_policy::substitute:
        return substitute;
    case illegal_policy::hex:
        return hex;
    default:
        return stop;
    }
}

// Mind the argument order: the libc descriptors take the target first, as iconv_open does, while
// the ICU converter takes the source first. The module is loaded unconditionally, so a pair
// without a built module must not get here; an empty baseline path simply leaves baseline null.
pair_peers::pair_peers(const pair_definition &pair)
    : definition(pair), module(pair.module_path),
      baseline(pair.baseline_module_path.empty()
                   ? nullptr
                   : std::make_unique<const module_handles>(pair.baseline_module_path)),
      libc(libc_name(pair.d.to), libc_name(pair.d.from)),
      libc_ignore(with_ignore(pair.d.to), libc_name(pair.d.from)),
      icu(icu_name(pair.d.from), icu_name(pair.d.to)) {}

uint64_t allocations_to_open_handle(const icv_test::module &module) {
    const uint64_t before = allocations_so_far();
    module_handle probe(module, 0);
    // The difference is taken while probe is still open, so whatever closing it does is not part
    // of the count.
    return allocations_so_far() - before;
}

// Runs each illegal sequence through the two converters that skip illegal input, to show where
// they differ. This explains why the libc rows on dirty text are not compared with the module's
// output.
std::vector<illegal_probe> probe_illegal_kinds(const pair_peers &p) {
    std::vector<illegal_probe> probes;
    for (const std::vector<unsigned char> &illegal : illegal_kinds(p.definition.d.from)) {
        const std::vector<unsigned char> text = between_a_and_b(p.definition.d.from, illegal);
        probes.push_back({shown(p.definition.d.from, text),
                          converted(p, p.module.drop.converter(), text),
                          converted(p, p.libc_ignore.converter(true), text)});
    }
    return probes;
}

void add_corpus_jobs(std::vector<throughput_job> &jobs, pair_peers &p, const corpus &c,
                     const code_survey &survey) {
    add_module_jobs(jobs, p, c);
    // The restore handle stops at illegal input, so on a dirty corpus it would not get through the
    // text.
    if (!c.dirty)
        add_restoration_jobs(jobs, p, c);
    add_peer_jobs(jobs, p, c);
    add_ceiling_jobs(jobs, p, c, survey);
    // The "doc-" prefix is also what makes output_room leave space for the inserted hex sequences,
    // so the two tests must agree.
    if (c.name.starts_with("doc-"))
        add_hex_text_jobs(jobs, p, c);
}

// Each prefix is converted often enough per round to make about
// SWEEP_SAMPLE_BYTES, or the whole corpus's bytes when they are fewer; the
// whole corpus is the sweep's last point, measured with the other corpora.
void add_sweep_jobs(std::vector<throughput_job> &jobs, const pair_peers &p, const corpus &mixed,
                    const std::vector<size_t> &sweep_mib) {
    const direction d = p.definition.d;
    const input_bytes whole = mixed.input(d.from).bytes;
    const std::span<const unsigned char> expected = mixed.expected(d, illegal_policy::stop);
    const size_t sample_bytes = std::min(SWEEP_SAMPLE_BYTES, whole.size());
    for (size_t mib : sweep_mib) {
        if (mib * MIB >= whole.size())
            continue;
        // The cut falls on a character boundary, so a prefix can be slightly shorter than its
        // label, which gives the nominal size.
        const text_prefix prefix = whole_character_prefix(d.from, whole, mib * MIB, SIZE_MAX);
        const input_bytes in = whole.first(prefix.bytes);
        // With a corpus of 64 MiB the sample is 16 MiB: a 1 MiB prefix runs 16 times, a 3 MiB one
        // 5 times, and a 32 MiB one, where the division gives 0, once. Sizes in sweep_mib must be
        // at least 1, since an empty prefix would make the divisor zero.
        const size_t repeats = std::max<size_t>(1, sample_bytes / prefix.bytes);
        // The limit here is the number of characters, not bytes: it finds how much of the whole
        // expected output belongs to the characters in the prefix.
        const size_t expected_bytes =
            whole_character_prefix(d.to, expected, SIZE_MAX, prefix.characters).bytes;
        // The names also steer the code below: "module" selects the role and the ban on
        // allocations. The baseline is not swept.
        const std::pair<std::string, iconv_like> converters[] = {
            {"module", p.module.stop.converter()}, {"libc iconv", p.libc.converter(false)}};
        for (const auto &[name, converter] : converters) {
            for (feed f : FEEDS) {
                throughput_job job;
                job.pair = p.definition.key;
                job.corpus = size_label(mib * MIB);
                job.converter = name;
                job.calls = label_of(f);
                job.role = name == "module" ? job_role::module : job_role::libc;
                job.sweep = true;
                job.repeats = repeats;
                job.input_bytes = prefix.bytes;
                job.characters = prefix.characters;
                job.expected = expected.first(expected_bytes);
                job.module_calls_only = name == "module";
                // Each repeat overwrites the same output and the last result is returned, so a
                // check sees the final conversion. input_bytes counts one conversion, so a
                // throughput has to multiply it by repeats.
                job.run = [in, converter, f, repeats](output_area out) {
                    conversion c;
                    for (size_t i = 0; i < repeats; ++i)
                        c = convert(converter, in, out, chunk_size_of(f));
                    return c;
                };
                jobs.push_back(std::move(job));
            }
        }
    }
}

short_input make_short_input(const code_survey &survey, direction d) {
    // Source and expected output grow together, character by character, so the expected bytes come
    // from the survey's codes and not from any converter under test.
    short_input s;
    auto add = [&s, d](character c) {
        append_character(d.from, c, s.bytes);
        append_character(d.to, c, s.expected);
        ++s.characters;
    };
    // 'w': the next of six two-byte characters spread over the agreed codes.
    const std::string pattern = "AwwBwwCwwD";
    // Counts the wide characters taken so far. The k-th, from 0, sits at (2k + 1) / 12 of the
    // table, the middle of one of six equal parts: with 1200 codes the indexes are 100, 300, 500,
    // 700, 900 and 1100. An empty table makes at() throw.
    size_t wide = 0;
    for (char k : pattern) {
        const auto ascii = static_cast<unsigned char>(k);
        if (k == 'w')
            add(survey.common.at((2 * wide++ + 1) * survey.common.size() / 12));
        else
            add({ascii, ascii});
    }
    return s;
}

// Times short calls, where opening and flushing weigh as much as converting. The closures refer to
// p and in, so both must outlive the jobs returned.
std::vector<call_job> make_call_jobs(const pair_peers &p, const short_input &in) {
    std::vector<call_job> calls;
    // These names serve both as a libc row's own name and as the peer of a module row. Sharing the
    // constants keeps the two identical, which the lookup by name depends on.
    const std::string reused_descriptor = "libc: one descriptor reused, iconv + reset";
    const std::string fresh_descriptor = "libc: iconv_open + iconv + iconv_close";
    const std::string open_and_close = "libc: iconv_open + iconv_close";
    auto add = [&](std::string name, bool module_calls_only, std::string peer,
                   std::function<size_t(output_area)> call) {
        call_job job;
        job.pair = p.definition.key;
        job.name = std::move(name);
        job.module_calls_only = module_calls_only;
        job.characters = in.characters;
        job.expected = in.expected;
        job.call = std::move(call);
        job.peer = std::move(peer);
        calls.push_back(std::move(job));
    };
    add("module: one handle reused, _icv_iconv + flush", true, reused_descriptor,
        [&p, &in](output_area out) {
            return convert_and_flush(p.module.stop.converter(), in, out);
        });
    // A handle is opened inside the call, so this row is exempt from the allocation ban and is set
    // against the libc row that also opens a descriptor each time.
    add("module: _icv_iconvstr (a handle per call)", false, fresh_descriptor,
        [&p, &in](output_area out) {
            size_t src_left = in.bytes.size();
            size_t room = out.size();
            const size_t r = p.module.library.iconvstr(
                reinterpret_cast<char *>(const_cast<unsigned char *>(in.bytes.data())), &src_left,
                reinterpret_cast<char *>(out.data()), &room, 0);
            return written_or_failed(r, out.size(), room);
        });
    add(reused_descriptor, false, "",
        [&p, &in](output_area out) { return convert_and_flush(p.libc.converter(false), in, out); });
    add(fresh_descriptor, false, "", [&p, &in](output_area out) {
        iconv_t cd = iconv_open(libc_name(p.definition.d.to), libc_name(p.definition.d.from));
        // iconv_open signals failure with (iconv_t)-1, not with null, so a null test would miss
        // it.
        if (cd == reinterpret_cast<iconv_t>(-1))
            return CALL_FAILED;
        char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(in.bytes.data()));
        size_t src_left = in.bytes.size();
        char *dst = reinterpret_cast<char *>(out.data());
        size_t room = out.size();
        const size_t r = iconv(cd, &src, &src_left, &dst, &room);
        iconv_close(cd);
        return written_or_failed(r, out.size(), room);
    });
    // A handle opened and closed again, which converts nothing.
    add("module: _icv_open + _icv_close", false, open_and_close, [&p](output_area) {
        void *cd = p.module.library.open(nullptr);
        if (cd == reinterpret_cast<void *>(-1))
            return CALL_FAILED;
        p.module.library.close(cd);
        return size_t{0};
    });
    // add gives every job the short input's output, so the job just added has it cleared here.
    // This must directly follow its add, because back() is whichever job came last.
    calls.back().expected = {};
    add(open_and_close, false, "", [&p](output_area) {
        iconv_t cd = iconv_open(libc_name(p.definition.d.to), libc_name(p.definition.d.from));
        if (cd == reinterpret_cast<iconv_t>(-1))
            return CALL_FAILED;
        iconv_close(cd);
        return size_t{0};
    });
    calls.back().expected = {};
    return calls;
}

// Starts from a bound per input byte, then allows for replacements and inserted hex text. In
// BIG5-HKSCS one ASCII byte becomes four bytes of UCS-4LE, hence 4; it becomes two of UTF-16LE,
// and a two-byte character at most four of UTF-8, hence 2. Document texts get an eighth more, so 8
// MiB becomes 9 MiB.
size_t output_room(const pair_definition &pair, const corpus &c) {
    // Output bytes per input byte that no converter exceeds on these corpora,
    // hex replacements aside: a BIG5-HKSCS byte gives at most one code point,
    // and a Unicode character at most two bytes.
    const size_t per_input_byte = pair.d.from != text_encoding::big5hkscs ? 1
                                  : pair.d.to == text_encoding::ucs4le    ? 4
                                                                          : 2;
    size_t room = c.input(pair.d.from).bytes.size() * per_input_byte;
    // Hex replacements can be longer than the bytes they stand for and break the bound above, so
    // the actual expected outputs raise it where needed.
    for (illegal_policy policy : c.policies())
        room = std::max(room, c.expected(pair.d, policy).size());
    // The hex sequences of a document-shaped text, as text.
    if (c.name.starts_with("doc-"))
        room += room / 8;
    return room;
}

} // namespace bench
