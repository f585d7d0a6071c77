// Converts one file in 64 KiB input chunks, through a module or the C
// library's iconv, and does nothing else, for tools that count what a
// conversion costs (cachegrind, callgrind): the text from
// icv_bench --write-corpora, converted with nothing around it to count.
//
//   convert_file MODULE_PATH FILE [ROUNDS [FLAGS]]
//   convert_file libc:FROM:TO FILE [ROUNDS]
//
// FLAGS is the module handle's flags word, such as 0x2400 for hex
// restoration.
#include "bench/file_bytes.h"
#include "tests/support/module_loader.h"

#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::read_file;

constexpr size_t CHUNK_BYTES = 64 * 1024;
constexpr size_t MOST_OUTPUT_PER_INPUT_BYTE = 4;

using iconv_call = size_t (*)(void *, char **, size_t *, char **, size_t *);

// Returns the output bytes; fails where a chunk converts nothing, as at
// illegal input.
size_t convert_in_chunks(iconv_call call, void *cd, std::vector<char> &in, std::vector<char> &out) {
    char *src = in.data();
    size_t left = in.size();
    char *dst = out.data();
    size_t room = out.size();
    while (left != 0) {
        const size_t chunk = left < CHUNK_BYTES ? left : CHUNK_BYTES;
        size_t chunk_left = chunk;
        call(cd, &src, &chunk_left, &dst, &room);
        if (chunk_left == chunk)
            throw std::runtime_error("the conversion stopped at input byte " +
                                     std::to_string(in.size() - left));
        left -= chunk - chunk_left;
    }
    return out.size() - room;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: convert_file MODULE_PATH|libc:FROM:TO FILE [ROUNDS [FLAGS]]\n");
        return 2;
    }
    try {
        const std::string converter = argv[1];
        std::vector<char> in = read_file(argv[2]);
        const long rounds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
        const auto flags = static_cast<int>(argc > 4 ? std::strtoul(argv[4], nullptr, 0) : 0);
        std::vector<char> out(in.size() * MOST_OUTPUT_PER_INPUT_BYTE + 64);
        std::unique_ptr<icv_test::module> module;
        iconv_call call = nullptr;
        void *cd = nullptr;
        if (converter.rfind("libc:", 0) == 0) {
            const size_t colon = converter.find(':', 5);
            cd = iconv_open(converter.substr(colon + 1).c_str(),
                            converter.substr(5, colon - 5).c_str());
            if (cd == reinterpret_cast<iconv_t>(-1))
                throw std::runtime_error("the C library has no " + converter.substr(5));
            call = reinterpret_cast<iconv_call>(&::iconv);
        } else {
            module = std::make_unique<icv_test::module>(converter);
            cd = module->open_attr(flags, nullptr);
            call = module->iconv;
        }
        size_t written = 0;
        for (long r = 0; r < rounds; ++r)
            written = convert_in_chunks(call, cd, in, out);
        std::printf("%zu bytes in, %zu bytes out\n", in.size(), written);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "convert_file: %s\n", e.what());
        return 1;
    }
}
