// iconv_pipe FROM TO: standard input to standard output through the C
// library's iconv(3), as a program streams a file: in pieces of 7 bytes
// into an output buffer of 13, carrying over a character that a piece cut
// off, and a flush at the end. Under //IGNORE it goes on after EILSEQ as
// long as each call gets further.
//
// Exit status: 0 when everything was converted; 1 at illegal input or
// input cut off at its end (what came before it written), or when //IGNORE
// skipped some; 2 when iconv_open or a call fails in any other way.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>

namespace {

constexpr size_t PIECE_BYTES = 7;
constexpr size_t ROOM_BYTES = 13;

int fail(const char *what) {
    fprintf(stderr, "iconv_pipe: %s: %s\n", what, strerror(errno));
    return 2;
}

struct stream_end {
    int status;
    const char *what;
    size_t at;
};

std::string read_all(FILE *f) {
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) != 0;)
        bytes.append(buffer, n);
    return bytes;
}

stream_end convert(iconv_t cd, std::string &input) {
    size_t pos = 0;
    size_t window = PIECE_BYTES;
    bool skipped = false;
    char out[ROOM_BYTES];
    while (pos < input.size()) {
        char *in = input.data() + pos;
        size_t in_left = std::min(window, input.size() - pos);
        const size_t offered = in_left;
        char *outp = out;
        size_t out_left = sizeof(out);
        const size_t r = iconv(cd, &in, &in_left, &outp, &out_left);
        const int error = errno;
        fwrite(out, 1, sizeof(out) - out_left, stdout);
        const size_t consumed = offered - in_left;
        pos += consumed;
        window = PIECE_BYTES;
        if (r != static_cast<size_t>(-1))
            continue;
        if (error == E2BIG && (consumed != 0 || out_left != sizeof(out)))
            continue;
        if (error == EINVAL && pos + in_left < input.size()) {
            window = in_left + PIECE_BYTES;
            continue;
        }
        if (error == EINVAL)
            return {1, "input cut off", pos};
        // Under //IGNORE a call that skipped input ends with EILSEQ; the
        // next call stops at once where the input is illegal.
        if (error == EILSEQ && consumed != 0) {
            skipped = true;
            continue;
        }
        if (error == EILSEQ)
            return {1, "illegal input", pos};
        errno = error;
        return {2, "iconv", pos};
    }
    char *outp = out;
    size_t out_left = sizeof(out);
    if (iconv(cd, nullptr, nullptr, &outp, &out_left) == static_cast<size_t>(-1))
        return {2, "flush", pos};
    fwrite(out, 1, sizeof(out) - out_left, stdout);
    return {skipped ? 1 : 0, skipped ? "input skipped before" : nullptr, pos};
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: iconv_pipe FROM TO < input > output\n");
        return 2;
    }
    iconv_t cd = iconv_open(argv[2], argv[1]);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return fail("iconv_open");
    std::string input = read_all(stdin);
    const stream_end end = convert(cd, input);
    iconv_close(cd);
    if (end.status == 2)
        return fail(end.what);
    if (end.what != nullptr)
        fprintf(stderr, "iconv_pipe: %s at byte %zu\n", end.what, end.at);
    return end.status;
}
